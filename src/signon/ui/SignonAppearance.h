#pragma once

// How the sign-on windows look and where they open: the value record of one choice, the
// process-wide default and current choices, and the controller that reads the user's choice
// from the registry (current user, Software\Zevra\Signon), runs the properties dialog and
// writes the changes back.

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

namespace zevra {

class TSignonFormBase;
class TfrmSignonConfig;

// --- colours as the registry keeps them ---------------------------------------------------
// A colour is an integer: 0x00BBGGRR for a plain colour, or 0xFF0000nn for the system colour
// with index nn (so a value stored on Windows means the same here).
namespace tcolor {
inline constexpr int clBlack = 0;
inline constexpr int clWindow = static_cast<int>(0xFF000005u);
inline constexpr int clWindowText = static_cast<int>(0xFF000008u);
} // namespace tcolor

// The colour an integer stands for; system colours come from `palette` (window colour = Base,
// window text = Text, button face = Button, ...). An invalid QColor for a value that is
// neither a plain nor a known system colour.
QColor ColorFromTColor(int value, const QPalette& palette);
QColor ColorFromTColor(int value); // with the application's palette
// The integer of a plain colour (alpha is dropped).
int TColorFromColor(const QColor& color);
// The integer of a colour read from a widget: the system colour itself when `color` is what
// `palette` shows for `role` (Base -> clWindow, Text -> clWindowText), else the plain colour.
int TColorOfRole(const QColor& color, const QPalette& palette, QPalette::ColorRole role);

// --- font styles --------------------------------------------------------------------------
enum TFontStyle : unsigned { fsBold = 0x1, fsItalic = 0x2, fsUnderline = 0x4, fsStrikeOut = 0x8 };
using TFontStyles = unsigned;

// "B" bold, "I" italic, "U" underline, "S" strike-out, in that order for the styles present.
QString FontStyleLetters(TFontStyles styles);
// Each upper-case letter anywhere in the text turns its style on.
TFontStyles FontStylesFromLetters(const QString& letters);
TFontStyles FontStylesOf(const QFont& font);
void ApplyFontStyles(QFont& font, TFontStyles styles);
// The font's size in whole points (a pixel-sized font converted at the screen's resolution).
int FontPointSize(const QFont& font);

// --- one choice ---------------------------------------------------------------------------
class TSignonValues {
public:
    TSignonValues();

    int Height() const noexcept { return FHeight; }
    void SetHeight(int value) noexcept { FHeight = value; }
    int Width() const noexcept { return FWidth; }
    void SetWidth(int value) noexcept { FWidth = value; }
    int Top() const noexcept { return FTop; }
    void SetTop(int value) noexcept { FTop = value; }
    int Left() const noexcept { return FLeft; }
    void SetLeft(int value) noexcept { FLeft = value; }

    // The notice text colour; it is the font's colour too.
    int TextColor() const noexcept { return FTextColor; }
    void SetTextColor(int value) noexcept { FTextColor = value; }
    int BackColor() const noexcept { return FBackColor; }
    void SetBackColor(int value) noexcept { FBackColor = value; }

    // "0", or mode + "^" + top + "^" + left; a text other than "0" also sets top and left
    // from its numeric pieces (a piece that is not a number leaves its field as it was).
    const QString& Position() const noexcept { return FPosition; }
    void SetPosition(const QString& text);
    // "0", or mode + "^" + width + "^" + height; also sets width and height likewise.
    const QString& Size() const noexcept { return FSize; }
    void SetSize(const QString& text);

    // Font name + "^" + size in points; sets the font's name, and its size when that piece is
    // a positive number.
    const QString& IntroFont() const noexcept { return FIntroFont; }
    void SetIntroFont(const QString& text);
    // Style letters; sets the font's style from them (none for an empty text).
    const QString& IntroFontStyles() const noexcept { return FIntroFontStyles; }
    void SetIntroFontStyles(const QString& letters);

    // The notice font (name, size, style; its colour is TextColor).
    const QFont& Font() const noexcept { return FFont; }
    // Takes name and size into the font text and the style into the style letters.
    void SetFont(const QFont& font);
    // The style set as captured from a window.
    TFontStyles FontStyles() const noexcept { return FFontStyles; }
    void SetFontStyles(TFontStyles styles) noexcept { FFontStyles = styles; }

    // Copies every field of `source`, the texts through their setters.
    void SetEqual(const TSignonValues& source);

private:
    int FHeight = 0;
    int FWidth = 0;
    int FTextColor = tcolor::clWindowText;
    QString FPosition = QStringLiteral("0");
    QString FSize = QStringLiteral("0");
    QString FIntroFont;
    QString FIntroFontStyles;
    int FBackColor = tcolor::clWindow;
    QFont FFont;
    TFontStyles FFontStyles = 0;
    int FTop = 0;
    int FLeft = 0;
};

// --- process-wide values ------------------------------------------------------------------
// The look of a sign-on window as designed (captured each time one is created), the
// effective choice, and the position and size texts last read from or written to the
// registry. They live for the process; the first use creates them (after the application).
TSignonValues& DefaultSignonValues();
TSignonValues& CurrentSignonValues();
QString& SavedPositionText();
QString& SavedSizeText();

// The registry key and its values (all texts).
namespace signon_registry {
inline QString Key() {
    return QStringLiteral("Software\\Zevra\\Signon");
}
inline QString Position() {
    return QStringLiteral("SignonPos");
}
inline QString Size() {
    return QStringLiteral("SignonSiz");
}
inline QString BackColor() {
    return QStringLiteral("IntroBackClr");
}
inline QString TextColor() {
    return QStringLiteral("IntroTextClr");
}
inline QString Font() {
    return QStringLiteral("IntroTextFont");
}
inline QString Style() {
    return QStringLiteral("IntroTextStyle");
}
} // namespace signon_registry

// The modal results of the settings dialog.
namespace modal_result {
inline constexpr int mrNone = 0;
inline constexpr int mrOk = 1;
inline constexpr int mrCancel = 2;
inline constexpr int mrIgnore = 5;
} // namespace modal_result

// --- the controller -----------------------------------------------------------------------
// Lives for one use. `window` is the sign-on or notice window it works for (its geometry is
// saved, its notice area takes the new look); without one only the values change.
class TSignonConfiguration {
public:
    explicit TSignonConfiguration(TSignonFormBase* window = nullptr);
    virtual ~TSignonConfiguration();
    TSignonConfiguration(const TSignonConfiguration&) = delete;
    TSignonConfiguration& operator=(const TSignonConfiguration&) = delete;

    // CurrentSignonValues := the defaults, then whatever the registry holds.
    void ReadRegistrySettings();

    // "&Defaults": asks, and on Yes removes the six values and goes back to the defaults.
    virtual void ResetToDefaults();
    // OK: takes the edited choices into CurrentSignonValues and the registry.
    virtual void SaveSettings();
    // The "Background Color" choice (its click handler).
    virtual void ChooseBackColor();
    // The "Change Font" button.
    virtual void ChooseFont();
    // Runs the settings dialog; the result is its modal result (modal_result).
    virtual int ShowModal();

    TSignonFormBase* Window() const noexcept { return FWindow; }

    // The choices being edited.
    QString OrigHelp;
    int FIntroBackColor = tcolor::clWindow;
    QString FIntroFontValue;
    QString FIntroFontStyles;
    int FIntroTextColor = tcolor::clWindowText;
    QString FPosition;
    QString FSize;

protected:
    void ApplyToSignonWindow();

private:
    TSignonFormBase* FWindow;
};

// The settings dialog while one is up, else null.
TfrmSignonConfig* ActiveSignonConfigDialog();

} // namespace zevra
