/*
 * Tests a name against a typed filter and words the count captions, from the arguments alone.
 */
#include "app/ListFilter.h"

#include "app/ApplyPreview.h"

namespace zevra {

bool NameMatchesFilter(const QString& name, const QString& filter) {
    const QString wanted = filter.trimmed();
    // Inner blanks still count: " van d " looks for "van d".
    return wanted.isEmpty() || name.contains(wanted, Qt::CaseInsensitive);
}

QString PatientsAndOrdersCaption(qint64 patients, qint64 orders) {
    return CountOf(patients, QStringLiteral("patient"), QStringLiteral("patients")) + QStringLiteral(", ") +
           CountOf(orders, QStringLiteral("order"), QStringLiteral("orders"));
}

} // namespace zevra
