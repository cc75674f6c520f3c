#pragma once

#include <QString>
#include <QStringView>

#include <array>

namespace zevra {

// Records travel as text lines whose fields ("pieces") are separated by a delimiter, usually
// "^". Pieces are numbered from 1; a piece number of 1, 0 or less means the first piece. A
// line is read only up to its first NUL character, as the server's C-string heritage demands.

// The view of piece `piece` inside `text` (empty when the line has fewer pieces). The view
// points into `text`, so it lives no longer than the text it was taken from.
QStringView PieceViewOf(QStringView text, QChar delimiter, int piece) noexcept;

// Piece `piece` of `text`: A^B^C gives A, B, C for pieces 1-3 and an empty text beyond.
QString PieceOf(const QString& text, QChar delimiter, int piece);

// The first `count` pieces of `text` in one walk over it, as views into it: pieces[k] is what
// PieceViewOf(text, delimiter, k + 1) gives (empty past the line's last piece or its first NUL).
// For reading several pieces of every line of a long list, where PieceOf would walk each line
// again from its start for every piece. Returns the number of pieces the line has, up to count.
qsizetype SplitPieces(QStringView text, QChar delimiter, QStringView* pieces, qsizetype count) noexcept;

// SplitPieces into an array: auto [name, ien, order] = PiecesOf<3>(line, u'^').
template <qsizetype Count>
std::array<QStringView, Count> PiecesOf(QStringView text, QChar delimiter) noexcept {
    std::array<QStringView, Count> pieces;
    SplitPieces(text, delimiter, pieces.data(), Count);
    return pieces;
}

// Replaces piece `piece` of `text` by `newPiece`, adding delimiters when the text has fewer
// pieces (piece 3 of A set to X gives A^^X). A NUL character and whatever follows it are
// dropped, since no piece can be read beyond it.
void SetPieceOf(QString& text, QChar delimiter, int piece, const QString& newPiece);

} // namespace zevra
