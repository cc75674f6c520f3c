#pragma once

// The groups of data procedures; RegisterDataHandlers (Database.h) registers them all.

#include "../Dispatcher.h"

#include <QString>

namespace zevra::server {

// The option that opens the application context of the tool.
inline constexpr char16_t ToolOption[] = u"QX KOLT GUI CHART";

// Order status codes of the store. The first three qualify for listing and transfer.
enum OrderStatus : int {
    StatusActive = 1,
    StatusPending = 2,
    StatusHold = 3,
    StatusDiscontinued = 4,
    StatusComplete = 5,
    StatusExpired = 6,
    StatusCancelled = 7,
};

// Lines of a provider page of "QXWU NEWPERS" (a page may be longer to finish a run of equal names,
// which the next page could not reach from the start text alone).
inline constexpr int ProviderPageSize = 44;

// Sign-on, user, division, verify code, token, handle and context procedures.
void RegisterSignOnHandlers(Dispatcher& dispatcher);
// "QXWU NEWPERS".
void RegisterPersonHandlers(Dispatcher& dispatcher);
// "QXQ3 EN", "QXQ3 XFER".
void RegisterOrderHandlers(Dispatcher& dispatcher);
// "QXWU DT".
void RegisterDateHandlers(Dispatcher& dispatcher);

// The notice "JMS INTRO MSG" answers when the server was given none.
QString BuiltInIntroText();

// Control characters of outside text become "?" and it is cut to `maxLength`, so an echoed
// piece cannot break the lines of a reply.
QString ReplySafe(QStringView text, int maxLength);

// Whether `text` is a decimal entry number 1 to 999999999999999999, without sign or blanks.
bool ParseIen(QStringView text, qint64* value);

} // namespace zevra::server
