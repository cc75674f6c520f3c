/*
 * Finds a font for columns by measuring glyphs instead of believing what the font says of itself.
 * FixedPitchFont tries the system's fixed font, then the same font with a monospace hint, then a
 * list of families in order, and returns the first that HasEqualAdvances accepts.
 */
#include "common/ui/FixedPitchFont.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QStringList>

namespace zevra {

bool HasEqualAdvances(const QFont& font) {
    const QFontMetricsF metrics(font);
    const qreal narrow = metrics.horizontalAdvance(u'i');
    // A font that yields no width at all would have three equal advances of 0, so that case is
    // refused first. The comparison is fuzzy because advances are fractions.
    return narrow > 0 && qFuzzyCompare(narrow, metrics.horizontalAdvance(u'W')) &&
           qFuzzyCompare(narrow, metrics.horizontalAdvance(u'.'));
}

QFont FixedPitchFont() {
    const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (HasEqualAdvances(system))
        return system;

    QFont hinted = system;
    hinted.setStyleHint(QFont::Monospace, QFont::PreferMatch);
    hinted.setFixedPitch(true);
    if (HasEqualAdvances(hinted))
        return hinted;

    const QStringList installed = QFontDatabase::families();
    for (const char* family : {"DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono", "Noto Mono",
                               "Ubuntu Mono", "Source Code Pro", "Courier New", "Courier"}) {
        // Qt silently substitutes another face for a family that is not installed, and the
        // measurement would then be about that face.
        if (!installed.contains(QLatin1String(family), Qt::CaseInsensitive))
            continue;
        // Starting from the system font keeps its size; just the family is replaced.
        QFont candidate = system;
        candidate.setFamilies({QString::fromLatin1(family)});
        if (HasEqualAdvances(candidate))
            return candidate;
    }
    // No face advances alike: the hinted font is the nearest there is.
    return hinted;
}

} // namespace zevra
