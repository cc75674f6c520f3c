/*
 * Recolours a widget tree for a high-contrast scheme in two passes. ColorSchemeFromPalette turns a
 * palette into colours and flags, collect walks the tree and records colours and pending steps as
 * a list of Visit entries, and apply maps the recorded colours and writes them back. The passes
 * must stay separate, because a palette written to a parent reaches its children and would change
 * what is read from them.
 */
#include "HighContrast.h"

#include <QAbstractButton>
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

namespace zevra {

namespace {

// Alpha is ignored, and an invalid colour equals nothing, not even another invalid one.
bool same(const QColor& a, const QColor& b) {
    return a.isValid() && b.isValid() && a.rgb() == b.rgb();
}

// The screen value of black, the colour of glyph pixels repainted on a black background.
constexpr QRgb ScreenBlack = 0x000000;

void repaintBlackPixels(QAbstractButton* button, const QColor& color) {
    const QIcon icon = button->icon();
    QList<QSize> sizes = icon.availableSizes();
    // An icon can report no fixed sizes; drawing it at the button's icon size keeps the repainted
    // icon from ending up empty.
    if (sizes.isEmpty())
        sizes.append(button->iconSize());
    QIcon repainted;
    for (const QSize& size : sizes) {
        // This format gives one QRgb per pixel, which the cast below relies on, and does not
        // premultiply colour by alpha, so channels can be replaced without rescaling.
        QImage image = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                // Only exact black matches, and alpha is kept so that soft edges survive: with
                // white as the colour, 0x80000000 becomes 0x80FFFFFF, while 0xFF010101 stays as it
                // is.
                if (qAlpha(line[x]) != 0 && (line[x] & 0xFFFFFF) == ScreenBlack)
                    line[x] = qRgba(color.red(), color.green(), color.blue(), qAlpha(line[x]));
            }
        }
        repainted.addPixmap(QPixmap::fromImage(image));
    }
    button->setIcon(repainted);
}

// What collect read from one widget, held until apply runs. The QPointer turns null if the widget
// is destroyed in between, and apply then skips the entry.
struct Visit {
    QPointer<QWidget> Widget;
    QColor Background;
    QColor Text;
    bool SwitchToBlackMode = false;
    bool RepaintGlyph = false;
};

// Appends a widget before its children, so apply handles parents first. The exempt flag holds back
// only the black-background steps; colours are recorded for exempt widgets as well.
void collect(QWidget* widget, bool exempt, const ColorScheme& scheme, std::vector<Visit>& visits) {
    const QPalette& palette = widget->palette();
    Visit visit{widget, palette.color(QPalette::Active, widget->backgroundRole()),
                palette.color(QPalette::Active, widget->foregroundRole())};
    bool childrenExempt = exempt;
    if (scheme.BlackBackground && !exempt) {
        // Tested before the button case, so a button that offers the interface is switched and its
        // icon is left alone.
        if (dynamic_cast<IQXBlackColorModeCompatible*>(widget)) {
            visit.SwitchToBlackMode = true;
            childrenExempt = true;
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget);
                   button && !button->icon().isNull()) {
            visit.RepaintGlyph = true;
        }
    }
    visits.push_back(visit);
    for (QObject* child : widget->children()) {
        auto* childWidget = qobject_cast<QWidget*>(child);
        // Child dialogs and other top-level windows are not entered; each needs its own
        // ApplyHighContrastColors call.
        if (childWidget && !childWidget->isWindow())
            collect(childWidget, childrenExempt, scheme, visits);
    }
}

// The system colour of a role is already the scheme's; only colours given to a control are
// adapted.
QColor adapted(const QColor& color, QPalette::ColorRole role, const ColorScheme& scheme) {
    // Without this test a system colour could be mapped like a design colour: where the scheme's
    // text is white on black, a control's white text would match the white rule and turn black.
    if (same(color, scheme.Palette.color(QPalette::Active, role)))
        return color;
    return HighContrastColor(color, scheme);
}

void apply(const Visit& visit, const ColorScheme& scheme) {
    QWidget* widget = visit.Widget;
    if (!widget)
        return;
    const QPalette::ColorRole backgroundRole = widget->backgroundRole();
    const QPalette::ColorRole textRole = widget->foregroundRole();
    const QColor background = adapted(visit.Background, backgroundRole, scheme);
    QColor text;
    // Compares the mapped background, so a cream control, whose background has just become the
    // tool-tip background, takes this branch. Text that was cream or already in the tool-tip
    // background colour blends into it again; all other text gets the tool-tip text colour.
    if (same(background, scheme.ToolTipBase))
        text = same(visit.Text, scheme.ToolTipBase) || same(visit.Text, Cream) ? scheme.ToolTipBase
                                                                               : scheme.ToolTipText;
    else
        text = adapted(visit.Text, textRole, scheme);

    // Written only when changed, and in the active and inactive groups only: disabled controls
    // keep the grayed look of the scheme.
    QPalette palette = widget->palette();
    bool changed = false;
    // Setting even an equal colour would mark the role as the widget's own and stop it following
    // its parent's palette, so unchanged roles are skipped.
    const auto write = [&](QPalette::ColorRole role, const QColor& from, const QColor& to) {
        if (same(from, to))
            return;
        palette.setColor(QPalette::Active, role, to);
        palette.setColor(QPalette::Inactive, role, to);
        changed = true;
    };
    write(backgroundRole, visit.Background, background);
    write(textRole, visit.Text, text);
    if (changed)
        widget->setPalette(palette);

    if (visit.SwitchToBlackMode) {
        if (auto* compatible = dynamic_cast<IQXBlackColorModeCompatible*>(widget))
            compatible->SetBlackColorMode(true);
    }
    if (visit.RepaintGlyph) {
        if (auto* button = qobject_cast<QAbstractButton*>(widget))
            repaintBlackPixels(button, scheme.WindowText);
    }
}

} // namespace

ColorScheme ColorSchemeFromPalette(const QPalette& palette) {
    ColorScheme scheme;
    scheme.Palette = palette;
    scheme.WindowColor = palette.color(QPalette::Active, QPalette::Base);
    scheme.WindowText = palette.color(QPalette::Active, QPalette::Text);
    scheme.ToolTipText = palette.color(QPalette::Active, QPalette::ToolTipText);
    scheme.ToolTipBase = palette.color(QPalette::Active, QPalette::ToolTipBase);
    scheme.ButtonFace = palette.color(QPalette::Active, QPalette::Button);
    scheme.HighlightedText = palette.color(QPalette::Active, QPalette::HighlightedText);
    scheme.GrayText = palette.color(QPalette::Disabled, QPalette::Text);

    const QColor black(Qt::black);
    const QColor white(Qt::white);
    scheme.Normal = same(scheme.WindowColor, white) && same(scheme.WindowText, black) &&
                    same(scheme.ToolTipText, black) && !same(scheme.ToolTipBase, white);
    scheme.BlackBackground = same(scheme.ButtonFace, black) && same(scheme.WindowColor, black);
    scheme.WhiteBackground = same(scheme.ButtonFace, white) && same(scheme.WindowColor, white);
    // When grayed text looks like window text, dark red mapped to it could not be told from
    // ordinary text, hence the highlight colour in that case.
    scheme.DarkRedReplacement =
        same(scheme.GrayText, scheme.WindowText) ? scheme.HighlightedText : scheme.GrayText;
    return scheme;
}

const ColorScheme& DetectSystemColors() {
    // The first call fixes the result, so it has to come after the application's palette is in
    // place.
    static std::optional<ColorScheme> detected;
    if (!detected)
        detected = ColorSchemeFromPalette(QGuiApplication::palette());
    return *detected;
}

// Each rule returns at once, so results are not mapped again: with white text on a black window,
// black becomes white and white becomes black. Order matters too: if grayed text is itself black,
// the black rule wins over the middle gray one.
QColor HighContrastColor(const QColor& color, const ColorScheme& scheme) {
    if (scheme.Normal)
        return color;
    if (same(color, QColor(Qt::black)))
        return scheme.WindowText;
    if (same(color, Cream))
        return scheme.ToolTipBase;
    if (same(color, QColor(Qt::white)))
        return scheme.WindowColor;
    if (scheme.BlackBackground) {
        if (same(color, DarkRed))
            return scheme.DarkRedReplacement;
        if (same(color, PureBlue))
            return Aqua;
    }
    if (scheme.WhiteBackground && same(color, scheme.GrayText))
        return MiddleGray;
    return color;
}

QColor HighContrastColor(const QColor& color) {
    return HighContrastColor(color, DetectSystemColors());
}

void ApplyHighContrastColors(QWidget* window, bool flag, const ColorScheme& scheme) {
    Q_UNUSED(flag);
    // The normal scheme must stop here, because apply picks tool-tip text colours without looking
    // at scheme.Normal.
    if (!window || scheme.Normal)
        return;
    std::vector<Visit> visits;
    collect(window, false, scheme, visits);
    for (const Visit& visit : visits)
        apply(visit, scheme);
}

void ApplyHighContrastColors(QWidget* window, bool flag) {
    ApplyHighContrastColors(window, flag, DetectSystemColors());
}

} // namespace zevra
