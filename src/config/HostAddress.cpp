#include "config/HostAddress.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QUrl>

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>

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

// One address as text: IPv4 dotted decimal, IPv6 in its compressed form with the zone of a
// scoped address after "%".
QString AddressText(const sockaddr* address) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        if (::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text) == nullptr)
            return QString();
        return QString::fromLatin1(text);
    }
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    if (::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text) == nullptr)
        return QString();
    QString result = QString::fromLatin1(text);
    if (v6->sin6_scope_id != 0) {
        char zone[IF_NAMESIZE] = {};
        result += u'%';
        result += ::if_indextoname(v6->sin6_scope_id, zone) != nullptr ? QString::fromLocal8Bit(zone)
                                                                       : QString::number(v6->sin6_scope_id);
    }
    return result;
}

// The resolver's answer for `server`: the first IPv4 address, else the first address of any
// kind, else "Unknown!". Blocks; any thread.
QString LookUp(const QString& server) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // An address written in a form the address rule lets through to here (a lower-case IPv6
    // text, say) is its own answer, in its usual form; anything else is a name, which goes to
    // the resolver in its ASCII form, as host names travel.
    const QByteArray literal = server.toLatin1();
    hints.ai_flags = AI_NUMERICHOST;
    if (literal.contains('\0') || ::getaddrinfo(literal.constData(), nullptr, &hints, &found) != 0) {
        found = nullptr;
        hints.ai_flags = 0;
        const QByteArray node = QUrl::toAce(server);
        if (node.isEmpty() || node.contains('\0') ||
            ::getaddrinfo(node.constData(), nullptr, &hints, &found) != 0)
            return QString::fromUtf16(UnknownHostText);
    }
    // The dialog shows the address the way it has always shown one: IPv4, dotted decimal. A host
    // with IPv6 addresses alone is still reachable, so it shows its first one.
    const addrinfo* first = nullptr;
    const addrinfo* firstV4 = nullptr;
    for (const addrinfo* ai = found; ai != nullptr && firstV4 == nullptr; ai = ai->ai_next) {
        if (ai->ai_family == AF_INET)
            firstV4 = ai;
        else if (ai->ai_family == AF_INET6 && first == nullptr)
            first = ai;
    }
    const addrinfo* chosen = firstV4 != nullptr ? firstV4 : first;
    QString answer = chosen != nullptr ? AddressText(chosen->ai_addr) : QString();
    ::freeaddrinfo(found);
    return answer.isEmpty() ? QString::fromUtf16(UnknownHostText) : answer;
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
        return LookUp(server);

    const WaitingMark mark;
    // The resolver blocks, so it runs on a thread of its own while this one goes on processing
    // events. The answer is shared with that thread: a frame left early (the application told to
    // quit) does not wait for it, and the thread ends and goes on its own when it comes.
    const auto answer = std::make_shared<QString>();
    QThread* lookup = QThread::create([answer, server] { *answer = LookUp(server); });
    QObject::connect(lookup, &QThread::finished, lookup, &QObject::deleteLater);
    bool answered = false;
    QEventLoop loop;
    QObject::connect(lookup, &QThread::finished, &loop, [&] {
        answered = true;
        loop.quit();
    });
    lookup->start();
    loop.exec();
    // The loop also ends when the application is told to quit; the answer is not waited for.
    if (!answered)
        return QString::fromUtf16(UnknownHostText);
    return *answer;
}

} // namespace zevra
