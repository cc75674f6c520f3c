/*
 * Keeps a date edit's text, its stored number and its picker in step. Readers of the text, such as
 * Validate and RunDialog, convert it through ServerTextToVTDateTime and leave the result in
 * FVTDateTime, which can therefore lag behind what has been typed since. The other way, ShowValue
 * formats FVTDateTime into the text, and that change clears FTimeIsNow. A change of font or
 * template mode goes through BoxHeight and then LayoutButton, which reads the new height.
 */
#include "controls/QXDateBox.h"

#include "common/VTDateTime.h"
#include "common/ui/FontScaling.h"
#include "controls/QXDateServer.h"
#include "controls/QXDateTimeDlg.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>

#include <cmath>

using namespace Qt::Literals::StringLiterals;

namespace zevra {

namespace {

// Only the height of this sample in the box's font is used; it never appears on screen.
const QString TemplateTextSample = u"BEFHILMSTVWXZfgjmpqtyk"_s;
const QString DateTimePicture = u"mm/dd/yyyy hh:nn:ss"_s;
constexpr int PlainButtonWidth = 18;
constexpr int PlainButtonHeight = 17;

// Each dot is 2 pixels square and they start at x = 0, 4 and 8, so the last one ends exactly at
// the pixmap's width of 10.
QPixmap EllipsisPixmap(const QColor& color) {
    QPixmap pixmap(10, 4);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    for (int dot = 0; dot < 3; ++dot) {
        painter.fillRect(dot * 4, 1, 2, 2, color);
    }
    return pixmap;
}

// The whole part of a VTDateTime is the day and the fraction the time: 3241231.1405 has a time,
// 3241231 has none.
bool HasTime(double value) {
    return value != std::trunc(value);
}

} // namespace

// The pixmaps are built on the first call, so the GUI application must exist by then. The returned
// reference stays valid afterwards because the images are static.
const QPixmap& DateButtonImage(const QString& name) {
    static const QPixmap normal = EllipsisPixmap(Qt::black);
    static const QPixmap black = EllipsisPixmap(Qt::white);
    static const QPixmap none;
    if (name == u"BMP_ELLIPSIS"_s) {
        return normal;
    }
    if (name == u"BLACK_BMP_ELLIPSIS"_s) {
        return black;
    }
    return none;
}

// Without a focus policy a click leaves the focus in the edit. The arrow cursor replaces the text
// cursor the button would otherwise take over from the line edit.
TQXDateButton::TQXDateButton(QWidget* parent) : QToolButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    resize(PlainButtonWidth, PlainButtonHeight);
}

// ---- TQXDateBox -----------------------------------------------------------------------------------------

TQXDateBox::TQXDateBox(QWidget* parent) : QLineEdit(parent), FFormat(QString::fromUtf16(FormatDateTime)) {
    FButton = new TQXDateButton(this);
    FButton->setObjectName(u"DateButton"_s);
    SetBlackColorMode(false);
    connect(FButton, &QToolButton::clicked, this, [this] { ButtonClick(); });
    // A changed text no longer is the picker's Now.
    connect(this, &QLineEdit::textChanged, this, [this] { FTimeIsNow = false; });
    // A hidden widget gets its resize event only when shown, so the button is placed directly as
    // well.
    resize(width(), BoxHeight());
    LayoutButton();
}

// The caption may be a child of the box's parent, so it would outlive the box if not deleted here.
// If the parent has already deleted it, the QPointer is null and the delete does nothing.
TQXDateBox::~TQXDateBox() {
    delete FCaption.data();
}

double TQXDateBox::VTDateTime() {
    FVTDateTime = text().isEmpty() ? 0.0 : ServerTextToVTDateTime(text());
    return FVTDateTime;
}

void TQXDateBox::SetVTDateTime(double value) {
    FVTDateTime = value;
    ShowValue();
}

void TQXDateBox::ShowValue() {
    if (FVTDateTime <= 0) {
        return;
    }
    if (FFormat == QStringView(FormatDateTime) && !HasTime(FVTDateTime)) {
        setText(VTDateTimeText(QString::fromUtf16(FormatDateOnly), FVTDateTime));
    } else {
        setText(VTDateTimeText(FFormat, FVTDateTime));
    }
}

// Only the default format is swapped; one set through SetFormat stays. Turning the mode off brings
// back neither the dropped time nor the earlier format.
void TQXDateBox::SetDateOnly(bool value) {
    FDateOnly = value;
    if (value) {
        FRequireTime = false;
        FVTDateTime = std::trunc(FVTDateTime);
        if (FFormat == QStringView(FormatDateTime)) {
            FFormat = QString::fromUtf16(FormatDateOnly);
        }
    }
    ShowValue();
}

// This and SetDateOnly each clear the other's flag when turned on, so a time is never both
// required and forbidden. The text is not redrawn here.
void TQXDateBox::SetRequireTime(bool value) {
    FRequireTime = value;
    if (value) {
        if (FFormat == QStringView(FormatDateOnly)) {
            FFormat = QString::fromUtf16(FormatDateTime);
        }
        FDateOnly = false;
    }
}

QString TQXDateBox::RelativeTime() {
    // The picker's Now is shown as an ordinary date text, so the flag has to be tested before the
    // text is converted.
    if (FTimeIsNow || text().compare(u"NOW"_s, Qt::CaseInsensitive) == 0) {
        return u"NOW"_s;
    }
    if (text().isEmpty()) {
        return {};
    }
    FVTDateTime = ServerTextToVTDateTime(text());
    if (FVTDateTime <= 0) {
        return {};
    }
    return RelativeTimeText(FromVTDateTime(FVTDateTime), ServerToday());
}

// A conversion error passes to the caller with ErrMsg already cleared. The limits themselves are
// allowed, since only a date strictly below the minimum or above the maximum gives a message.
void TQXDateBox::Validate(QString& ErrMsg) {
    ErrMsg.clear();
    if (text().isEmpty()) {
        return;
    }
    const QString lineBreak = u"\r\n"_s;
    FVTDateTime = ServerTextToVTDateTime(text());
    QString messages;
    if (FVTDateTime <= 0) {
        // Nothing else can be said of a text the server cannot read.
        messages += u"Invalid Date/Time"_s + lineBreak;
    } else {
        if (FRequireTime && !HasTime(FVTDateTime)) {
            messages += u"Time Required"_s + lineBreak;
        }
        if (FDateOnly && HasTime(FVTDateTime)) {
            messages += u"Time not Required"_s + lineBreak;
        }
        const QDateTime date = FromVTDateTime(FVTDateTime);
        if (fDateRange.HasMinDate() && date < fDateRange.MinDate()) {
            messages += u"Date/Time selected ("_s + DateTimePictureText(DateTimePicture, date) + u" )"_s +
                        lineBreak + u"can't be less than "_s +
                        DateTimePictureText(DateTimePicture, fDateRange.MinDate()) + lineBreak;
        }
        if (fDateRange.HasMaxDate() && date > fDateRange.MaxDate()) {
            messages += u"Date/Time selected ("_s + DateTimePictureText(DateTimePicture, date) + u")"_s +
                        lineBreak + u"can't be greater than "_s +
                        DateTimePictureText(DateTimePicture, fDateRange.MaxDate()) + lineBreak;
        }
    }
    // Every message ends in a line break; trimming removes the last one and keeps those in
    // between.
    ErrMsg = messages.trimmed();
}

// Validate gives no message for an empty text, hence the second test. The check also asks the
// server and overwrites the stored value.
bool TQXDateBox::IsValid() {
    QString message;
    Validate(message);
    return message.isEmpty() && !text().isEmpty();
}

void TQXDateBox::SetCaption(const QString& value) {
    FCaptionText = value;
    setAccessibleName(value);
    // The label is made on first use, and again if its parent has deleted it meanwhile.
    if (!FCaption) {
        // A hidden static text beside the box that screen readers find as its label.
        FCaption = new QLabel(parentWidget() ? parentWidget() : this);
        FCaption->setObjectName(u"Caption"_s);
        FCaption->setGeometry(0, 0, 0, 0);
        FCaption->setBuddy(this);
        FCaption->hide();
    }
    FCaption->setText(value);
}

bool TQXDateBox::SupportsDynamicProperty(int PropertyID) const {
    return PropertyID == CaptionPropertyID;
}

QString TQXDateBox::GetDynamicProperty(int PropertyID) const {
    return PropertyID == CaptionPropertyID ? FCaptionText : QString();
}

void TQXDateBox::SetBlackColorMode(bool Value) {
    FBlackColorMode = Value;
    const QPixmap& image = DateButtonImage(Value ? u"BLACK_BMP_ELLIPSIS"_s : u"BMP_ELLIPSIS"_s);
    FButton->setIcon(QIcon(image));
    FButton->setIconSize(image.size());
}

void TQXDateBox::SetTemplateField(bool value) {
    FTemplateField = value;
    // The frame must change before LayoutButton runs, because the button's border is taken from
    // hasFrame().
    setFrame(!value);
    resize(width(), BoxHeight());
    LayoutButton();
    updateGeometry();
}

int TQXDateBox::ButtonWidth() const {
    return FTemplateField ? TextHeightInFont(font(), TemplateTextSample) + 2 : PlainButtonWidth;
}

// With a text height of 13, the plain box is 21 high; in template mode it is 13 high with a button
// 15 wide.
int TQXDateBox::BoxHeight() const {
    const int textHeight = TextHeightInFont(font(), TemplateTextSample);
    return FTemplateField ? textHeight : textHeight + 8;
}

void TQXDateBox::LayoutButton() {
    // The design's client area lies inside a 2-pixel border; without a border it is the box.
    const int border = hasFrame() ? 2 : 0;
    const int buttonWidth = ButtonWidth();
    // For a framed box of 121 by 21, the button sits at x = 121 - 18 - 2 = 101, y = 2, and is 17
    // high. The lower bound of 0 covers a box lower than its two borders.
    FButton->setGeometry(width() - buttonWidth - border, border, buttonWidth, qMax(0, height() - 2 * border));
    // The text ends 2 pixels left of the button.
    setTextMargins(0, 0, buttonWidth + 2, 0);
}

QSize TQXDateBox::sizeHint() const {
    return {QLineEdit::sizeHint().width(), BoxHeight()};
}

QSize TQXDateBox::minimumSizeHint() const {
    return {ButtonWidth() + 8, BoxHeight()};
}

void TQXDateBox::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    LayoutButton();
}

void TQXDateBox::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    // Both the height and the template button's width are measured in the font, so a new font
    // needs a new size and layout.
    if (event->type() == QEvent::FontChange) {
        resize(width(), BoxHeight());
        LayoutButton();
        updateGeometry();
    }
}

void TQXDateBox::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        !(event->modifiers() & (Qt::AltModifier | Qt::ControlModifier))) {
        // Enter presses the button; it is neither a character nor the dialog's default button.
        event->accept();
        ButtonClick();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

bool TQXDateBox::RunDialog() {
    TQXDateTimeDlg dialog;
    dialog.SetDateRange(&fDateRange);
    if (fDateSelected.isValid()) {
        dialog.SetDateTime(fDateSelected);
    }
    if (!text().isEmpty()) {
        const double value = ServerTextToVTDateTime(text());
        // An answer of -1 for unreadable text becomes 0 before it is handed to the picker.
        FVTDateTime = value > -1 ? value : 0.0;
    }
    dialog.SetDateOnly(FDateOnly);
    dialog.SetVTDateTime(FVTDateTime);
    dialog.SetRequireTime(FRequireTime);
    const bool accepted = dialog.Execute(window());
    if (accepted) {
        SetVTDateTime(dialog.VTDateTime());
        // Must follow SetVTDateTime: the text change made there clears the flag.
        FTimeIsNow = dialog.RelativeTime() == u"NOW"_s;
        fDateSelected = dialog.DateTime();
    }
    // True after a cancel too; an exception on the way leaves the caller's flag false instead.
    return true;
}

void TQXDateBox::ButtonClick() {
    bool shown = false;
    RunShowingErrors([&] { shown = RunDialog(); });
    if (!shown) {
        return;
    }
    if (OnDateDialogClosed) {
        OnDateDialogClosed();
    }
    // Checked after the callback, which may have hidden or disabled the box.
    if (isVisible() && isEnabled()) {
        setFocus(Qt::OtherFocusReason);
    }
}

} // namespace zevra
