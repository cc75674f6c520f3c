#pragma once

// The windows were designed at 120 pixels per inch; Qt's logical pixels are at 96.

namespace zevra {

// A design-time pixel measure in Qt logical pixels (rounded to the nearest pixel).
int Logical(int designPixels);

} // namespace zevra
