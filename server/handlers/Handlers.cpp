/*
 * Connects the four procedure groups to one dispatcher and gives the handlers shared helpers for
 * reading entry numbers and for cleaning text before it is echoed in a reply.
 */
#include "Handlers.h"

#include "../Database.h"

namespace zevra::server {

void RegisterDataHandlers(Dispatcher& dispatcher) {
    RegisterSignOnHandlers(dispatcher);
    RegisterPersonHandlers(dispatcher);
    RegisterOrderHandlers(dispatcher);
    RegisterDateHandlers(dispatcher);
}

QString BuiltInIntroText() {
    return QStringLiteral("This is the Zevra demonstration server.\r\n"
                          "It holds made-up providers, patients and orders only: no real person is in it.\r\n"
                          "Sign on with one of the demo users described in the project's README.\r\n"
                          "More about Zevra: https://zevra.example.org/demo");
}

QString ReplySafe(QStringView text, int maxLength) {
    QString safe = text.left(maxLength).toString();
    for (QChar& c : safe)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u'?';
    return safe;
}

bool ParseIen(QStringView text, qint64* value) {
    // Eighteen digits at most keep the result below 10^18, inside the range of qint64, so the loop
    // needs no overflow check. Refusing a leading zero excludes 0 itself and second spellings such
    // as 007.
    if (text.isEmpty() || text.size() > 18 || text.at(0) == u'0')
        return false;
    qint64 result = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
        result = result * 10 + (c.unicode() - u'0');
    }
    *value = result;
    return true;
}

} // namespace zevra::server
