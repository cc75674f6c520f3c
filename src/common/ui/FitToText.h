#pragma once

// Sizes that follow a control's font: a window laid out for one font keeps fitting its texts
// when its font grows (a larger system font, or a font the person picks).

#include <QChar>
#include <QFont>
#include <QSize>

#include <functional>

class QAbstractItemView;
class QLineEdit;
class QWidget;

namespace zevra {

// Runs `apply` now and again after every font or style change of `widget`: the place for a
// measure taken from the font.
void RefitOnFontChange(QWidget* widget, std::function<void()> apply);

// Keeps `edit` at least wide enough for `characters` characters of `sample` (for a password
// edit its mask character), in whatever font it has: now and after every font or style change.
void KeepWideEnoughFor(QLineEdit* edit, int characters, QChar sample);

// Keeps `view` (a one-column list) at least wide enough to show its widest row whole beside a
// vertical scroll bar: now, after a font or style change, and each time it is shown.
void KeepWideEnoughForRows(QAbstractItemView* view);

// Keeps `window` at one size it cannot be resized from: `designSize`, grown as far as its
// layout needs, now and whenever its controls ask for more room.
void KeepFixedSizeFittingLayout(QWidget* window, QSize designSize);

// Keeps `widget` at least `designWidth` wide and at least as wide as its layout needs (its
// controls' whole texts), now and whenever its controls ask for more room: a design width is
// the least a panel has, not a limit its texts are cut at.
void KeepDesignWidthFittingLayout(QWidget* widget, int designWidth);

// Gives `window`, when it is first shown, its design size grown as far as the characters of its
// font then (a larger system font, or a style sheet's) outgrow those of `designFont`, kept
// within the screen's work area and round the same centre. Installed after whatever restores a
// kept size at the first show, so that size wins.
void GrowDesignSizeWithFont(QWidget* window, QSize designSize, const QFont& designFont);

} // namespace zevra
