/*
 * Stores the last chosen provider and date range as text under one registry key of the current
 * user, and reads them back. Provider and dates stand apart: either can be kept or dropped without
 * the other. The same tests run before writing and after reading, so stored text that fails them
 * comes back as nobody or as no dates.
 */
#include "app/RememberedChoice.h"

#include "common/Pieces.h"
#include "common/Registry.h"

namespace zevra {

namespace {

const QString ProviderValue = QStringLiteral("LastProvider");
const QString StartValue = QStringLiteral("LastDateStart");
const QString StopValue = QStringLiteral("LastDateStop");

// "0" is refused because clearPerson uses it for nobody. Only ASCII digits pass, so a sign or a
// space fails.
bool IsIEN(const QString& text) {
    if (text.isEmpty() || text.size() > 18 || text == QLatin1String("0"))
        return false;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

QDate DateOf(const QString& text) {
    return QDate::fromString(text, Qt::ISODate);
}

} // namespace

QString ReassignOrdersRegistryKey() {
    return QStringLiteral("Software\\Zevra\\ReassignOrders");
}

TRememberedChoice ReadRememberedChoice() {
    TRememberedChoice choice;
    clearPerson(choice.Provider);
    const QString key = ReassignOrdersRegistryKey();
    const QString provider = ReadRegistryText(RegistryRoot::CurrentUser, key, ProviderValue);
    const QString ien = PieceOf(provider, u'^', 1);
    // The name is everything after the first caret: "12^DOE^J" gives IEN 12 and name "DOE^J".
    const QString name = provider.section(u'^', 1).trimmed();
    if (IsIEN(ien) && !name.isEmpty())
        setPerson(choice.Provider, name, ien);
    const QDate start = DateOf(ReadRegistryText(RegistryRoot::CurrentUser, key, StartValue));
    const QDate stop = DateOf(ReadRegistryText(RegistryRoot::CurrentUser, key, StopValue));
    if (start.isValid() && stop.isValid() && start <= stop) {
        choice.Start = start;
        choice.Stop = stop;
    }
    return choice;
}

void RememberChoice(const tPersonRecord& provider, QDate start, QDate stop) {
    const QString key = ReassignOrdersRegistryKey();
    // A provider that fails the test leaves the one stored earlier in place.
    if (IsIEN(provider.IEN) && !provider.name.trimmed().isEmpty())
        WriteRegistryText(RegistryRoot::CurrentUser, key, ProviderValue,
                          provider.IEN + u'^' + provider.name.trimmed());
    if (start.isValid() && stop.isValid() && start <= stop) {
        WriteRegistryText(RegistryRoot::CurrentUser, key, StartValue, start.toString(Qt::ISODate));
        WriteRegistryText(RegistryRoot::CurrentUser, key, StopValue, stop.toString(Qt::ISODate));
    }
}

} // namespace zevra
