/*
 * Builds the sign-on window and ties it to a SignonExchange, which holds the state. The widgets
 * are filled from the exchange at creation, and only then is OnChange hooked up. OK copies both
 * codes and the check box into the exchange before passing the press on; Cancel and the title bar
 * are simply reported to it. Changes come back through OnChange to ShowExchangeState, which
 * refreshes the boxes, enables or disables the panels, moves the focus and ends the dialog once
 * the exchange asks for that. The destructor unhooks the callback, because the exchange outlives
 * the window.
 */
#include "signon/ui/TfrmSignon.h"

#include "common/ui/UserGuide.h"

#include "common/ui/DesignPixels.h"
#include "common/ui/FitToText.h"
#include "common/ui/WindowHelpers.h"
#include "signon/SignOn.h"
#include "signon/SignonExchange.h"

#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>
#include <QValidator>

namespace zevra {

namespace {

// The code boxes take what is typed in upper case.
class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    // Rewrites the text in place and accepts whatever it is given, so lower case is converted
    // rather than refused: ab1 becomes AB1.
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

// A count of characters used only to size the boxes; it does not limit what can be typed.
constexpr int LongestCode = 20;

// The style is asked about this very box, so the width is measured with the character the box
// really draws.
QChar PasswordMaskOf(const QLineEdit& box) {
    return QChar(box.style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, &box));
}

// The parent owns the box and the box owns its validator, so the caller has nothing to delete.
QLineEdit* CodeBox(const QString& name, QWidget* parent) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    box->setEchoMode(QLineEdit::Password);
    box->setValidator(new UpperCaseValidator(box));
    box->setInputMethodHints(Qt::ImhSensitiveData | Qt::ImhNoPredictiveText | Qt::ImhUppercaseOnly);
    box->setMinimumWidth(Logical(150));
    // The longest code shows whole, in the style's own mask character.
    KeepWideEnoughFor(box, LongestCode, PasswordMaskOf(*box));
    return box;
}

} // namespace

TfrmSignon::TfrmSignon(SignonExchange& exchange, QWidget* parent)
    : TSignonFormBase(parent), FExchange(exchange) {
    setObjectName(QStringLiteral("frmSignon"));
    InstallHelpKey(this, GuideSection::SignOn);
    setWindowTitle(signon_text::WindowCaption());

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    introText = new QTextBrowser(Panel1);
    introText->setAccessibleName(QStringLiteral("Notice from the server"));
    introText->setObjectName(QStringLiteral("introText"));
    introText->setReadOnly(true);
    // With link opening off, a click cannot replace the notice by the target of the link; the
    // browser only emits anchorClicked.
    introText->setOpenLinks(false);
    introText->setOpenExternalLinks(true);
    // A scroll bar that is always there keeps the wrapping width the same for short and long
    // notices.
    introText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    introText->setLineWrapMode(QTextEdit::WidgetWidth);
    QFont courier(QStringLiteral("Courier New"));
    // Steers the font matching to a typewriter face where Courier New is not installed.
    courier.setStyleHint(QFont::TypeWriter);
    // Points are 1/72 inch, so 8 points at 120 ppi are 8 * 120 / 72 = 13.3 pixels.
    courier.setPointSize(8); // 13 design pixels at 120 ppi
    introText->setFont(courier);
    auto* panel1Layout = new QVBoxLayout(Panel1);
    panel1Layout->setContentsMargins(Logical(4), Logical(4), Logical(4), Logical(4));
    panel1Layout->addWidget(introText);

    Panel7 = new QFrame(this);
    Panel7->setObjectName(QStringLiteral("Panel7"));
    // The designed height, and more when a larger font needs it.
    Panel7->setMinimumHeight(Logical(144));
    // With a fixed vertical policy here and the stretch given to Panel1, extra window height goes
    // to the notice and not to the codes.
    Panel7->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    Image1 = new QLabel(Panel7);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setFixedSize(Logical(117), Logical(78));
    Image1->setScaledContents(true);
    Image1->setPixmap(SignonLogo());

    Panel8 = new QFrame(Panel7);
    Panel8->setObjectName(QStringLiteral("Panel8"));
    Label1 = NamedLabel(QStringLiteral("Label1"), QStringLiteral("Access Code:"), Panel8);
    accessCode = CodeBox(QStringLiteral("accessCode"), Panel8);
    Label1->setBuddy(accessCode);
    Label2 = NamedLabel(QStringLiteral("Label2"), QStringLiteral("Verify Code:"), Panel8);
    verifyCode = CodeBox(QStringLiteral("verifyCode"), Panel8);
    Label2->setBuddy(verifyCode);
    btnOk = new QPushButton(QStringLiteral("&OK"), Panel8);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    // Enter in either code box presses OK.
    btnOk->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), Panel8);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    // Push buttons in a dialog take over as default when focused; with that turned off, OK stays
    // the default even while Cancel has the focus.
    btnCancel->setAutoDefault(false);
    cbxChangeVerifyCode = new QCheckBox(QStringLiteral("Change Verify Code"), Panel8);
    cbxChangeVerifyCode->setObjectName(QStringLiteral("cbxChangeVerifyCode"));
    auto* codes = new QGridLayout(Panel8);
    codes->setContentsMargins(0, 0, 0, 0);
    codes->addWidget(Label1, 0, 0);
    codes->addWidget(accessCode, 0, 1);
    codes->addWidget(btnOk, 0, 2);
    codes->addWidget(Label2, 1, 0);
    codes->addWidget(verifyCode, 1, 1);
    codes->addWidget(btnCancel, 1, 2);
    codes->addWidget(cbxChangeVerifyCode, 2, 1, 1, 2);

    // The status strip: four framed cells, each a caption and a bold value.
    auto* strip = new QHBoxLayout;
    strip->setSpacing(Logical(2));
    // Creates one cell and stores its two labels through the reference parameters, so the members
    // passed in are set by the call. The frame is named after the caption, for example Label3Cell.
    // Equal stretch gives the four cells the same claim on the strip's width, and within a cell
    // the value takes what the caption leaves.
    auto cell = [&](QLabel*& caption, QLabel*& value, const QString& captionName, const QString& captionText,
                    const QString& valueName) {
        auto* frame = new QFrame(Panel7);
        frame->setObjectName(captionName + QStringLiteral("Cell"));
        frame->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        caption = NamedLabel(captionName, captionText, frame);
        value = NamedLabel(valueName, QString(), frame);
        QFont bold = value->font();
        bold.setBold(true);
        value->setFont(bold);
        auto* row = new QHBoxLayout(frame);
        row->setContentsMargins(Logical(4), Logical(1), Logical(4), Logical(1));
        row->addWidget(caption);
        row->addWidget(value, 1);
        strip->addWidget(frame, 1);
    };
    cell(Label3, lblServer, QStringLiteral("Label3"), QStringLiteral("Server:"), QStringLiteral("lblServer"));
    cell(Label4, lblVolume, QStringLiteral("Label4"), QStringLiteral("Volume:"), QStringLiteral("lblVolume"));
    cell(Label5, lblUCI, QStringLiteral("Label5"), QStringLiteral("UCI:"), QStringLiteral("lblUCI"));
    cell(Label6, lblPort, QStringLiteral("Label6"), QStringLiteral("Port:"), QStringLiteral("lblPort"));
    // The menu button is created by the base class and only placed here; without a stretch it
    // keeps its own width at the end of the strip.
    strip->addWidget(btnWindowMenu);

    auto* top = new QHBoxLayout;
    top->addWidget(Image1, 0, Qt::AlignVCenter);
    top->addStretch(1);
    top->addWidget(Panel8, 0, Qt::AlignVCenter);
    auto* panel7Layout = new QVBoxLayout(Panel7);
    panel7Layout->setContentsMargins(Logical(8), Logical(4), Logical(8), Logical(2));
    panel7Layout->setSpacing(Logical(4));
    panel7Layout->addLayout(top, 1);
    panel7Layout->addLayout(strip);

    lblBindNotice = NamedLabel(QStringLiteral("lblBindNotice"), FExchange.BindNotice(), this);
    lblBindNotice->setWordWrap(true);
    lblBindNotice->setFrameStyle(QFrame::Panel | QFrame::Raised);
    lblBindNotice->setContentsMargins(Logical(8), Logical(4), Logical(8), Logical(4));
    QFont boldNotice = lblBindNotice->font();
    boldNotice.setBold(true);
    lblBindNotice->setFont(boldNotice);
    // Decided once, at creation: ShowExchangeState does not touch this label. While hidden it
    // takes no room between the two panels.
    lblBindNotice->setVisible(!FExchange.BindNotice().isEmpty());

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Panel1, 1);
    layout->addWidget(lblBindNotice);
    layout->addWidget(Panel7);

    // Tab goes from one code straight to the other, although OK stands beside the access code, so
    // both can be typed in one go.
    setTabOrder(accessCode, verifyCode);
    setTabOrder(verifyCode, btnOk);
    setTabOrder(btnOk, btnCancel);
    setTabOrder(btnCancel, cbxChangeVerifyCode);

    connect(btnOk, &QPushButton::clicked, this, &TfrmSignon::btnOkClick);
    connect(btnCancel, &QPushButton::clicked, this, &TfrmSignon::btnCancelClick);

    // What the exchange holds at creation: the server's details and its notice.
    lblServer->setText(FExchange.ServerText());
    lblVolume->setText(FExchange.VolumeText());
    lblUCI->setText(FExchange.UciText());
    lblPort->setText(FExchange.PortText());
    accessCode->setText(FExchange.AccessCode());
    verifyCode->setText(FExchange.VerifyCode());
    cbxChangeVerifyCode->setChecked(FExchange.ChangeVerifyCode());
    FChngVerify = false;

    resize(Logical(DesignClientWidth), Logical(DesignClientHeight));
    FormCreate();
    SetNoticeText(introText, FExchange.IntroText());

    // Hooked up last, because the callback uses the panels, both boxes and the dialog itself,
    // which must be complete by then.
    FExchange.OnChange = [this] { ShowExchangeState(); };
}

// The callback captures this window; left in place, the next change in the exchange would call
// into a destroyed object.
TfrmSignon::~TfrmSignon() {
    FExchange.OnChange = nullptr;
}

QTextEdit* TfrmSignon::NoticeArea() const {
    return introText;
}

int TfrmSignon::Tag() const {
    return FExchange.Tag();
}

void TfrmSignon::showEvent(QShowEvent* event) {
    TSignonFormBase::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimized
    // window. Skipping them, and later shows as well, leaves the focus where the person last had
    // it.
    if (FFirstShow && !event->spontaneous()) {
        FFirstShow = false;
        accessCode->setFocus(Qt::OtherFocusReason);
    }
}

// Typing alone does not reach the exchange: this is the only place where the window hands over the
// codes and the check box. They must be set before the press is reported, or the exchange would
// act on the values it held earlier.
void TfrmSignon::btnOkClick() {
    FExchange.SetAccessCode(accessCode->text());
    FExchange.SetVerifyCode(verifyCode->text());
    FExchange.SetChangeVerifyCode(cbxChangeVerifyCode->isChecked());
    FExchange.btnOkClick();
}

void TfrmSignon::btnCancelClick() {
    FExchange.btnCancelClick();
}

// Does not end the dialog itself. If the exchange asks for closing, ShowExchangeState calls done;
// if it does not, the window is still visible afterwards and Qt ignores the close event.
void TfrmSignon::reject() {
    FExchange.CloseByTitleBar();
}

void TfrmSignon::keyPressEvent(QKeyEvent* event) {
    // QDialog would turn Escape into reject, which here means the title bar, so the key is caught
    // first. click() does nothing on a disabled button, so Escape has no effect while the exchange
    // keeps Panel7 disabled.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        btnCancel->click();
        return;
    }
    TSignonFormBase::keyPressEvent(event);
}

void TfrmSignon::ShowExchangeState() {
    // The exchange's value wins over what stands in the box. Equal text is left alone because
    // setText would move the cursor to the end and drop the selection.
    if (accessCode->text() != FExchange.AccessCode())
        accessCode->setText(FExchange.AccessCode());
    if (verifyCode->text() != FExchange.VerifyCode())
        verifyCode->setText(FExchange.VerifyCode());
    // Only the window's own controls: a window opened meanwhile (the verify code change)
    // must stay usable whatever its parent.
    Panel1->setEnabled(FExchange.Enabled());
    Panel7->setEnabled(FExchange.Enabled());
    // Comes after the panels are enabled, since a disabled box would not accept the focus.
    if (FExchange.TakeFocusAccessCode())
        accessCode->setFocus(Qt::OtherFocusReason);
    // done hides the window, so the visibility test keeps a later change from ending the dialog a
    // second time while the close request still stands. A Tag of 1 gives Accepted, any other value
    // Rejected.
    if (FExchange.CloseRequested() && isVisible())
        done(FExchange.Tag() == 1 ? QDialog::Accepted : QDialog::Rejected);
}

} // namespace zevra
