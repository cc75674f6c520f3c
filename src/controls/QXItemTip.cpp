/*
 * Keeps one shared, reference-counted tip window and paints a list item's text in it. Acquire and
 * Release must be called in pairs, since the last Release deletes the window. ShowTip stores the
 * content, measures the text, fits the window to the screen and hooks the application's events; a
 * key press or a call to HideTip hides it and removes the hook.
 */
#include "controls/QXItemTip.h"

#include "controls/QXListBox.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTextLayout>

#include <cmath>

namespace zevra {

namespace {

// The window exists exactly while the user count is above zero. Neither variable is locked, as
// widgets belong to the GUI thread.
TItemTip* SharedTip = nullptr;
int SharedTipUsers = 0;

// Used for both measuring and painting, so that tab stops and wrapping agree and the measured
// width fits the drawn text.
QTextOption TipTextOption(const QList<QTextOption::Tab>& tabs) {
    QTextOption option(Qt::AlignLeft | Qt::AlignVCenter);
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabs(tabs);
    return option;
}

// Inner text margin: the text starts where the item's own text starts.
constexpr int TextInset = 2;

} // namespace

TItemTip* TItemTip::Acquire() {
    if (!SharedTip) {
        SharedTip = new TItemTip();
    }
    ++SharedTipUsers;
    return SharedTip;
}

void TItemTip::Release() {
    if (SharedTipUsers > 0 && --SharedTipUsers == 0) {
        delete SharedTip;
        SharedTip = nullptr;
    }
}

TItemTip* TItemTip::Instance() {
    return SharedTip;
}

TItemTip::TItemTip()
    : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus | Qt::WindowStaysOnTopHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("ItemTip"));
}

TItemTip::~TItemTip() {
    if (FHooked && qApp) {
        qApp->removeEventFilter(this);
    }
}

void TItemTip::ShowTip(TQXListBox* list, int item, QPoint point, int width, int height, bool selected,
                       const QString& text, const QList<QTextOption::Tab>& tabs, const QFont& font,
                       const QColor& background, const QColor& foreground) {
    FListBox = list;
    FListItem = item;
    FPoint = point;
    FSelected = selected;
    FText = text;
    FTabs = tabs;
    FBackground = background;
    FForeground = foreground;
    setFont(font);

    QTextLayout layout(text, font);
    layout.setTextOption(TipTextOption(tabs));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    int textWidth = 0;
    if (line.isValid()) {
        // One column more than the text has characters keeps it all on a single line, whose
        // natural width can then be read.
        line.setNumColumns(int(text.size()) + 1);
        textWidth = int(std::ceil(line.naturalTextWidth()));
    }
    layout.endLayout();
    // A text 130.2 pixels wide counts as 131 and needs 135 with both insets; a requested width of
    // 200 would stay 200.
    const int w = std::max(width, textWidth + 2 * TextInset);

    // Kept inside the work area of the screen it shows on: moved left when it would run off.
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen) {
        screen = QGuiApplication::primaryScreen();
    }
    int x = point.x();
    if (screen) {
        const QRect area = screen->availableGeometry();
        // QRect::right() is the last pixel inside, hence the + 1. On an area from 0 to 1919, a tip
        // 200 wide at 1800 would end at 2000 and moves to 1720. A tip wider than the area starts
        // at its left edge.
        if (x + w > area.right() + 1) {
            x = std::max(area.left(), area.right() + 1 - w);
        }
    }
    setGeometry(x, point.y(), w, height);
    update();
    // A tool-tip window shows above every other window.
    show();
    FShowing = true;
    if (!FHooked && qApp) {
        // Any key press anywhere in the program hides the tip.
        qApp->installEventFilter(this);
        FHooked = true;
    }
}

void TItemTip::HideTip() {
    if (FHooked && qApp) {
        qApp->removeEventFilter(this);
        FHooked = false;
    }
    if (FShowing || isVisible()) {
        hide();
    }
    FShowing = false;
    // The list box and text are kept; only the item number is reset.
    FListItem = -1;
}

void TItemTip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), FBackground);
    p.setPen(FForeground);
    // The outline is drawn one pixel beyond the rectangle's width and height, so it is shrunk to
    // stay inside the window.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
    p.setFont(font());
    p.drawText(QRectF(rect().adjusted(TextInset, 0, -1, 0)), FText, TipTextOption(FTabs));
}

bool TItemTip::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        // The key is not consumed: the event goes on to the widget it was meant for.
        HideTip();
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zevra
