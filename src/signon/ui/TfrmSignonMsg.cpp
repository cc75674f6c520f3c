/*
 * Shows a notice with an OK button and an optional connection line beneath it. A layout stacks the
 * two panels, but the lower one has no layout: an event filter watches its resizes and
 * Panel2Resize then places the button, the line and the window menu button. SetNotice and
 * BuildConnectionText fill the finished window and can be called independently of each other.
 */
#include "signon/ui/TfrmSignonMsg.h"

#include "broker/TCallport.h"
#include "common/ui/DesignPixels.h"
#include "signon/SignOn.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace zevra {

TfrmSignonMsg::TfrmSignonMsg(QWidget* parent) : TSignonFormBase(parent) {
    setObjectName(QStringLiteral("frmSignonMsg"));
    setWindowTitle(QStringLiteral("System Use Notification"));

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    mmoMsg = new QTextBrowser(Panel1);
    mmoMsg->setObjectName(QStringLiteral("mmoMsg"));
    mmoMsg->setReadOnly(true);
    // Keeps a clicked link from replacing the notice in the browser.
    mmoMsg->setOpenLinks(false);
    mmoMsg->setOpenExternalLinks(true);
    mmoMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    mmoMsg->setFocusPolicy(Qt::ClickFocus); // not a tab stop
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setPointSize(8); // 13 design pixels at 120 ppi
    mmoMsg->setFont(courier);
    auto* panel1Layout = new QVBoxLayout(Panel1);
    panel1Layout->setContentsMargins(Logical(4), Logical(4), Logical(4), Logical(4));
    panel1Layout->addWidget(mmoMsg);

    // The bottom panel places its children itself (see Panel2Resize).
    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setFixedHeight(Logical(79));
    BitBtn1 = new QPushButton(QStringLiteral("&OK"), Panel2);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    // No layout manages this panel, so the size is set once here and Panel2Resize only moves the
    // button.
    BitBtn1->resize(Logical(94), Logical(31));
    lblConnection = new QLabel(Panel2);
    lblConnection->setObjectName(QStringLiteral("lblConnection"));
    lblConnection->setTextFormat(Qt::PlainText);
    lblConnection->setAlignment(Qt::AlignCenter);
    // Moved into the panel because Panel2Resize positions it in the panel's coordinates.
    btnWindowMenu->setParent(Panel2);
    // Installed after the three children exist, since the handler moves all of them.
    Panel2->installEventFilter(this);
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1, 1);
    layout->addWidget(Panel2);

    resize(Logical(DesignClientWidth), Logical(DesignClientHeight));
    FormCreate();
    // 9. Links are shown as links (SetNotice); no connection line yet.
    lblConnection->clear();
}

QTextEdit* TfrmSignonMsg::NoticeArea() const {
    return mmoMsg;
}

void TfrmSignonMsg::SetNotice(const QStringList& lines) {
    SetNoticeText(mmoMsg, lines);
}

bool TfrmSignonMsg::BuildConnectionText(const TCallport& broker) {
    try {
        // The qualified name reaches the free function; the bare name would find this member
        // instead. An empty result leaves the label as it was.
        const QString line = zevra::BuildConnectionText(broker);
        if (!line.isEmpty())
            lblConnection->setText(line);
    } catch (const std::exception&) {
        // The line is a courtesy: the notice is shown without it.
    }
    return true;
}

// Only reacts to the resize and does not consume it: the event still goes to the base class, whose
// answer decides whether it travels on.
bool TfrmSignonMsg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == Panel2 && event->type() == QEvent::Resize)
        Panel2Resize();
    return TSignonFormBase::eventFilter(watched, event);
}

// In design pixels, a panel 712 wide puts the 94 wide button at x = (712 - 94) / 2 = 309. Its top
// is 10 and its height 31, so the line starts at 10 + 31 + 6 = 47 and gets 79 - 47 = 32 of height
// and 712 - 16 = 696 of width. The lower bound of 0 keeps a very small panel from producing
// negative sizes.
void TfrmSignonMsg::Panel2Resize() {
    const int width = Panel2->width();
    BitBtn1->move((width - BitBtn1->width()) / 2, Logical(10));
    const int labelTop = BitBtn1->y() + BitBtn1->height() + Logical(6);
    lblConnection->setGeometry(Logical(8), labelTop, std::max(0, width - Logical(16)),
                               std::max(0, Panel2->height() - labelTop));
    // Must come before the move, which uses the button's width to keep it 4 design pixels from the
    // right edge.
    btnWindowMenu->adjustSize();
    btnWindowMenu->move(width - btnWindowMenu->width() - Logical(4), Logical(4));
}

} // namespace zevra
