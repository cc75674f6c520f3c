#pragma once

// A font whose every character has the same advance, for texts laid out in columns.

#include <QFont>

namespace zevra {

// True when "i", "W" and "." advance alike in `font`: what a reader of columns needs, whatever
// the font's own pitch entry says (fontconfig may know a monospaced face without one).
bool HasEqualAdvances(const QFont& font);

// The system's fixed-width font when its glyphs advance alike; otherwise the first installed
// face that does (the style hint's choice, then well-known monospaced families), at the
// system font's size. Needs a QGuiApplication.
QFont FixedPitchFont();

} // namespace zevra
