/*
 * Fits a window laid out for one font to another. ScaleFormToFont leads: it derives a FontScale
 * from the two fonts, resizes the window and keeps it on the screen, then has ScaleControlsToFont
 * place the children level by level and ScaleFontSizes adapt their fonts. Horizontal measures
 * follow the average character width, vertical ones the font's pixel height. Right and bottom
 * anchors refer to the container's old size, so old sizes are recorded before anything at a level
 * moves. The window's own resize handler is silent during the run and is called at its end.
 */
#include "FontScaling.h"

#include "common/ui/WindowHelpers.h"
#include "platform/Exceptions.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QTreeView>
#include <QWidget>

#include <cmath>
#include <limits>

namespace zevra {

namespace {

const QString& alphabet() {
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return letters;
}

// Converting a NaN, an infinity or a number beyond int's range to int is undefined in C++, so
// these throw instead. A fraction is cut off; callers round beforehand.
int toInt(double value) {
    if (!std::isfinite(value) || value > std::numeric_limits<int>::max() ||
        value < std::numeric_limits<int>::min())
        throw ERangeError(QStringLiteral("Range check error"));
    return static_cast<int>(value);
}

// For differences formed in 64 bits: two ints can differ by more than an int holds, and that shows
// only if the subtraction itself did not overflow.
int toInt(qint64 value) {
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        throw ERangeError(QStringLiteral("Range check error"));
    return static_cast<int>(value);
}

// Resize handlers live in a small child object that watches its parent's resize events.
class ResizeHandler final : public QObject {
public:
    // Being a child of the widget ties the handler's life to it and lets resizeHandlerOf find it
    // again without a separate table.
    ResizeHandler(QWidget* widget, std::function<void()> handler)
        : QObject(widget), FHandler(std::move(handler)) {
        widget->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Resizes that arrive while the handler is suspended are dropped, not remembered; whoever
        // lifts the suspension has to use Call() to catch up.
        if (watched == parent() && event->type() == QEvent::Resize && !FSuspended && FHandler)
            FHandler();
        return false;
    }

    void Call() const {
        if (FHandler)
            FHandler();
    }

    std::function<void()> FHandler;
    bool FSuspended = false;
};

ResizeHandler* resizeHandlerOf(const QWidget* widget) {
    if (!widget)
        return nullptr;
    for (QObject* child : widget->children()) {
        // dynamic_cast, because the class has no Q_OBJECT and qobject_cast needs one.
        if (auto* handler = dynamic_cast<ResizeHandler*>(child))
            return handler;
    }
    return nullptr;
}

QList<QWidget*> childWidgets(const QWidget* container) {
    QList<QWidget*> result;
    for (QObject* child : container->children()) {
        auto* widget = qobject_cast<QWidget*>(child);
        // A dialog or other window owned by the container is a child object too, but its position
        // refers to the screen, so it must not be scaled with the contents.
        if (widget && !widget->isWindow())
            result.append(widget);
    }
    return result;
}

bool layoutHolds(const QLayout* layout, const QWidget* widget) {
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        if (item->widget() == widget)
            return true;
        // A widget in a nested layout is no direct item of the outer one, so inner layouts are
        // searched as well.
        if (const QLayout* inner = item->layout(); inner && layoutHolds(inner, widget))
            return true;
    }
    return false;
}

bool placedByLayout(const QWidget* widget) {
    const QWidget* parent = widget->parentWidget();
    const QLayout* layout = parent ? parent->layout() : nullptr;
    return layout && layoutHolds(layout, widget);
}

// Containers that place their children themselves: their children are pages, not moved here.
bool isPageControl(const QWidget* widget) {
    return qobject_cast<const QTabWidget*>(widget) || qobject_cast<const QStackedWidget*>(widget) ||
           qobject_cast<const QSplitter*>(widget);
}

// Gives an empty list for a widget that is no page container, so callers may loop over the result
// without asking first.
QList<QWidget*> pagesOf(QWidget* widget) {
    QList<QWidget*> pages;
    if (auto* tabs = qobject_cast<QTabWidget*>(widget)) {
        for (int i = 0; i < tabs->count(); ++i)
            pages.append(tabs->widget(i));
    } else if (auto* stack = qobject_cast<QStackedWidget*>(widget)) {
        for (int i = 0; i < stack->count(); ++i)
            pages.append(stack->widget(i));
    } else if (auto* splitter = qobject_cast<QSplitter*>(widget)) {
        for (int i = 0; i < splitter->count(); ++i)
            pages.append(splitter->widget(i));
    }
    return pages;
}

// Qt's compound controls lay out their own parts (a combo box's edit, a view's viewport and
// scroll bars); moving those parts would fight the control.
bool isCompoundControl(const QWidget* widget) {
    return qobject_cast<const QAbstractScrollArea*>(widget) || qobject_cast<const QComboBox*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QAbstractButton*>(widget) ||
           qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QLabel*>(widget) ||
           qobject_cast<const QTabBar*>(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
           qobject_cast<const QProgressBar*>(widget) || qobject_cast<const QMenuBar*>(widget) ||
           qobject_cast<const QToolBar*>(widget);
}

void scaleColumns(QWidget* widget, const FontScale& scale) {
    // Columns of a view that has a resize handler are left to that handler.
    if (HasResizeHandler(widget))
        return;
    QHeaderView* header = nullptr;
    if (auto* tree = qobject_cast<QTreeView*>(widget))
        header = tree->header();
    else if (auto* table = qobject_cast<QTableView*>(widget))
        header = table->horizontalHeader();
    if (!header)
        return;
    for (int section = 0; section < header->count(); ++section) {
        const QHeaderView::ResizeMode mode = header->sectionResizeMode(section);
        // Stretched and content-sized sections get their width from the header, which would
        // override one set here. A hidden section reports a size of 0, which is no width to scale.
        if (header->isSectionHidden(section) ||
            (mode != QHeaderView::Interactive && mode != QHeaderView::Fixed))
            continue;
        header->resizeSection(section, scale.Width(header->sectionSize(section)));
    }
}

void scaleItemHeight(QWidget* widget, const FontScale& scale) {
    const QVariant itemHeight = widget->property("ItemHeight");
    bool ok = false;
    const int height = itemHeight.toInt(&ok);
    // An unset property gives an invalid variant, and one that is no number fails the conversion;
    // both are left alone, so widgets without an item height do not gain one.
    if (itemHeight.isValid() && ok)
        widget->setProperty("ItemHeight", scale.Height(height));
}

bool sameSize(const QFont& a, const QFont& b) {
    // A font sized in pixels reports -1 points, and one sized in points reports -1 pixels. Two
    // fonts are therefore compared in a unit both have, and one in points never equals one in
    // pixels.
    if (a.pointSizeF() > 0 && b.pointSizeF() > 0)
        return qFuzzyCompare(a.pointSizeF(), b.pointSizeF());
    return a.pixelSize() > 0 && a.pixelSize() == b.pixelSize();
}

void takeSize(QFont& font, const QFont& source) {
    // The size is passed on in the unit the source uses; family, weight and the rest of the target
    // font stay.
    if (source.pointSizeF() > 0)
        font.setPointSizeF(source.pointSizeF());
    else if (source.pixelSize() > 0)
        font.setPixelSize(source.pixelSize());
}

} // namespace

double AverageCharWidth(const QFont& font) {
    // The alphabet has 52 letters: a total advance of 312 gives 6.0. The average stays a fraction,
    // since rounding it would distort each width scaled by it.
    return QFontMetrics(font).horizontalAdvance(alphabet()) / 52.0;
}

int FontPixelHeight(const QFont& font) {
    if (font.pixelSize() > 0)
        return font.pixelSize();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
    // A point is 1/72 inch: 8 points at 96 dots per inch are 8 * 96 / 72 = 10.67, so 11 pixels.
    // Without a screen 96 is assumed.
    return qRound(font.pointSizeF() * dpi / 72.0);
}

int TextWidthInFont(const QFont& font, const QString& text) {
    return QFontMetrics(font).horizontalAdvance(text);
}

int TextHeightInFont(const QFont& font, const QString& text) {
    Q_UNUSED(text); // one line of text is as high as the font, whatever its characters
    return std::min(QFontMetrics(font).height(), 255);
}

int ScaleByWidthRule(int value, double toAverageWidth, double fromAverageWidth) {
    // No source width means no ratio; the value is returned as it came instead of being divided by
    // zero.
    if (fromAverageWidth == 0.0)
        return value;
    // Adding 0.5 before the cut rounds a positive half up: 35 taken from an average width of 5.0
    // to 5.5 is 38.5, which becomes 39.
    return toInt(std::trunc(value * toAverageWidth / fromAverageWidth + 0.5));
}

int ScaleByHeightRule(int value, int toHeight, int fromHeight) {
    if (fromHeight == 0)
        return value;
    // The signs of both heights are ignored, so 25 taken from -10 to 13 gives 32.5 and then 33.
    // The product is formed in double and cannot overflow an int.
    return toInt(std::trunc(static_cast<double>(value) * std::abs(static_cast<double>(toHeight)) /
                                std::abs(static_cast<double>(fromHeight)) +
                            0.5));
}

FontScale FontScale::Between(const QFont& from, const QFont& to) {
    // The same font scales nothing; measuring it would load its glyphs for no change (a
    // window's first showing asks this of its design font and its own).
    if (from == to) {
        const int height = FontPixelHeight(from);
        return {1.0, 1.0, height, height};
    }
    return {AverageCharWidth(from), AverageCharWidth(to), FontPixelHeight(from), FontPixelHeight(to)};
}

// The order settles what happens to a rectangle that is too large. Take a work area from 0 to 999
// and a rectangle from 300 to 1499: moving its bottom to 999 puts its top at -200, moving the top
// to 0 puts the bottom at 1199, and the last step cuts the bottom to 999. The top edge, with a
// window's title bar, thus stays visible. A rectangle that fits is moved but never cut. The
// horizontal steps below work alike, with the left edge winning.
void KeepRectOnWorkArea(QRect& rect, const QRect& workArea) {
    if (rect.bottom() > workArea.bottom())
        rect.moveBottom(workArea.bottom());
    if (rect.top() < workArea.top())
        rect.moveTop(workArea.top());
    if (rect.bottom() > workArea.bottom())
        rect.setBottom(workArea.bottom());

    if (rect.right() > workArea.right())
        rect.moveRight(workArea.right());
    if (rect.left() < workArea.left())
        rect.moveLeft(workArea.left());
    if (rect.right() > workArea.right())
        rect.setRight(workArea.right());
}

void SetAnchors(QWidget* widget, unsigned anchors) {
    if (widget)
        widget->setProperty(AnchorsProperty, anchors);
}

unsigned AnchorsOf(const QWidget* widget) {
    const QVariant value = widget ? widget->property(AnchorsProperty) : QVariant();
    bool ok = false;
    const unsigned anchors = value.toUInt(&ok);
    // A stored 0 is a valid answer, anchored to no side, and differs from having no value, which
    // gives the default. Bits other than the four anchors are masked out.
    return value.isValid() && ok ? anchors & (AnchorLeft | AnchorTop | AnchorRight | AnchorBottom)
                                 : DefaultAnchors;
}

QRect ScaleChildRect(const QRect& child, unsigned anchors, const FontScale& scale, QSize containerBefore,
                     QSize extent) {
    const bool left = anchors & AnchorLeft;
    const bool right = anchors & AnchorRight;
    const bool top = anchors & AnchorTop;
    const bool bottom = anchors & AnchorBottom;

    const auto fromExtent = [](int extentSide, int scaled) {
        return toInt(static_cast<qint64>(extentSide) - scaled);
    };
    const auto difference = [](int a, int b) { return toInt(static_cast<qint64>(a) - b); };

    // With both sides anchored, the sum of the two margins is scaled and the child takes the rest.
    // In a container going from 200 to 240, a child at 10 with width 180 leaves 20 of margin; if
    // that scales to 24, its width is 216. Without both anchors the width is simply scaled.
    const int width =
        left && right
            ? fromExtent(extent.width(), scale.Width(difference(containerBefore.width(), child.width())))
            : scale.Width(child.width());
    // Without the left anchor, the distance from the child's left edge to the container's right
    // edge is scaled. For a child at 150 in a container going from 200 to 240 that distance is 50;
    // scaled to 60 it puts the child at 180. A child anchored to neither side is placed this way
    // too.
    const int x =
        left ? scale.Width(child.x())
             : fromExtent(extent.width(), scale.Width(difference(containerBefore.width(), child.x())));
    // Heights and vertical positions follow the same two rules, with top and bottom in place of
    // left and right.
    const int height =
        top && bottom
            ? fromExtent(extent.height(), scale.Height(difference(containerBefore.height(), child.height())))
            : scale.Height(child.height());
    const int y =
        top ? scale.Height(child.y())
            : fromExtent(extent.height(), scale.Height(difference(containerBefore.height(), child.y())));
    return QRect(x, y, width, height);
}

void SetResizeHandler(QWidget* widget, std::function<void()> handler) {
    if (!widget)
        return;
    ResizeHandler* existing = resizeHandlerOf(widget);
    // An empty function removes the handler; deleting a null pointer is harmless if there was
    // none.
    if (!handler) {
        delete existing;
        return;
    }
    if (existing)
        existing->FHandler = std::move(handler);
    else
        new ResizeHandler(widget, std::move(handler));
}

bool HasResizeHandler(const QWidget* widget) {
    return resizeHandlerOf(widget) != nullptr;
}

// For a container that already has its new size; sizeBefore is the size its children's present
// geometry was laid out against.
void ScaleControlsToFont(QWidget* container, const FontScale& scale, QSize sizeBefore) {
    if (container)
        ScaleControlsToFont(container, scale, sizeBefore, container->size());
}

void ScaleControlsToFont(QWidget* container, const FontScale& scale, QSize sizeBefore, QSize sizeAfter) {
    if (!container)
        return;
    const QList<QWidget*> children = childWidgets(container);
    const QLayout* layout = container->layout();

    // Sizes before this level moves anything: they are what the children's own children were
    // placed against. Pages follow their page control by its change in size.
    QHash<QWidget*, QSize> before;
    for (QWidget* child : children) {
        before.insert(child, child->size());
        for (QWidget* page : pagesOf(child))
            before.insert(page, page->size());
        if (auto* area = qobject_cast<QScrollArea*>(child); area && area->widget())
            before.insert(area->widget(), area->widget()->size());
    }

    if (!isPageControl(container)) {
        for (QWidget* child : children) {
            // A layout would overwrite any geometry set here at its next pass, so its widgets are
            // left to it. Their contents are still visited below.
            if (layout && layoutHolds(layout, child))
                continue;
            child->setGeometry(
                ScaleChildRect(child->geometry(), AnchorsOf(child), scale, sizeBefore, sizeAfter));
        }
    }

    for (QWidget* child : children) {
        if (auto* area = qobject_cast<QScrollArea*>(child)) {
            // The scroll range of a scroll area is the size of its content: scaled by the
            // rules unless the area sizes the content itself.
            if (QWidget* content = area->widget()) {
                const QSize contentBefore = before.value(content);
                QSize contentAfter;
                if (area->widgetResizable()) {
                    // The content follows the area by the same difference: if the area grows from
                    // 400 to 480, content of 380 counts as 460. This is calculated because a
                    // hidden widget gets its resize event only when shown, so the content may
                    // still have its old size.
                    contentAfter = contentBefore + (child->size() - before.value(child));
                } else {
                    contentAfter =
                        QSize(scale.Width(contentBefore.width()), scale.Height(contentBefore.height()));
                    content->resize(contentAfter);
                }
                ScaleControlsToFont(content, scale, contentBefore, contentAfter);
            }
        } else if (isPageControl(child)) {
            // A tab widget going from 300 x 200 to 360 x 240 has grown by 60 x 40, so a page of
            // 290 x 170 counts as 350 x 210, even if it has not been resized yet.
            const QSize grown = child->size() - before.value(child);
            for (QWidget* page : pagesOf(child)) {
                const QSize pageBefore = before.value(page, page->size());
                // A splitter divides its growth among its pages, so none of them may be credited
                // with the whole; their old size is used for both.
                ScaleControlsToFont(page, scale, pageBefore,
                                    qobject_cast<QSplitter*>(child) ? pageBefore : pageBefore + grown);
            }
        } else if (!isCompoundControl(child)) {
            if (placedByLayout(child)) {
                // Its layout may still owe it a size; settle that before reading it.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                // The layout has already placed this child, so its present size serves as both the
                // old and the new extent.
                ScaleControlsToFont(child, scale, child->size(), child->size());
            } else {
                ScaleControlsToFont(child, scale, before.value(child), child->size());
            }
        }
        // These two run for compound controls as well: item views are skipped by the descent
        // above, yet they are the ones that have columns to scale.
        scaleItemHeight(child, scale);
        scaleColumns(child, scale);
    }
}

void ScaleFontSizes(const QFont& from, const QFont& to, QWidget* container) {
    if (!container)
        return;
    for (QWidget* child : childWidgets(container)) {
        // Only fonts set on the widget itself need changing; the others inherit the window's font.
        // A child with its own size, such as a 14-point heading in an 8-point form, does not match
        // and keeps it, while a bold 8-point label gets the new size and stays bold.
        if (child->testAttribute(Qt::WA_SetFont) && sameSize(child->font(), from)) {
            QFont font = child->font();
            takeSize(font, to);
            child->setFont(font);
        }
        ScaleFontSizes(from, to, child);
    }
}

void ScaleFormToFont(QWidget* dialog) {
    if (!dialog)
        return;
    // Read before polishing, which may replace it: this is the font the present sizes belong to.
    const QFont from = dialog->font();
    // A style sheet's font reaches a window when it is polished: the window is laid out for
    // that font, and for the program's font where no sheet sets one.
    dialog->ensurePolished();
    const QFont polished = dialog->font();
    const QFont to = sameSize(polished, from) ? ApplicationFont() : polished;
    const FontScale scale = FontScale::Between(from, to);

    // The guarded pointer turns null if the handler is removed during the run, and reattach then
    // does nothing.
    QPointer<ResizeHandler> handler = resizeHandlerOf(dialog);
    if (handler)
        handler->FSuspended = true;
    // One call makes up for the resizes dropped meanwhile, and it comes when the children have
    // their final places.
    const auto reattach = [&handler] {
        if (handler) {
            handler->FSuspended = false;
            handler->Call();
        }
    };

    try {
        // A dialog has no scroll range of its own; scroll areas inside it are scaled as
        // children.
        const QSize before = dialog->size();
        dialog->resize(scale.Width(before.width()), scale.Height(before.height()));

        if (dialog->isWindow()) {
            QScreen* screen = dialog->screen() ? dialog->screen() : QGuiApplication::primaryScreen();
            if (screen) {
                // The frame includes the title bar and borders, so these are kept on the screen as
                // well.
                const QRect frame = dialog->frameGeometry();
                QRect kept = frame;
                KeepRectOnWorkArea(kept, screen->availableGeometry());
                // Only an actual correction moves the window, so a dialog not yet shown keeps
                // being placed by the window system.
                if (kept.topLeft() != frame.topLeft())
                    dialog->move(kept.topLeft());
                // The correction is applied to the inner size as a difference: a frame cut from
                // 630 to 600 takes 30 off the window's height, and the title bar's share stays out
                // of it.
                if (kept.size() != frame.size())
                    dialog->resize(dialog->size() + (kept.size() - frame.size()));
            }
        }

        // The size is read again, since the work area or the window's own size limits may have
        // kept it below the scaled one, and anchored children must fit what is really there.
        ScaleControlsToFont(dialog, scale, before, dialog->size());
        ScaleFontSizes(from, to, dialog);

        QFont own = dialog->font();
        takeSize(own, to);
        // Only the size comes from the target font. Setting it on the window passes it on to
        // children that have no font of their own.
        dialog->setFont(own);
    } catch (...) {
        // The scaling rules can throw ERangeError; without this the handler would stay suspended
        // for good.
        reattach();
        throw;
    }
    reattach();
}

} // namespace zevra
