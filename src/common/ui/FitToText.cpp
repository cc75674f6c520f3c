#include "common/ui/FitToText.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetrics>
#include <QLayout>
#include <QLineEdit>
#include <QScrollBar>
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
        if (watched == parent() && FEvents.contains(event->type()))
            FApply();
        return false;
    }

private:
    QList<QEvent::Type> FEvents;
    std::function<void()> FApply;
};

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
        view->setMinimumWidth(qMax(0, rows) + 2 * view->frameWidth() + scrollBar);
    };
    // Rows added later count from the next show on.
    new RefitOnChange(view, {QEvent::FontChange, QEvent::StyleChange, QEvent::Show}, std::move(fit));
}

void KeepFixedSizeFittingLayout(QWidget* window, QSize designSize) {
    new RefitOnChange(window, {QEvent::LayoutRequest, QEvent::FontChange}, [window, designSize] {
        QLayout* layout = window->layout();
        const QSize needed = layout ? layout->totalSizeHint() : window->sizeHint();
        const QSize size = designSize.expandedTo(needed);
        if (window->minimumSize() != size || window->maximumSize() != size)
            window->setFixedSize(size);
    });
}

} // namespace zevra
