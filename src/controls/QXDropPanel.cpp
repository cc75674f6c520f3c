#include "controls/QXDropPanel.h"

#include "controls/QXComboBox.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QToolButton>
#include <QWindow>

using namespace Qt::Literals::StringLiterals;

namespace zevra {

TQXDropPanel::TQXDropPanel(TQXComboBox* owner)
    // A top-most window that never takes the focus, so the edit keeps it while the user types
    // with the list open, and that may reach beyond the form.
    : QFrame(owner,
             Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      FOwner(owner) {
    setObjectName(u"DropPanel"_s);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The panel is a window of its own but wears the combo box's font and colours.
    setAttribute(Qt::WA_WindowPropagation);
    setFocusPolicy(Qt::NoFocus);
    setFrameStyle(QFrame::NoFrame);
    setAutoFillBackground(true);
    hide();
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state != Qt::ApplicationActive && FOwner && FOwner->DroppedDown()) {
            FOwner->SetDroppedDown(false);
        }
    });
}

TQXDropPanel::~TQXDropPanel() {
    StopCapture();
}

void TQXDropPanel::Detach() {
    StopCapture();
    FOwner = nullptr;
}

void TQXDropPanel::SetButtons(bool value) {
    if (value == FButtons) {
        return;
    }
    FButtons = value;
    if (value) {
        auto make = [this](const QString& name, const QString& caption) {
            auto* button = new QToolButton(this);
            button->setObjectName(name);
            button->setText(caption);
            button->setAutoRaise(true); // flat
            button->setFocusPolicy(Qt::NoFocus);
            button->setToolButtonStyle(Qt::ToolButtonTextOnly);
            button->show();
            return button;
        };
        FOKButton = make(u"OKButton"_s, u"OK"_s);
        FCancelButton = make(u"CancelButton"_s, u"Cancel"_s);
        connect(FOKButton, &QToolButton::clicked, this, [this] {
            if (FOwner) {
                FOwner->DropPanelOK();
            }
        });
        connect(FCancelButton, &QToolButton::clicked, this, [this] {
            if (FOwner) {
                FOwner->DropPanelCancel();
            }
        });
    } else {
        delete FOKButton;
        delete FCancelButton;
        FOKButton = nullptr;
        FCancelButton = nullptr;
    }
}

void TQXDropPanel::PlaceButtons(int listHeight) {
    if (!FButtons) {
        return;
    }
    const int half = width() / 2;
    FOKButton->setDown(false);
    FCancelButton->setDown(false);
    FOKButton->setGeometry(0, listHeight, half, ButtonStripHeight);
    FCancelButton->setGeometry(half, listHeight, width() - half, ButtonStripHeight);
}

void TQXDropPanel::StartCapture() {
    if (FCapturing) {
        return;
    }
    FCapturing = true;
    qApp->installEventFilter(this);
    FWatchedWindow = FOwner ? FOwner->window() : nullptr;
}

void TQXDropPanel::StopCapture() {
    if (!FCapturing) {
        return;
    }
    FCapturing = false;
    if (qApp) {
        qApp->removeEventFilter(this);
    }
    FWatchedWindow.clear();
}

bool TQXDropPanel::Inside(const QWidget* widget) const {
    if (widget == this || isAncestorOf(widget)) {
        return true;
    }
    // The drop button toggles the panel itself.
    const QWidget* button = FOwner ? FOwner->DropButton() : nullptr;
    return button && (widget == button || button->isAncestorOf(widget));
}

QWidget* TQXDropPanel::WidgetAt(QWindow* window, const QPoint& globalPos) {
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* top : windows) {
        if (top->windowHandle() == window) {
            QWidget* child = top->childAt(top->mapFromGlobal(globalPos));
            return child ? child : top;
        }
    }
    return nullptr;
}

bool TQXDropPanel::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        if (!FOwner) {
            break;
        }
        const QWidget* widget = nullptr;
        if (watched->isWindowType()) {
            // The press reaches a window before the toolkit hands it (and the focus) to the
            // widget under the pointer: stop it here, before the focus moves.
            auto* window = static_cast<QWindow*>(watched);
            if (window == windowHandle()) {
                break;
            }
            widget = WidgetAt(window, static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
            if (!widget) {
                break;
            }
        } else {
            widget = qobject_cast<const QWidget*>(watched);
        }
        if (!widget || Inside(widget)) {
            break;
        }
        // As with a captured pointer: a press outside the open list closes it and goes no
        // further.
        FOwner->SetDroppedDown(false);
        return true;
    }
    case QEvent::Move:
    case QEvent::WindowDeactivate:
        // The form moved or another window took over (a message box, for instance).
        if (FOwner && watched == FWatchedWindow.data()) {
            FOwner->SetDroppedDown(false);
        }
        break;
    default:
        break;
    }
    return QFrame::eventFilter(watched, event);
}

} // namespace zevra
