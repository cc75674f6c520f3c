// PieceOf, PieceViewOf and SetPieceOf on any line: the view and the copy agree, a piece holds
// neither its delimiter nor a NUL, and setting a piece changes that piece alone.

#include "FuzzSupport.h"

#include "common/Pieces.h"

using zevra::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zevra::fuzz::FuzzInput in(data, size);
    const uint8_t d = in.Byte();
    const QChar delimiter = d < 128 ? QChar(u'^') : QChar(char16_t(d)); // mostly the usual caret
    // Piece numbers come from code, never from input: a small range covers every branch.
    const int piece = in.Small(-2, 40);
    const QString newPiece = in.Text(64);
    const QString text = in.RestText();

    const QString got = zevra::PieceOf(text, delimiter, piece);
    Check(got == zevra::PieceViewOf(text, delimiter, piece).toString(), "PieceOf equals PieceViewOf");
    Check(!got.contains(delimiter) && !got.contains(QChar(u'\0')), "a piece holds no delimiter or NUL");

    QString clean = newPiece;
    clean.remove(delimiter).remove(QChar(u'\0'));
    QString changed = text;
    zevra::SetPieceOf(changed, delimiter, piece, clean);
    const int target = std::max(piece, 1);
    Check(zevra::PieceOf(changed, delimiter, piece) == clean, "the piece set reads back");
    Check(!changed.contains(QChar(u'\0')), "no NUL is left after setting a piece");
    const int pieces = int(std::min<qsizetype>(changed.count(delimiter), 200)) + 2;
    for (int k = 1; k <= pieces; ++k)
        if (k != target)
            Check(zevra::PieceOf(changed, delimiter, k) == zevra::PieceOf(text, delimiter, k),
                  "setting one piece leaves the others");
    return 0;
}
