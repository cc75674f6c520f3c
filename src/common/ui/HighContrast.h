#pragma once

// Adaptation of a window's colours to a high-contrast colour scheme.

#include <QColor>
#include <QPalette>

class QWidget;

namespace zevra {

// Offered by controls that draw themselves differently on a black background (the long list
// box and its relatives). Being switched into black mode exempts the control's whole subtree
// from the further black-background steps of ApplyHighContrastColors.
class IQXBlackColorModeCompatible {
public:
    virtual ~IQXBlackColorModeCompatible() = default;
    virtual void SetBlackColorMode(bool value) = 0;
};

// The system colours the adaptation works with and the scheme they form. The design's system
// colours map onto the palette as: window colour = Base (the background of edits and lists),
// window text = Text, button face = Button, tool-tip text/background = ToolTipText/ToolTipBase,
// highlight text = HighlightedText, grayed text = Text of the Disabled group.
struct ColorScheme {
    // The palette the scheme was read from. Qt widgets carry resolved colours, not the design's
    // symbolic system colours, so a control colour equal to this palette's colour for its role
    // is the system colour itself and is left as it is.
    QPalette Palette;
    QColor WindowColor;
    QColor WindowText;
    QColor ToolTipText;
    QColor ToolTipBase;
    QColor ButtonFace;
    QColor HighlightedText;
    QColor GrayText;

    // White window, black text, black tool-tip text on a tool-tip background that is not white.
    bool Normal = true;
    // Button face and window colour both black.
    bool BlackBackground = false;
    // Button face and window colour both white.
    bool WhiteBackground = false;
    // What dark red becomes on a black background: the highlight text colour when the grayed
    // text colour equals the window text colour, else the grayed text colour.
    QColor DarkRedReplacement;
};

inline constexpr QColor Cream{255, 251, 240};
inline constexpr QColor DarkRed{128, 0, 0};
inline constexpr QColor PureBlue{0, 0, 255};
inline constexpr QColor Aqua{0, 255, 255};
inline constexpr QColor MiddleGray{128, 128, 128};

// The scheme a palette forms.
ColorScheme ColorSchemeFromPalette(const QPalette& palette);
// The scheme of the application's palette, detected on first need and then kept for the life
// of the process (a later change of the user's scheme is not followed).
const ColorScheme& DetectSystemColors();

// `color` as the scheme shows it: unchanged in the normal scheme; otherwise black becomes the
// window text, cream the tool-tip background, white the window colour; on a black background
// dark red becomes DarkRedReplacement and pure blue aqua; on a white background the grayed
// text colour becomes middle gray. Each colour is mapped once, by the first rule it meets.
QColor HighContrastColor(const QColor& color, const ColorScheme& scheme);
QColor HighContrastColor(const QColor& color);

// Adapts `window` and all its controls to the scheme (nothing in the normal scheme): each
// background (the widget's background role) through HighContrastColor, each text colour (its
// foreground role) through it too, or to tool-tip colours on a tool-tip background; all
// colours are read before any is written, so a colour a child inherits is mapped once. On a
// black background controls offering
// IQXBlackColorModeCompatible are switched into black mode and the black pixels of button
// icons are painted in the window text colour. `flag` is accepted for its callers; the design
// gives it no effect.
void ApplyHighContrastColors(QWidget* window, bool flag, const ColorScheme& scheme);
void ApplyHighContrastColors(QWidget* window, bool flag);

} // namespace zevra
