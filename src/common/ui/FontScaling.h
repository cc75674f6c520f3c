#pragma once

// Re-layout of a dialog designed for one font to the application's font.
//
// Qt layouts take the place of the design's anchors: a widget managed by a layout is placed by
// that layout, which follows the new font's size hints by itself, so the scaling below leaves
// its geometry alone and only changes fonts. Widgets placed without a layout (by geometry, as
// the design's forms place them) are scaled by the width and height rules; how they stick to
// their container's edges is the "anchors" property below (default left | top).

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>

class QWidget;

namespace zevra {

// Pixel width of the 52 letters A-Z and a-z written in `font`, divided by 52.
double AverageCharWidth(const QFont& font);
// The font's character height in pixels (its pixel size, or its point size at the screen's
// logical resolution).
int FontPixelHeight(const QFont& font);
// Pixel extent of `text` drawn in `font` on the screen; the height is capped at 255.
int TextWidthInFont(const QFont& font, const QString& text);
int TextHeightInFont(const QFont& font, const QString& text);

// The width rule: truncate(value * toAverage / fromAverage + 0.5), and the height rule:
// truncate(value * |toHeight| / |fromHeight| + 0.5). A zero "from" measure (a font without
// glyphs) leaves the value unchanged. Throw ERangeError when the result does not fit 32 bits.
int ScaleByWidthRule(int value, double toAverageWidth, double fromAverageWidth);
int ScaleByHeightRule(int value, int toHeight, int fromHeight);

// The measures of the two fonts of one re-layout.
struct FontScale {
    double FromAverageWidth = 1.0;
    double ToAverageWidth = 1.0;
    int FromHeight = 1;
    int ToHeight = 1;

    static FontScale Between(const QFont& from, const QFont& to);
    int Width(int value) const { return ScaleByWidthRule(value, ToAverageWidth, FromAverageWidth); }
    int Height(int value) const { return ScaleByHeightRule(value, ToHeight, FromHeight); }
};

// Moves `rect` onto `workArea`: up by the amount its bottom is below the area, then down so its
// top is not above it, then its bottom clipped to the area; the same for right and left.
void KeepRectOnWorkArea(QRect& rect, const QRect& workArea);

// Anchors of a widget placed without a layout, kept in its dynamic property "anchors" (an
// unsigned of the flags below). A widget without the property is anchored left and top.
enum Anchor : unsigned {
    AnchorLeft = 0x1,
    AnchorTop = 0x2,
    AnchorRight = 0x4,
    AnchorBottom = 0x8,
};
inline constexpr unsigned DefaultAnchors = AnchorLeft | AnchorTop;
inline constexpr const char* AnchorsProperty = "anchors";
void SetAnchors(QWidget* widget, unsigned anchors);
unsigned AnchorsOf(const QWidget* widget);

// The rule for one child placed without a layout. `containerBefore` is the container's size
// before it was scaled, `extent` its size after (the larger of it and its scroll range).
// Horizontally: the width is scaled, or, anchored left and right, becomes extent - width rule
// (before - width); the left is scaled when anchored left, otherwise it becomes extent - width
// rule(before - left), which keeps the scaled distance to the right edge. Vertically the same
// with top/bottom and the height rule.
QRect ScaleChildRect(const QRect& child, unsigned anchors, const FontScale& scale, QSize containerBefore,
                     QSize extent);

// A widget's own resize handler, called on each of its resize events. Qt widgets react to
// resizing in resizeEvent, which cannot be detached; a handler registered here is the part
// that can be: ScaleFormToFont holds it back while it moves things and calls it once at the
// end, and list views with one keep their column widths. An empty function removes it.
void SetResizeHandler(QWidget* widget, std::function<void()> handler);
bool HasResizeHandler(const QWidget* widget);

// Scales the children of `container` placed without a layout by ScaleChildRect, then treats
// container children recursively (pages of page controls are placed by their control and not
// moved; Qt's compound controls place their own parts and are not entered), scales the
// "ItemHeight" property of controls that have one by the height rule (Qt's own list and combo
// boxes take their item height from the font), and scales the column widths of tree and table
// views that have no resize handler by the width rule.
void ScaleControlsToFont(QWidget* container, const FontScale& scale, QSize sizeBefore, QSize sizeAfter);
void ScaleControlsToFont(QWidget* container, const FontScale& scale, QSize sizeBefore);

// Every descendant with a font of its own whose size equals `from`'s gets `to`'s size;
// descendants that take their parent's font follow it.
void ScaleFontSizes(const QFont& from, const QFont& to, QWidget* container);

// Re-lays out `dialog`, designed for its own font, for the font a style sheet gives it when it
// is polished, or else for ApplicationFont(): holds back its resize handler, scales its client
// size by the rules, keeps its frame on the screen's work area, scales its children and their
// fonts, and sets its own font size to the target size.
void ScaleFormToFont(QWidget* dialog);

} // namespace zevra
