/*
 * Paints the check-box pictures in code and hands them out by name. CheckImageName turns state,
 * form and colour mode into a name; the first call of CheckImage builds a set holding a picture
 * for every combination, and later calls just look names up. The set is filled through
 * CheckImageName too, so both sides agree on the spelling.
 */
#include "controls/QXCheckImages.h"

#include <QHash>
#include <QPainter>
#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace zevra {

namespace {

constexpr int ImageSize = 13;

QPixmap PaintCheckImage(TCheckBoxState state, bool flat, bool black) {
    QPixmap pixmap(ImageSize, ImageSize);
    const QColor back = black ? Qt::black : (state == cbGrayed ? QColor(192, 192, 192) : Qt::white);
    const QColor ink = black ? Qt::white : (state == cbGrayed ? QColor(128, 128, 128) : Qt::black);
    pixmap.fill(back);
    QPainter p(&pixmap);
    if (flat) {
        p.setPen(black ? Qt::white : QColor(128, 128, 128));
        // A one-pixel pen draws one pixel beyond the given size, so 12 reaches the last column and
        // row of the 13.
        p.drawRect(0, 0, ImageSize - 1, ImageSize - 1);
    } else {
        // A sunken 3-D frame: dark above and left, light below and right.
        p.setPen(black ? QColor(192, 192, 192) : QColor(128, 128, 128));
        p.drawLine(0, 0, ImageSize - 2, 0);
        p.drawLine(0, 0, 0, ImageSize - 2);
        p.setPen(black ? Qt::white : Qt::black);
        p.drawLine(1, 1, ImageSize - 3, 1);
        p.drawLine(1, 1, 1, ImageSize - 3);
        p.setPen(black ? QColor(128, 128, 128) : QColor(223, 223, 223));
        p.drawLine(1, ImageSize - 2, ImageSize - 2, ImageSize - 2);
        p.drawLine(ImageSize - 2, 1, ImageSize - 2, ImageSize - 2);
        p.setPen(black ? QColor(64, 64, 64) : Qt::white);
        p.drawLine(0, ImageSize - 1, ImageSize - 1, ImageSize - 1);
        p.drawLine(ImageSize - 1, 0, ImageSize - 1, ImageSize - 1);
    }
    if (state != cbUnchecked) {
        // The tick: three pixels thick, from the left middle down and up to the right.
        p.setPen(ink);
        // Each pass draws the same two strokes one pixel lower: the first runs from (3,5) through
        // (5,7) to (9,3), the last ends at (9,5).
        for (int d = 0; d < 3; ++d) {
            p.drawLine(3, 5 + d, 5, 7 + d);
            p.drawLine(5, 7 + d, 9, 3 + d);
        }
    }
    p.end();
    return pixmap;
}

struct ImageSet {
    QHash<QString, QPixmap> images;
    ImageSet() {
        for (bool black : {false, true}) {
            for (bool flat : {false, true}) {
                for (TCheckBoxState s : {cbUnchecked, cbChecked, cbGrayed}) {
                    images.insert(CheckImageName(s, flat, black), PaintCheckImage(s, flat, black));
                }
            }
        }
    }
};

} // namespace

QString CheckImageName(TCheckBoxState state, bool flat, bool blackColorMode) {
    static const char16_t* const names3D[] = {u"QXCB_UNCHECKED", u"QXCB_CHECKED", u"QXCB_GRAYED"};
    static const char16_t* const namesFlat[] = {u"QXLB_FLAT_UNCHECKED", u"QXLB_FLAT_CHECKED",
                                                u"QXLB_FLAT_GRAYED"};
    // The state's number picks the name, so both arrays must keep the order unchecked, checked,
    // grayed; a number outside 0 to 2 takes the nearest end.
    const int i = std::clamp(int(state), 0, 2);
    const QString name = QString::fromUtf16(flat ? namesFlat[i] : names3D[i]);
    return blackColorMode ? u"BLACK_"_s + name : name;
}

const QPixmap& CheckImage(const QString& name) {
    // Built on first use because a QPixmap needs the running GUI application. The references
    // returned stay valid until the program ends.
    static const ImageSet set;
    static const QPixmap none;
    const auto it = set.images.constFind(name);
    return it == set.images.constEnd() ? none : *it;
}

} // namespace zevra
