/*
 * Keeps the sizes of widgets in step with the fonts and layouts they depend on. Two event filters
 * do the work: RefitOnChange runs a size calculation at once and again after the event types it
 * was given, while GrowOnFirstShow acts a single time and then removes itself. The public
 * functions choose the events and the calculation. A filter is a child of the widget it watches,
 * so it is deleted with that widget and its pointer need not be kept. Both filters return false,
 * so the widget still gets its events.
 */
#include "common/ui/FitToText.h"

#include "common/ui/FontScaling.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLayout>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOptionFrame>

#include <functional>

namespace zevra {

namespace {

// Runs `apply` on the watched widget now and after each of the events that change its needs.
class RefitOnChange : public QObject {
public:
    RefitOnChange(QWidget* widget, std::initializer_list<QEvent::Type> events, std::function<void()> apply)
        : QObject(widget), FEvents(events), FApply(std::move(apply)) {
        widget->installEventFilter(this);
        FApply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Qt stores the new font before it sends FontChange, so the calculation measures with the
        // new font although a filter runs ahead of the widget's own handler.
        if (watched == parent() && FEvents.contains(event->type()))
            FApply();
        return false;
    }

private:
    QList<QEvent::Type> FEvents;
    std::function<void()> FApply;
};

// A text 80 pixels wide in an edit without text margins and with a frame of 1 needs 80 + 5 = 85
// for the content and 85 + 2 = 87 in all.
int EditWidthFor(const QLineEdit& edit, const QString& text) {
    const QFontMetrics metrics(edit.font());
    const QMargins margins = edit.textMargins();
    // Qt's line edit keeps two pixels beside its text on each side, and one for the cursor.
    const int content = metrics.horizontalAdvance(text) + margins.left() + margins.right() + 2 * 2 + 1;
    QStyleOptionFrame option;
    option.initFrom(&edit);
    option.lineWidth =
        edit.hasFrame() ? edit.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &edit) : 0;
    return content + 2 * option.lineWidth;
}

} // namespace

void RefitOnFontChange(QWidget* widget, std::function<void()> apply) {
    new RefitOnChange(widget, {QEvent::FontChange, QEvent::StyleChange}, std::move(apply));
}

void KeepWideEnoughFor(QLineEdit* edit, int characters, QChar sample) {
    const QString text(characters, sample);
    RefitOnFontChange(edit, [edit, text] { edit->setMinimumWidth(EditWidthFor(*edit, text)); });
}

void KeepWideEnoughForRows(QAbstractItemView* view) {
    auto fit = [view] {
        const int rows = view->sizeHintForColumn(0);
        const int scrollBar = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
        // sizeHintForColumn() gives -1 when the view has no such column, which counts as 0 here.
        // With a frame of 1 and a scroll bar of 16 the minimum is then 0 + 2 + 16 = 18. The scroll
        // bar's room is reserved whether or not it shows.
        view->setMinimumWidth(qMax(0, rows) + 2 * view->frameWidth() + scrollBar);
    };
    // Rows added later count from the next show on.
    new RefitOnChange(view, {QEvent::FontChange, QEvent::StyleChange, QEvent::Show}, std::move(fit));
}

void KeepFixedSizeFittingLayout(QWidget* window, QSize designSize) {
    new RefitOnChange(window, {QEvent::LayoutRequest, QEvent::FontChange}, [window, designSize] {
        QLayout* layout = window->layout();
        const QSize needed = layout ? layout->totalSizeHint() : window->sizeHint();
        // The larger value wins for each side on its own: a design size of 400 x 300 and a need of
        // 420 x 280 give 420 x 300.
        const QSize size = designSize.expandedTo(needed);
        // The window is fixed at a size when its minimum and maximum both equal it; layout
        // requests that need no other size then change nothing.
        if (window->minimumSize() != size || window->maximumSize() != size)
            window->setFixedSize(size);
    });
}

void KeepDesignWidthFittingLayout(QWidget* widget, int designWidth) {
    new RefitOnChange(widget, {QEvent::LayoutRequest, QEvent::FontChange, QEvent::StyleChange},
                      [widget, designWidth] {
                          const QLayout* layout = widget->layout();
                          // The layout's minimum is enough here, unlike the size hint taken for a
                          // fixed window: the result is a lower bound, and the widget may still be
                          // made wider.
                          const int needed =
                              layout ? layout->totalMinimumSize().width() : widget->minimumSizeHint().width();
                          const int width = qMax(designWidth, needed);
                          if (widget->minimumWidth() != width)
                              widget->setMinimumWidth(width);
                      });
}

namespace {

// Grows the window once, at its first show (by then it is polished: a style sheet's font is
// its font).
class GrowOnFirstShow : public QObject {
public:
    GrowOnFirstShow(QWidget* window, QSize designSize, const QFont& designFont)
        : QObject(window), FDesignSize(designSize), FDesignFont(designFont) {
        // Qt calls the filter installed last first. This one therefore runs ahead of those
        // installed before it, and a size they set at the same show replaces the one set here.
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Spontaneous show events come from the window system, for example when a minimised window
        // is restored, and do not count as the first show.
        if (watched == parent() && event->type() == QEvent::Show && !event->spontaneous()) {
            auto* window = static_cast<QWidget*>(watched);
            // Removed before growing, so no later show can grow the window again. The object is
            // still inside its own eventFilter, hence deleteLater() instead of delete.
            window->removeEventFilter(this);
            Grow(*window);
            deleteLater();
        }
        return false;
    }

private:
    void Grow(QWidget& window) const {
        const FontScale scale = FontScale::Between(FDesignFont, window.font());
        // The design size stays the lower bound, so a font smaller than the design font does not
        // shrink the window. If the scale turns 400 x 300 into 480 x 360, that is the size wanted,
        // or more where the minimum size hint asks for it.
        const QSize grown =
            FDesignSize
                .expandedTo(QSize(scale.Width(FDesignSize.width()), scale.Height(FDesignSize.height())))
                .expandedTo(window.minimumSizeHint());
        if (grown.width() <= window.width() && grown.height() <= window.height())
            return;
        QRect frame = window.geometry();
        const QPoint centre = frame.center();
        // A side that is already larger is kept: a window of 500 x 300 that should grow to 480 x
        // 360 becomes 500 x 360.
        frame.setSize(grown.expandedTo(window.size()));
        frame.moveCenter(centre);
        // The work area comes after the centring and has the last word: it may shift the window
        // off its old centre, or cut it where it does not fit.
        if (const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen())
            KeepRectOnWorkArea(frame, screen->availableGeometry());
        window.setGeometry(frame);
    }

    QSize FDesignSize;
    QFont FDesignFont;
};

} // namespace

void GrowDesignSizeWithFont(QWidget* window, QSize designSize, const QFont& designFont) {
    new GrowOnFirstShow(window, designSize, designFont);
}

} // namespace zevra
