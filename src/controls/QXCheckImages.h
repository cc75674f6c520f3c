#pragma once

// The check-box images of the list controls, made once per process and shared: unchecked,
// checked and grayed, each in a 3-D and a flat form, and the high-contrast twins of all six
// (named with a "BLACK_" prefix).

#include "controls/QXListModel.h"

#include <QPixmap>
#include <QString>

namespace zevra {

// The image's name as the program's resources call it: QXCB_UNCHECKED, QXCB_CHECKED,
// QXCB_GRAYED (3-D), QXLB_FLAT_UNCHECKED, QXLB_FLAT_CHECKED, QXLB_FLAT_GRAYED, each optionally
// prefixed with "BLACK_".
QString CheckImageName(TCheckBoxState state, bool flat, bool blackColorMode);
// The image of that name (a null pixmap for an unknown name).
const QPixmap& CheckImage(const QString& name);
inline const QPixmap& CheckImage(TCheckBoxState state, bool flat, bool blackColorMode) {
    return CheckImage(CheckImageName(state, flat, blackColorMode));
}

} // namespace zevra
