#include "common/Pieces.h"

namespace zevra {

namespace {

// Where a piece lies in a line. `counter` is the number of pieces the scan reached: when it is
// below the piece asked for, the line has fewer pieces and `start`/`end` are both the line's
// (NUL-bounded) end.
struct PieceSpan {
    qsizetype start = 0;
    qsizetype end = 0;
    int counter = 1;
};

// One pass over the characters: stops at the delimiter that ends the wanted piece, at the first
// NUL, or at the end of the text, whichever comes first.
PieceSpan LocatePiece(QStringView text, QChar delimiter, int piece) noexcept {
    const char16_t* const begin = text.utf16();
    const char16_t* const stop = begin + text.size();
    const char16_t delim = delimiter.unicode();
    const char16_t* p = begin;
    const char16_t* start = begin;
    int counter = 1;
    for (; p != stop; ++p) {
        const char16_t c = *p;
        if (c == u'\0') {
            break;
        }
        if (c == delim) {
            if (counter >= piece) {
                break;
            }
            ++counter;
            start = p + 1;
        }
    }
    return {start - begin, p - begin, counter};
}

} // namespace

QStringView PieceViewOf(QStringView text, QChar delimiter, int piece) noexcept {
    const PieceSpan span = LocatePiece(text, delimiter, piece);
    if (span.counter < piece) {
        return {};
    }
    return text.sliced(span.start, span.end - span.start);
}

QString PieceOf(const QString& text, QChar delimiter, int piece) {
    const PieceSpan span = LocatePiece(text, delimiter, piece);
    if (span.counter < piece) {
        return {};
    }
    if (span.start == 0 && span.end == text.size()) {
        return text; // the whole line is the piece: share it instead of copying
    }
    return QString(text.constData() + span.start, span.end - span.start);
}

qsizetype SplitPieces(QStringView text, QChar delimiter, QStringView* pieces, qsizetype count) noexcept {
    if (count <= 0) {
        return 0;
    }
    const char16_t* const begin = text.utf16();
    const char16_t* const stop = begin + text.size();
    const char16_t delim = delimiter.unicode();
    const char16_t* start = begin;
    qsizetype found = 0;
    for (const char16_t* p = begin;; ++p) {
        const bool atEnd = p == stop || *p == u'\0';
        if (!atEnd && *p != delim) {
            continue;
        }
        pieces[found++] = QStringView(start, p - start);
        if (atEnd || found == count) {
            break;
        }
        start = p + 1;
    }
    for (qsizetype k = found; k < count; ++k) {
        pieces[k] = QStringView();
    }
    return found;
}

void SetPieceOf(QString& text, QChar delimiter, int piece, const QString& newPiece) {
    const PieceSpan span = LocatePiece(text, delimiter, piece);
    // Everything from the first NUL on is unreachable for PieceOf; keeping it would leave the
    // new piece behind the NUL where no reader finds it.
    const qsizetype nul = text.indexOf(QChar(u'\0'), span.end);
    const qsizetype visibleEnd = nul < 0 ? text.size() : nul;
    if (span.counter < piece) {
        text.truncate(visibleEnd);
        text.reserve(text.size() + (piece - span.counter) + newPiece.size());
        text.append(QString(piece - span.counter, delimiter));
        text.append(newPiece);
        return;
    }
    text.truncate(visibleEnd);
    text.replace(span.start, span.end - span.start, newPiece);
}

} // namespace zevra
