#pragma once

// The current provider and order dates chosen last, kept in the current user's settings so the
// next start offers them again (Software\Zevra\ReassignOrders: "LastProvider" as IEN^name,
// "LastDateStart" and "LastDateStop" as yyyy-mm-dd). What cannot be read is simply not offered.

#include "app/ProviderEngine.h"

#include <QDate>
#include <QString>

namespace zevra {

struct TRememberedChoice {
    tPersonRecord Provider; // the empty person when none is kept
    QDate Start;            // both valid, Start not after Stop, or both invalid
    QDate Stop;

    bool HasProvider() const { return isValidPerson(Provider) && !Provider.IEN.isEmpty(); }
    bool HasDates() const { return Start.isValid() && Stop.isValid(); }
};

// "Software\Zevra\ReassignOrders".
QString ReassignOrdersRegistryKey();

TRememberedChoice ReadRememberedChoice();
// Keeps a provider that was chosen (an IEN of digits) and dates in order; nothing else.
void RememberChoice(const tPersonRecord& provider, QDate start, QDate stop);

} // namespace zevra
