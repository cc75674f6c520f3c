/*
 * Turns design-time measures into Qt's units by the factor 96 / 120 = 0.8; 13 becomes 10.4 and so
 * 10.
 */
#include "common/ui/DesignPixels.h"

#include <cmath>

namespace zevra {

int Logical(int designPixels) {
    return static_cast<int>(std::lround(designPixels * 0.8));
}

QFont DesignFont() {
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    return font;
}

} // namespace zevra
