#pragma once

#include "common/ui/HighContrast.h"
#include "controls/DateRange.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QToolButton>

#include <functional>

namespace zevra {

// The ellipsis button at the right end of a date box: a bitmap button without a tab stop.
class TQXDateButton : public QToolButton {
public:
    explicit TQXDateButton(QWidget* parent = nullptr);
};

// The button images by their resource names, "BMP_ELLIPSIS" (black dots) and
// "BLACK_BMP_ELLIPSIS" (white dots, for a black background); a null pixmap for other names.
const QPixmap& DateButtonImage(const QString& name);

// An edit for a clinical date or date/time with an ellipsis button. The box never reads dates
// itself: the server converts the typed text (T, T+3, NOW, 12/31/2024@14:05 ...) into a
// VTDateTime ("QXWU DT"); without a connection every text converts to 0. The button, or Enter,
// opens the date/time picker.
class TQXDateBox : public QLineEdit, public IQXBlackColorModeCompatible {
public:
    // The display formats the box switches between.
    static constexpr const char16_t* FormatDateTime = u"mmm d,yyyy@hh:nn";
    static constexpr const char16_t* FormatDateOnly = u"mmm d,yyyy";
    // Dynamic property 1: the accessible caption.
    static constexpr int CaptionPropertyID = 1;

    explicit TQXDateBox(QWidget* parent = nullptr);
    ~TQXDateBox() override;

    // Reading converts the text through the server (0 for an empty text) and stores the
    // result; writing stores the value and shows it (a value not greater than 0 leaves the
    // text alone; a value without time shows as a date only under the default format).
    double VTDateTime();
    void SetVTDateTime(double value);
    // The value last stored (by a conversion, Validate or the picker), without asking the
    // server again.
    double StoredVTDateTime() const { return FVTDateTime; }

    // On: RequireTime off, the stored value loses its time, the default format becomes the
    // date-only one. On or off, the value is shown again.
    bool DateOnly() const { return FDateOnly; }
    void SetDateOnly(bool value);
    // On: the date-only format becomes the date/time one and DateOnly is turned off.
    bool RequireTime() const { return FRequireTime; }
    void SetRequireTime(bool value);

    // "NOW" when the value came from the picker's Now button (until the text changes) or the
    // text is "NOW" in any case; "" for an empty text; otherwise the text is converted, stored
    // and, when greater than 0, written relative to the server's today (T, T+2@08:30, T-3).
    QString RelativeTime();

    // The date/time last accepted in the picker; null for none. The owner may set it; the
    // picker then opens there.
    QDateTime DateSelected() const { return fDateSelected; }
    void SetDateSelected(const QDateTime& value) { fDateSelected = value; }

    // The limits for the picker and for Validate; owned by the box, both unset at first.
    TDateRange* DateRange() { return &fDateRange; }
    const TDateRange* DateRange() const { return &fDateRange; }

    // The display format of a VTDateTime (VTDateTimeText picture; default FormatDateTime).
    QString Format() const { return FFormat; }
    void SetFormat(const QString& value) { FFormat = value; }

    // Compact appearance: no border, as high as the font's text, the button that high plus 2
    // wide. Otherwise the button is 18 wide and the box the text height plus 8 high.
    bool TemplateField() const { return FTemplateField; }
    void SetTemplateField(bool value);

    // The messages for the text, each on a line of its own: "Invalid Date/Time", "Time
    // Required", "Time not Required", and the range messages. Empty for an empty or good text.
    // Converts and stores the value.
    void Validate(QString& ErrMsg);
    // Validate gives no message and the text is not empty.
    bool IsValid();

    // The accessible caption, kept in a hidden label beside the box for screen readers.
    QString Caption() const { return FCaptionText; }
    void SetCaption(const QString& value);
    bool SupportsDynamicProperty(int PropertyID) const;
    QString GetDynamicProperty(int PropertyID) const;

    // Selects the button image "BLACK_BMP_ELLIPSIS" (on) or "BMP_ELLIPSIS" (off).
    void SetBlackColorMode(bool Value) override;
    bool BlackColorMode() const { return FBlackColorMode; }

    TQXDateButton* Button() const { return FButton; }

    // Pressing the button: opens the picker at DateSelected (or the typed value, or today),
    // takes its choice when accepted, then raises OnDateDialogClosed and takes the focus back.
    // Errors on the way (a server call, a value that is no date) are shown, not thrown.
    void ButtonClick();

    // Raised after every use of the picker.
    std::function<void()> OnDateDialogClosed;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Shows FVTDateTime by the display rules.
    void ShowValue();
    // Places the button and narrows the text rectangle.
    void LayoutButton();
    int ButtonWidth() const;
    int BoxHeight() const;
    // Runs the picker; true when it was shown.
    bool RunDialog();

    double FVTDateTime = 0;
    bool FDateOnly = false;
    bool FRequireTime = false;
    TQXDateButton* FButton = nullptr;
    QString FFormat;
    bool FTimeIsNow = false;
    bool FTemplateField = false;
    QPointer<QLabel> FCaption;
    QString FCaptionText;
    bool FBlackColorMode = false;
    QDateTime fDateSelected;
    TDateRange fDateRange;
};

} // namespace zevra
