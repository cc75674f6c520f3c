#include "controls/QXComboEdit.h"

#include "controls/QXComboBox.h"

#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionFocusRect>

using namespace Qt::Literals::StringLiterals;

namespace zevra {

namespace {

// The edit's style in check-box mode: the same look, but a caret of no width.
class TNoCaretStyle : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
        if (metric == PM_TextCursorWidth) {
            return 0;
        }
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

bool IsTabKey(const QKeyEvent* event) {
    return (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
           !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier));
}

} // namespace

TQXComboEdit::TQXComboEdit(TQXComboBox* combo, QWidget* parent) : QLineEdit(parent), FCombo(combo) {
    setObjectName(u"EditBox"_s);
}

void TQXComboEdit::SetCaretHidden(bool value) {
    if (value == FCaretHidden) {
        return;
    }
    FCaretHidden = value;
    if (value) {
        auto* noCaret = new TNoCaretStyle();
        noCaret->setParent(this);
        setStyle(noCaret);
    } else {
        QStyle* own = style();
        setStyle(nullptr);
        if (own && own->parent() == this) {
            delete own;
        }
    }
    update();
}

bool TQXComboEdit::event(QEvent* event) {
    if (FCombo && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Tab moves the focus before any key handler sees it; the combo box's key-down steps
        // run first, as for every other key.
        if (IsTabKey(key) && !FCombo->EditTabKey(key)) {
            key->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void TQXComboEdit::keyPressEvent(QKeyEvent* event) {
    if (FCombo) {
        FCombo->EditKeyPress(event);
    } else {
        QLineEdit::keyPressEvent(event);
    }
}

void TQXComboEdit::keyReleaseEvent(QKeyEvent* event) {
    if (FCombo) {
        FCombo->EditKeyRelease(event);
    } else {
        QLineEdit::keyReleaseEvent(event);
    }
}

void TQXComboEdit::focusInEvent(QFocusEvent* event) {
    const bool hadSelection = hasSelectedText();
    QLineEdit::focusInEvent(event);
    if (!FCombo) {
        return;
    }
    if (!FCombo->AutoSelect() && !hadSelection && hasSelectedText()) {
        // The line edit selects everything when tabbed into; without AutoSelect the control
        // does not.
        deselect();
    }
    FCombo->EditFocusChanged(true);
    FCombo->EditEnter();
}

void TQXComboEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    if (!FCombo) {
        return;
    }
    FCombo->EditFocusChanged(false);
    // A context menu or another application taking over is not leaving the control.
    if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) {
        FCombo->EditExit();
    }
}

void TQXComboEdit::dragEnterEvent(QDragEnterEvent* event) {
    if (!FCombo || !FCombo->EditDrag(event, false)) {
        QLineEdit::dragEnterEvent(event);
    }
}

void TQXComboEdit::dragMoveEvent(QDragMoveEvent* event) {
    if (!FCombo || !FCombo->EditDrag(event, false)) {
        QLineEdit::dragMoveEvent(event);
    }
}

void TQXComboEdit::dropEvent(QDropEvent* event) {
    if (!FCombo || !FCombo->EditDrag(event, true)) {
        QLineEdit::dropEvent(event);
    }
}

// ---- the edit panel of check-box mode ----------------------------------------------------------------

TQXComboPanelEdit::TQXComboPanelEdit(QWidget* parent) : QFrame(parent) {
    setObjectName(u"EditPanel"_s);
    setFrameStyle(QFrame::Panel | QFrame::Raised);
    setLineWidth(1);
    setAutoFillBackground(true);
}

void TQXComboPanelEdit::SetFocused(bool value) {
    if (value != FFocused) {
        FFocused = value;
        update();
    }
}

void TQXComboPanelEdit::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (!FFocused) {
        return;
    }
    QPainter painter(this);
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    // One pixel in from the panel's edge: inside the raised border, around the edit.
    focus.rect = contentsRect();
    focus.backgroundColor = palette().color(QPalette::Window);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
}

} // namespace zevra
