#include "config/HostAddress.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QObject>

namespace zevra {

namespace {

bool& lookupWaiting() {
    static bool waiting = false;
    return waiting;
}

// Marks the one lookup that may wait at a time, also when the wait ends by an exception.
class WaitingMark {
public:
    WaitingMark() { lookupWaiting() = true; }
    ~WaitingMark() { lookupWaiting() = false; }
    WaitingMark(const WaitingMark&) = delete;
    WaitingMark& operator=(const WaitingMark&) = delete;
};

QString addressOf(const QHostInfo& info) {
    if (info.error() != QHostInfo::NoError)
        return QString::fromUtf16(UnknownHostText);
    const QList<QHostAddress> addresses = info.addresses();
    // The dialog shows the address the way it has always shown one: IPv4, dotted decimal. A host
    // with IPv6 addresses alone is still reachable, so it shows its first one.
    for (const QHostAddress& address : addresses) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address.toString();
    }
    if (!addresses.isEmpty())
        return addresses.first().toString();
    return QString::fromUtf16(UnknownHostText);
}

} // namespace

bool IsAddressText(const QString& text) {
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        const bool allowed = u == u'.' || u == u':' || (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'F');
        if (!allowed)
            return false;
    }
    return true;
}

bool HostLookupRunning() {
    return lookupWaiting();
}

QString ResolveHostAddress(const QString& server) {
    // The empty name is tested before the address rule, which would let it through as its own
    // (empty) address and leave the panel blank.
    if (server.isEmpty())
        return QString::fromUtf16(NoNameToResolveText);
    if (IsAddressText(server))
        return server;
    if (lookupWaiting())
        return QString::fromUtf16(CallInProgressText);

    if (!QCoreApplication::instance())
        return addressOf(QHostInfo::fromName(server));

    const WaitingMark mark;
    QHostInfo answer;
    bool answered = false;
    QEventLoop loop;
    {
        // The context object ends the answer's delivery to this frame when the frame is left.
        QObject context;
        const int id = QHostInfo::lookupHost(server, &context, [&](const QHostInfo& info) {
            answer = info;
            answered = true;
            loop.quit();
        });
        if (!answered)
            loop.exec();
        // The loop also ends when the application is told to quit; the answer is not waited for.
        if (!answered)
            QHostInfo::abortHostLookup(id);
    }
    if (!answered)
        return QString::fromUtf16(UnknownHostText);
    return addressOf(answer);
}

} // namespace zevra
