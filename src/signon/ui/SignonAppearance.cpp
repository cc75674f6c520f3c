/*
 * Carries the user's choice of notice colours, font, position and size between registry texts,
 * in-memory records and a live window. One process-wide record holds the default look, which this
 * code only reads, and a second holds the effective look, rebuilt by ReadRegistrySettings.
 * ShowModal calls that first, then lets the dialog edit pending copies in the controller, so the
 * effective record stays as read until the dialog closes. SaveSettings or ResetToDefaults then
 * commits, updating the record and registry before the window. The controller's handlers reach the
 * open dialog through a shared guarded pointer that ShowModal sets and clears.
 */
#include "signon/ui/SignonAppearance.h"

#include "common/Pieces.h"
#include "common/Registry.h"
#include "platform/UserInterface.h"
#include "signon/ui/SignonFormBase.h"
#include "signon/ui/SignonWindows.h"
#include "signon/ui/TSignonFontDialog.h"
#include "signon/ui/TfrmSignonConfig.h"
#include "signon/ui/TfrmSignonDialog.h"

#include <QApplication>
#include <QColorDialog>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScopeGuard>
#include <QScreen>
#include <QtDebug>

#include <cmath>

namespace zevra {

// --- colours ------------------------------------------------------------------------------

namespace {

constexpr unsigned SystemColorFlag = 0xFF000000u;

// Whole-number pieces of a position or size text; nullopt-like false for anything else.
bool DecimalPiece(const QString& text, int piece, int* value) {
    // The target is written only after a good conversion, which lets callers pass a field directly
    // and keep its old number. A minus sign is accepted, so a window left of or above the primary
    // screen keeps its negative coordinate.
    bool ok = false;
    const int number = PieceOf(text, u'^', piece).toInt(&ok, 10);
    if (ok)
        *value = number;
    return ok;
}

} // namespace

QColor ColorFromTColor(int value, const QPalette& palette) {
    // System colours are negative as int, so the bits are tested unsigned: -16777211 is
    // 0xFF000005, whose low byte 5 selects the palette's Base.
    const auto bits = static_cast<unsigned>(value);
    if ((bits & 0xFF000000u) == SystemColorFlag) {
        switch (bits & 0xFFu) {
        case 1: // desktop
        case 5: // window
            return palette.color(QPalette::Active, QPalette::Base);
        case 8: // window text
            return palette.color(QPalette::Active, QPalette::Text);
        case 4:  // menu
        case 15: // button face
            return palette.color(QPalette::Active, QPalette::Button);
        case 7:  // menu text
        case 18: // button text
            return palette.color(QPalette::Active, QPalette::ButtonText);
        case 13: // highlight
            return palette.color(QPalette::Active, QPalette::Highlight);
        case 14: // highlight text
            return palette.color(QPalette::Active, QPalette::HighlightedText);
        // The palette has no role of its own for grayed text; it is the ordinary text role in the
        // disabled group.
        case 17: // grayed text
            return palette.color(QPalette::Disabled, QPalette::Text);
        case 23: // tool-tip text
            return palette.color(QPalette::Active, QPalette::ToolTipText);
        case 24: // tool-tip background
            return palette.color(QPalette::Active, QPalette::ToolTipBase);
        default:
            return QColor();
        }
    }
    // A top byte other than 0x00 or 0xFF, as in 0x01000000, is no known form. Callers have to
    // check isValid().
    if ((bits & 0xFF000000u) != 0)
        return QColor();
    // Red sits in the lowest byte, the reverse of the usual RGB order: 33023 is 0x0080FF and gives
    // red 255, green 128, blue 0.
    return QColor(static_cast<int>(bits & 0xFFu), static_cast<int>((bits >> 8) & 0xFFu),
                  static_cast<int>((bits >> 16) & 0xFFu));
}

QColor ColorFromTColor(int value) {
    return ColorFromTColor(value, QGuiApplication::palette());
}

int TColorFromColor(const QColor& color) {
    // The top byte of the result stays zero, so a plain colour cannot be mistaken for a system
    // colour.
    const QColor rgb = color.toRgb();
    return rgb.red() | (rgb.green() << 8) | (rgb.blue() << 16);
}

int TColorOfRole(const QColor& color, const QPalette& palette, QPalette::ColorRole role) {
    // The match is by value: plain white on a palette whose Base is white becomes clWindow and
    // from then on follows the palette. Roles other than Base and Text fall through to the plain
    // colour.
    if (color.rgb() == palette.color(QPalette::Active, role).rgb()) {
        if (role == QPalette::Base)
            return tcolor::clWindow;
        if (role == QPalette::Text)
            return tcolor::clWindowText;
    }
    return TColorFromColor(color);
}

// --- font styles --------------------------------------------------------------------------

QString FontStyleLetters(TFontStyles styles) {
    // The fixed order matters because SaveSettings compares these letters as text: the same set of
    // styles has to give the same string.
    QString letters;
    if (styles & fsBold)
        letters += u'B';
    if (styles & fsItalic)
        letters += u'I';
    if (styles & fsUnderline)
        letters += u'U';
    if (styles & fsStrikeOut)
        letters += u'S';
    return letters;
}

TFontStyles FontStylesFromLetters(const QString& letters) {
    // Order, repeats and unknown letters make no difference: "IB" and "BI" both give 0x3.
    TFontStyles styles = 0;
    if (letters.contains(u'B'))
        styles |= fsBold;
    if (letters.contains(u'I'))
        styles |= fsItalic;
    if (letters.contains(u'U'))
        styles |= fsUnderline;
    if (letters.contains(u'S'))
        styles |= fsStrikeOut;
    return styles;
}

TFontStyles FontStylesOf(const QFont& font) {
    TFontStyles styles = 0;
    // Qt calls any weight above Medium bold, so a demi-bold font is recorded as bold and comes
    // back from ApplyFontStyles with the normal Bold weight.
    if (font.bold())
        styles |= fsBold;
    if (font.italic())
        styles |= fsItalic;
    if (font.underline())
        styles |= fsUnderline;
    if (font.strikeOut())
        styles |= fsStrikeOut;
    return styles;
}

void ApplyFontStyles(QFont& font, TFontStyles styles) {
    // Styles missing from the set are switched off, not left alone, so an empty set makes the font
    // plain.
    font.setBold((styles & fsBold) != 0);
    font.setItalic((styles & fsItalic) != 0);
    font.setUnderline((styles & fsUnderline) != 0);
    font.setStrikeOut((styles & fsStrikeOut) != 0);
}

int FontPointSize(const QFont& font) {
    // Qt returns -1 here for a font sized in pixels. Halves round away from zero, so 10.5 points
    // become 11.
    if (font.pointSizeF() > 0)
        return static_cast<int>(std::lround(font.pointSizeF()));
    if (font.pixelSize() > 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        const double dpi = screen ? screen->logicalDotsPerInchY() : 96.0;
        // 16 pixels at 96 dpi give 16 * 72 / 96 = 12 points. The lower bound of 1 keeps a tiny
        // font from rounding to 0, which setPointSize does not accept.
        return std::max(1, static_cast<int>(std::lround(font.pixelSize() * 72.0 / dpi)));
    }
    // With neither size set, the font Qt actually matched is asked.
    return QFontInfo(font).pointSize();
}

// --- TSignonValues ------------------------------------------------------------------------

TSignonValues::TSignonValues() = default;

void TSignonValues::SetPosition(const QString& text) {
    FPosition = text;
    // "0" carries no coordinates, so the earlier top and left remain.
    if (text == QLatin1String("0"))
        return;
    // "1^120^340" gives top 120 and left 340. The leading mode stays in the text, where ShowModal
    // reads it.
    DecimalPiece(text, 2, &FTop);
    DecimalPiece(text, 3, &FLeft);
}

void TSignonValues::SetSize(const QString& text) {
    FSize = text;
    if (text == QLatin1String("0"))
        return;
    // Width comes before height here, whereas a position text has the vertical value first.
    DecimalPiece(text, 2, &FWidth);
    DecimalPiece(text, 3, &FHeight);
}

void TSignonValues::SetIntroFont(const QString& text) {
    FIntroFont = text;
    FFont.setFamily(PieceOf(text, u'^', 1));
    int size = 0;
    // A missing, non-numeric or non-positive size keeps the font's present size, though the family
    // has already changed.
    if (DecimalPiece(text, 2, &size) && size > 0)
        FFont.setPointSize(size);
}

void TSignonValues::SetIntroFontStyles(const QString& letters) {
    FIntroFontStyles = letters;
    // FFontStyles is a separate field and does not follow this change.
    ApplyFontStyles(FFont, FontStylesFromLetters(letters));
}

void TSignonValues::SetFont(const QFont& font) {
    // Going through the two setters keeps the texts and the QFont in step: a 12 point bold italic
    // font named Sans gives "Sans^12" and "BI".
    SetIntroFont(font.family() + u'^' + QString::number(FontPointSize(font)));
    SetIntroFontStyles(FontStyleLetters(FontStylesOf(font)));
}

void TSignonValues::SetEqual(const TSignonValues& source) {
    SetBackColor(source.BackColor());
    // Family and size are copied before the font text is applied, so the text has the last word
    // where it names them. A source font sized in pixels arrives here sized in points.
    FFont.setFamily(source.Font().family());
    FFont.setPointSize(FontPointSize(source.Font()));
    SetFontStyles(source.FontStyles());
    // The four numbers are copied besides the texts because a text of "0" carries none: a source
    // with size "0" and width 400 still hands on the 400.
    SetHeight(source.Height());
    SetIntroFont(source.IntroFont());
    SetIntroFontStyles(source.IntroFontStyles());
    SetLeft(source.Left());
    SetPosition(source.Position());
    SetSize(source.Size());
    SetTextColor(source.TextColor());
    SetTop(source.Top());
    SetWidth(source.Width());
}

// --- process-wide values ------------------------------------------------------------------

TSignonValues& DefaultSignonValues() {
    // A function static is built on first use. The record holds a QFont, which must not be created
    // before the application object exists.
    static TSignonValues values;
    return values;
}

TSignonValues& CurrentSignonValues() {
    static TSignonValues values;
    return values;
}

QString& SavedPositionText() {
    static QString text;
    return text;
}

QString& SavedSizeText() {
    static QString text;
    return text;
}

namespace {

QPointer<TfrmSignonConfig>& ActiveDialogReference() {
    // ShowModal's dialog lives on the stack; the guarded pointer turns null by itself once that
    // object is destroyed.
    static QPointer<TfrmSignonConfig> dialog;
    return dialog;
}

QString ReadSignonValue(const QString& name) {
    return ReadRegistryText(RegistryRoot::CurrentUser, signon_registry::Key(), name);
}

// A stored colour that is no number is left out (the default stays) rather than failing the
// window that reads it.
bool ReadStoredColor(const QString& name, int* color) {
    const QString text = ReadSignonValue(name);
    // An absent value is normal and passes silently, unlike a malformed one, which is logged
    // below.
    if (text.isEmpty())
        return false;
    bool ok = false;
    // Stored system colours are negative decimals such as -16777211. The unsigned spelling
    // 4278190085 does not fit an int, so it is rejected like any other bad text.
    const int value = text.toInt(&ok, 10);
    if (!ok) {
        qWarning("Sign-on setting %s is not a colour number; the default is used", qPrintable(name));
        return false;
    }
    *color = value;
    return true;
}

// Writes the value, or removes it when it equals the default.
void StoreOrRemove(const QString& name, const QString& text, bool isDefault) {
    // With the value gone, the next ReadRegistrySettings keeps its own starting value for this
    // setting.
    if (isDefault)
        RemoveRegistryValue(RegistryRoot::CurrentUser, signon_registry::Key(), name);
    else
        WriteRegistryText(RegistryRoot::CurrentUser, signon_registry::Key(), name, text);
}

// Remembers the active window and hands the activation back to it afterwards.
class ForegroundKeeper {
public:
    ForegroundKeeper() : FWindow(QApplication::activeWindow()) {}
    ~ForegroundKeeper() {
        // The window may have been deleted or hidden while the inner dialogs ran; the guarded
        // pointer covers the first case and the visibility test the second.
        if (FWindow && FWindow->isVisible())
            FWindow->activateWindow();
    }
    // A copy would activate the window a second time when destroyed.
    ForegroundKeeper(const ForegroundKeeper&) = delete;
    ForegroundKeeper& operator=(const ForegroundKeeper&) = delete;

private:
    QPointer<QWidget> FWindow;
};

// Back to the normal window state after an inner dialog.
void ShowNormalState(QWidget* window) {
    if (window && (window->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
        window->setWindowState(window->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
}

} // namespace

TfrmSignonConfig* ActiveSignonConfigDialog() {
    return ActiveDialogReference().data();
}

// --- TSignonConfiguration -----------------------------------------------------------------

TSignonConfiguration::TSignonConfiguration(TSignonFormBase* window) : FWindow(window) {
    // The process-wide values come into being with the first controller.
    (void)DefaultSignonValues();
    (void)CurrentSignonValues();
}

TSignonConfiguration::~TSignonConfiguration() = default;

void TSignonConfiguration::ReadRegistrySettings() {
    TSignonValues& current = CurrentSignonValues();
    // Starting from the defaults clears out whatever an earlier read or edit left in the
    // process-wide record.
    current.SetEqual(DefaultSignonValues());
    // The two "0" texts do not touch the numbers just copied, so the default geometry remains
    // until a stored text replaces it. The colours start from the system ones rather than from the
    // default record.
    current.SetPosition(QStringLiteral("0"));
    current.SetSize(QStringLiteral("0"));
    current.SetBackColor(tcolor::clWindow);
    current.SetTextColor(tcolor::clWindowText);

    SavedPositionText() =
        ReadOrCreateValue(RegistryRoot::CurrentUser, signon_registry::Key(), signon_registry::Position(), {});
    // An empty text means nothing is stored, and the "0" set above stands.
    if (!SavedPositionText().isEmpty())
        current.SetPosition(SavedPositionText());
    SavedSizeText() =
        ReadOrCreateValue(RegistryRoot::CurrentUser, signon_registry::Key(), signon_registry::Size(), {});
    if (!SavedSizeText().isEmpty())
        current.SetSize(SavedSizeText());

    // Shared by both colour reads; it is used only after a successful read, so the first colour
    // cannot leak into the second.
    int color = 0;
    if (ReadStoredColor(signon_registry::BackColor(), &color))
        current.SetBackColor(color);
    const QString font = ReadSignonValue(signon_registry::Font());
    if (!font.isEmpty())
        current.SetIntroFont(font);
    if (ReadStoredColor(signon_registry::TextColor(), &color))
        current.SetTextColor(color);
    const QString style = ReadSignonValue(signon_registry::Style());
    if (!style.isEmpty())
        current.SetIntroFontStyles(style);
}

int TSignonConfiguration::ShowModal() {
    ReadRegistrySettings();
    TfrmSignonConfig dialog(this, FWindow);
    // The handlers find the dialog here. Without it ChooseBackColor and ChooseFont return at once,
    // and SaveSettings takes both modes as 0.
    ActiveDialogReference() = &dialog;
    OrigHelp = ApplicationHelpFileName();
    SetApplicationHelpFileName(BrokerHelpFile());
    // Declared after the dialog, the guard runs before the dialog is destroyed, and on every way
    // out of the function. Saving happens inside its scope, while the reference is still set.
    const auto restore = qScopeGuard([this] {
        ActiveDialogReference() = nullptr;
        SetApplicationHelpFileName(OrigHelp);
    });

    const TSignonValues& current = CurrentSignonValues();
    auto modeOf = [](const QString& text) {
        bool ok = false;
        const int mode = PieceOf(text, u'^', 1).toInt(&ok, 10);
        // "2^120^340" gives 2; a text such as "7^1^1" or one without a number falls back to 0, so
        // the index stays within 0 to 2.
        return ok && mode >= 0 && mode <= 2 ? mode : 0;
    };
    dialog.rgBackColor->SetItemIndex(0); // "Current", which takes the current background
    dialog.rgPosition->SetItemIndex(modeOf(current.Position()));
    dialog.rgSize->SetItemIndex(modeOf(current.Size()));
    // The edits start equal to the current values, so SaveSettings sees a setting nobody touched
    // as unchanged and writes nothing for it.
    FIntroFontValue = current.IntroFont();
    FIntroTextColor = current.TextColor();
    FIntroFontStyles = current.IntroFontStyles();

    BringApplicationForward();
    const int result = dialog.exec();
    // The dialog object outlives exec(), so SaveSettings can still read its radio groups. Results
    // other than these two, Cancel among them, discard the pending edits.
    if (result == modal_result::mrOk)
        SaveSettings();
    else if (result == modal_result::mrIgnore)
        ResetToDefaults();
    return result;
}

void TSignonConfiguration::ChooseBackColor() {
    TfrmSignonConfig* dialog = ActiveSignonConfigDialog();
    if (!dialog)
        return;
    // Its destructor runs on leaving the function, after the inner dialogs have closed, and gives
    // the activation back.
    const ForegroundKeeper foreground;
    if (dialog->rgBackColor->ItemIndex() == 1) {
        TfrmSignonDialog question(dialog);
        // Any answer other than OK, including closing the question, leads on to the colour dialog.
        if (question.exec() == modal_result::mrOk) {
            FIntroBackColor = tcolor::clWindow;
        } else {
            BringApplicationForward();
            // Black is replaced by the window colour for the preselection only; cancelling still
            // leaves the pending colour as it was.
            QColor start =
                ColorFromTColor(FIntroBackColor == tcolor::clBlack ? tcolor::clWindow : FIntroBackColor);
            // A system index without a mapping gives an invalid colour, which could not serve as a
            // preselection.
            if (!start.isValid())
                start = QGuiApplication::palette().color(QPalette::Base);
            dialog->ColorDialog1->setCurrentColor(start);
            if (dialog->ColorDialog1->exec() == QDialog::Accepted)
                FIntroBackColor = TColorFromColor(dialog->ColorDialog1->selectedColor());
        }
        ShowNormalState(dialog);
    } else {
        FIntroBackColor = CurrentSignonValues().BackColor();
    }
}

void TSignonConfiguration::ChooseFont() {
    TfrmSignonConfig* dialog = ActiveSignonConfigDialog();
    if (!dialog)
        return;
    const ForegroundKeeper foreground;
    // The font as it is being edited, in case the font dialog is cancelled.
    TSignonValues edited;
    // The pending edits are laid over the current values, so opening the font dialog a second time
    // shows the earlier, still unsaved choice.
    edited.SetEqual(CurrentSignonValues());
    edited.SetIntroFont(FIntroFontValue);
    edited.SetIntroFontStyles(FIntroFontStyles);
    edited.SetTextColor(FIntroTextColor);
    // These starting values are what remains if the font dialog is cancelled, so the assignments
    // at the end then keep the pending choice.
    QFont chosen = edited.Font();
    int chosenColor = edited.TextColor();

    TfrmSignonDialog question(dialog, QStringLiteral("Do you want to use the Default Font face and size?"));
    if (question.exec() == modal_result::mrOk) {
        // The default text colour comes along with the default font, replacing a pending colour
        // too.
        chosen = DefaultSignonValues().Font();
        chosenColor = DefaultSignonValues().TextColor();
    } else {
        TSignonFontDialog* fonts = dialog->FontDialog1;
        fonts->SetCurrentTextColor(edited.TextColor());
        fonts->SetCurrentFont(edited.Font());
        BringApplicationForward();
        if (fonts->exec() == QDialog::Accepted) {
            chosen = fonts->SelectedFont();
            chosenColor = fonts->SelectedTextColor();
        }
        ShowNormalState(dialog);
    }
    // This is the same "name^points" form that SetFont builds, so the later comparison with the
    // current and default texts works on like strings.
    FIntroFontValue = chosen.family() + u'^' + QString::number(FontPointSize(chosen));
    FIntroFontStyles = FontStyleLetters(FontStylesOf(chosen));
    FIntroTextColor = chosenColor;
}

void TSignonConfiguration::SaveSettings() {
    TSignonValues& current = CurrentSignonValues();
    const TSignonValues& defaults = DefaultSignonValues();
    TfrmSignonConfig* dialog = ActiveSignonConfigDialog();

    // The geometry saved is that of the window the dialog was opened from.
    int top = current.Top(), left = current.Left(), width = current.Width(), height = current.Height();
    // Without a window the numbers already in the current record are saved.
    if (FWindow) {
        top = FWindow->y();
        left = FWindow->x();
        width = FWindow->width();
        height = FWindow->height();
    }
    // With no dialog up both modes are 0, which stores "0" and drops the geometry.
    const int positionMode = dialog ? dialog->rgPosition->ItemIndex() : 0;
    const int sizeMode = dialog ? dialog->rgSize->ItemIndex() : 0;
    // Mode 2 with the window at x 340, y 120 gives "2^120^340". Mode 0 gives a bare "0", whatever
    // the coordinates.
    FPosition = positionMode > 0 ? QString::number(positionMode) + u'^' + QString::number(top) + u'^' +
                                       QString::number(left)
                                 : QStringLiteral("0");
    SavedPositionText() = FPosition;
    FSize = sizeMode > 0
                ? QString::number(sizeMode) + u'^' + QString::number(width) + u'^' + QString::number(height)
                : QStringLiteral("0");
    SavedSizeText() = FSize;

    // A setting reaches the registry only if it differs from the current record. The record is
    // updated first, and the default then decides between writing and removing.
    if (FIntroBackColor != current.BackColor()) {
        current.SetBackColor(FIntroBackColor);
        StoreOrRemove(signon_registry::BackColor(), QString::number(FIntroBackColor),
                      FIntroBackColor == defaults.BackColor());
    }
    if (FIntroTextColor != current.TextColor()) {
        current.SetTextColor(FIntroTextColor);
        StoreOrRemove(signon_registry::TextColor(), QString::number(FIntroTextColor),
                      FIntroTextColor == defaults.TextColor());
    }
    if (FIntroFontValue != current.IntroFont()) {
        current.SetIntroFont(FIntroFontValue);
        StoreOrRemove(signon_registry::Font(), FIntroFontValue, FIntroFontValue == defaults.IntroFont());
    }
    if (FIntroFontStyles != current.IntroFontStyles()) {
        current.SetIntroFontStyles(FIntroFontStyles);
        StoreOrRemove(signon_registry::Style(), FIntroFontStyles,
                      FIntroFontStyles == defaults.IntroFontStyles());
    }
    // The coordinates are part of the text, so under an unchanged non-zero mode a moved window
    // still counts as a change. SetPosition also refreshes the top and left that
    // ApplyToSignonWindow uses.
    if (FPosition != current.Position()) {
        current.SetPosition(FPosition);
        StoreOrRemove(signon_registry::Position(), FPosition, FPosition == defaults.Position());
    }
    if (FSize != current.Size()) {
        current.SetSize(FSize);
        StoreOrRemove(signon_registry::Size(), FSize, FSize == defaults.Size());
    }
    // This comes last because it reads the current record, which has to hold the new values by
    // now.
    ApplyToSignonWindow();
}

void TSignonConfiguration::ResetToDefaults() {
    const int answer = CurrentUserInterface().MessageBox(
        QStringLiteral("Are you sure you want to reset all settings to their defaults?"),
        QStringLiteral("Warning"), mb::YESNO | mb::ICONWARNING);
    // Any answer but Yes leaves the registry, the records and the window untouched.
    if (answer != mb::IDYES)
        return;
    for (const QString& name :
         {signon_registry::Position(), signon_registry::Size(), signon_registry::BackColor(),
          signon_registry::TextColor(), signon_registry::Font(), signon_registry::Style()})
        RemoveRegistryValue(RegistryRoot::CurrentUser, signon_registry::Key(), name);
    SavedPositionText() = QStringLiteral("0");
    SavedSizeText() = QStringLiteral("0");
    // Pending edits in the controller are not reset; the next ShowModal seeds the font, its styles
    // and the text colour again from this record.
    CurrentSignonValues().SetEqual(DefaultSignonValues());
    ApplyToSignonWindow();
}

void TSignonConfiguration::ApplyToSignonWindow() {
    if (!FWindow)
        return;
    const TSignonValues& current = CurrentSignonValues();
    const TSignonValues& defaults = DefaultSignonValues();
    QFont font = current.Font();
    // The colours go over as stored integers, system values included, not as converted QColor
    // objects.
    FWindow->ApplyNoticeLook(current.BackColor(), font, current.TextColor());
    // The geometry follows the choice just made: the design size and the centre of the
    // screen for "Normal" and "Center"; otherwise the window keeps the geometry just saved.
    if (current.Size() == QLatin1String("0"))
        FWindow->resize(defaults.Width(), defaults.Height());
    else
        FWindow->resize(current.Width(), current.Height());
    // Position is settled after size because centring depends on the final dimensions. A text
    // other than "0" moves the window to the stored left and top, whichever mode it begins with.
    if (current.Position() == QLatin1String("0"))
        FWindow->CentreOnScreen();
    else
        FWindow->move(current.Left(), current.Top());
}

} // namespace zevra
