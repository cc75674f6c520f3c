#pragma once

// The rules of the long list box that need no window: piece and tab-position lists, display
// texts, start texts of data requests, the order of an answer, trimming ranges and the
// scroll-position keys. The list box calls them; tests drive them directly.

#include <QChar>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>

namespace zevra {

// [0] is the count, [1..40] the numbers (piece numbers or tab positions).
inline constexpr int QXMaxNumbers = 40;
using TQXNumbers = std::array<int, QXMaxNumbers + 1>;

// More than this many items before a request makes the list drop data on the far side of the
// page being viewed.
inline constexpr int QXMaxLoadedItems = 1000;
// The start text handed to the owner is at most this long; the text is first cut to
// QXMaxStartText characters (and at its first control character).
inline constexpr int QXMaxNeedDataText = 64;
inline constexpr int QXMaxStartText = 128;
// The start text of the very end of the file: three characters of code 127.
inline const QString QXEndOfFileKey = QString(3, QChar(127));

// "2,3" -> {2, 2, 3}: positive integers only; zero, negative and non-numeric entries are
// dropped; parsing stops after 40 numbers.
TQXNumbers ParsePieceNumbers(const QString& text);
// As ParsePieceNumbers, but negative values are kept (a right-aligned tab stop). Raises
// EZevraError "Tab positions must be in ascending order" unless the positions ascend by
// absolute value with no two neighbours equal.
TQXNumbers ParseTabPositions(const QString& text);
// The numbers joined by ",".
QString JoinNumbers(const TQXNumbers& numbers);

// The display text of a raw line: the whole line when `pieces` is empty; otherwise each listed
// piece followed by `whiteSpace`, with trailing white space (characters up to the space)
// removed.
QString DisplayTextOf(const QString& raw, QChar delimiter, const TQXNumbers& pieces, QChar whiteSpace);

// Compares texts without regard to case (folded case, then code order).
int CompareTextCI(QStringView a, QStringView b);
bool StartsWithCI(QStringView text, QStringView prefix);

// The start text just before `s` in the server's order, so that an answer begins with `s`
// itself: the last character is replaced by the one whose code is one less, followed by "~"
// (SMITH -> SMITG~). The empty text stays empty.
QString StartTextBefore(const QString& s);
// The start text cut to its first QXMaxStartText characters, then at its first control
// character (codes 0 to 31).
QString CutStartText(const QString& s);

// Whether an answer whose first and last lines show `firstDisplay` and `lastDisplay` is in
// descending order (compared without regard to case).
bool IsDescendingAnswer(const QString& firstDisplay, const QString& lastDisplay);

// The items a request discards before it runs (inclusive range; empty when From > To), for a
// list of `count` items with the waterline at `waterMark`, the remembered top at `currentTop`
// and `largeChange` rows per page minus one. Only lists over QXMaxLoadedItems are trimmed:
// backward drops everything below the visible page, forward everything above it, a new start
// every data item.
struct TQXTrimRange {
    int From = 0;
    int To = -1;
    bool IsEmpty() const { return From > To; }
    int Size() const { return IsEmpty() ? 0 : To - From + 1; }
};
TQXTrimRange TrimRangeFor(int direction, int count, int waterMark, int currentTop, int largeChange);

// The 101 start texts the long-list scroll bar positions stand for: 0 the very start (empty),
// 1 a single space, 2..99 points of the alphabet, 100 the very end (QXEndOfFileKey).
inline constexpr int QXScrollPositions = 101;
const std::array<QString, QXScrollPositions>& ScrollPosKeys();
// The first position 1..100 whose key is not less than `text` (without regard to case); 100
// when none is.
int ScrollPosForText(QStringView text);

// Average character width of a font as the list measures it: the width of the 52 letters
// "A".."Z", "a".."z" divided by 52, truncated, plus 1.
int AverageCharWidthOf(int widthOf52Letters);

} // namespace zevra
