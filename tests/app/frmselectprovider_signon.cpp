// The sign-on of the provider dialog's tests, in a file of its own: the broker's header and the
// list controls' header cannot meet in one translation unit (both declare TNotifyEvent).

#include "broker/TCallport.h"
#include "net/ConnectionBootstrap.h"
#include "net/QXNet.h"
#include "platform/Exceptions.h"
#include "signon/SignOn.h"

#include <QString>

namespace zevra::testing {

// Signs the shared broker on with the administrator's codes (no window) and opens the
// application context; false with the reason in `error` when that fails.
bool SignOnSharedBroker(const QString& host, quint16 port, const QString& context, QString& error) {
    InstallSignOn();
    EnsureSharedBroker().SetAccessVerifyCodes(QStringLiteral("DEMO1ADMIN;DEMO1ADMIN!"));
    try {
        ConnectBroker(host, port, false);
    } catch (const EZevraError& e) {
        error = e.Message();
        return false;
    }
    if (!OpenAppContext(context)) {
        error = QStringLiteral("the application context was refused");
        return false;
    }
    return true;
}

} // namespace zevra::testing
