#pragma once

// Helpers of the end-to-end tests: the project's broker and sign-on against a zevra-server
// started by the test (tests/fixtures/ServerProcess.h), over loopback.

#include "broker/TCallport.h"
#include "broker/transport/BrokerError.h"
#include "common/VTDateTime.h"
#include "fixtures/ServerProcess.h"
#include "platform/Exceptions.h"
#include "signon/SignOn.h"

#include <QDate>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <memory>
#include <optional>

#include <poll.h>

namespace zevra::testing::e2e {

// The tool's application context.
inline QString AppContext() {
    return QStringLiteral("QX KOLT GUI CHART");
}

// The demo users of `--demo` (and of every `--generate` database).
struct DemoUser {
    QString access;
    QString verify;
    QString Codes() const { return access + u';' + verify; }
};
inline DemoUser Admin() {
    return {QStringLiteral("DEMO1ADMIN"), QStringLiteral("DEMO1ADMIN!")};
}
inline DemoUser Multi() {
    return {QStringLiteral("DEMO2MULTI"), QStringLiteral("DEMO2MULTI!")};
}
inline DemoUser Expired() {
    return {QStringLiteral("DEMO3EXPIRED"), QStringLiteral("DEMO3EXPIRED!")};
}
inline DemoUser NoContext() {
    return {QStringLiteral("DEMO4NOCTX"), QStringLiteral("DEMO4NOCTX!")};
}

// Points the broker at the running server.
inline void Aim(TCallport& broker, const ServerProcess& server) {
    broker.SetServer(server.Host());
    broker.SetListenerPort(server.Port());
}

// Connects (and so signs on); the broker error that left the connect, if any.
inline std::optional<EBrokerError> Connect(TCallport& broker) {
    try {
        broker.SetConnected(true);
    } catch (const EBrokerError& e) {
        return e;
    }
    return std::nullopt;
}

// The result lines of a call with literal parameters, or the broker error it raised.
struct CallOutcome {
    QStringList lines;
    std::optional<EBrokerError> error;
};
inline CallOutcome Call(TCallport& broker, const QString& procedure, const QStringList& literals = {}) {
    CallOutcome outcome;
    try {
        outcome.lines = CallWithLiterals(broker, procedure, literals);
    } catch (const EBrokerError& e) {
        outcome.error = e;
    }
    return outcome;
}

// The broker's text for a sign-on that was not completed, with the login's reason.
inline QString SignOnFailure(const QString& reason) {
    const QString message = MakeBrokerError(QString(), 20004).Message();
    return reason.isEmpty() ? message : message + u'\n' + reason;
}

// A date/time number as the client sends it: the shortest decimal text, no point for a day.
inline QString NumberText(VTDateTime value) {
    return QString::number(value, 'g', 15);
}
inline VTDateTime DayNumber(QDate date) {
    return ToVTDateTime(QDateTime(date, QTime(0, 0)));
}

// The "QXQ3 XFER" call: one list parameter with the request lines under "1", "2", ...
inline QStringList Transfer(TCallport& broker, const QStringList& requests) {
    broker.Param().Clear();
    broker.Param()[0].SetPType(TParamType::list);
    for (qsizetype i = 0; i < requests.size(); ++i)
        broker.Param()[0].Mult()[QString::number(i + 1)] = requests.at(i);
    broker.SetRemoteProcedure(QStringLiteral("QXQ3 XFER"));
    QStringList lines;
    broker.lstCall(lines);
    return lines;
}

// Waits until bytes are there to be read on `socket` (a late reply has come), at most
// `timeoutMs`; false when none came.
inline bool WaitReadable(int socket, int timeoutMs) {
    pollfd p{socket, POLLIN, 0};
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const int n = ::poll(&p, 1, int(deadline.remainingTime()));
        if (n > 0)
            return (p.revents & POLLIN) != 0;
        if (n == 0 || errno != EINTR)
            return false;
    }
}

// A broker signed on with `user`'s codes and inside the tool's context; null (with `why`) when
// either failed.
inline std::unique_ptr<TCallport> SignedOnInContext(const ServerProcess& server, const DemoUser& user,
                                                    QString* why = nullptr) {
    auto broker = std::make_unique<TCallport>();
    Aim(*broker, server);
    broker->SetAccessVerifyCodes(user.Codes());
    if (const std::optional<EBrokerError> error = Connect(*broker)) {
        if (why)
            *why = error->Message() + u'\n' + broker->CallportError();
        return nullptr;
    }
    if (!broker->CreateContext(AppContext())) {
        if (why)
            *why = QStringLiteral("no context: ") + broker->CallportError();
        return nullptr;
    }
    return broker;
}

} // namespace zevra::testing::e2e
