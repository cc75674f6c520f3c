#pragma once

#include <QString>
#include <QStringView>
#include <array>

namespace zevra {

// Number of rows in the cipher table and characters in each row.
inline constexpr int CipherRowCount = 20;
inline constexpr int CipherRowLength = 94;

// The fixed substitution table shared with the server, row 0 first. Every row is an arrangement of
// the 94 printable characters from the blank to the tilde except the caret, so the caret (the
// field separator of the wire) and everything outside that set pass through the cipher unchanged.
// The views point into static storage and stay valid for the life of the process.
const std::array<QStringView, CipherRowCount>& CipherRows();

// Replaces every character of text found in row sourceRow by the character at the same position of
// row targetRow; other characters are kept. The result has the length of text.
// Raises ERangeError when a row number is outside 0..CipherRowCount-1.
QString TranslateChars(const QString& text, int sourceRow, int targetRow);

// Scrambles text with a freshly chosen pair of distinct rows; the result is the first row's marker
// (code 32 + row), the translated text, then the second row's marker. Safe to call from any thread.
QString ScrambleText(const QString& text);

// The inverse of ScrambleText. Raises EZevraError when text is shorter than 2 characters or a marker
// lies outside the blank..'3' range, since such a text names no row of the table.
QString UnscrambleText(const QString& text);

} // namespace zevra
