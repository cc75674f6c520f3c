#pragma once

// The windows were designed at 120 pixels per inch; Qt's logical pixels are at 96.

#include <QFont>

namespace zevra {

// A design-time pixel measure in Qt logical pixels (rounded to the nearest pixel).
int Logical(int designPixels);

// The windows' design font: Tahoma with a character height of 13 pixels at 120 ppi, 8 points.
QFont DesignFont();

} // namespace zevra
