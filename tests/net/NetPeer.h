#pragma once

// Test helpers of the call layer's integration tests: a loopback peer that serves whole client
// messages with scripted replies (on the peer's own thread, since a call blocks the test thread)
// and records each message read back into procedure name and parameters, and a scripted user
// interface that also answers the server selection.

#include "fixtures/ScriptedPeer.h"
#include "fixtures/ScriptedUserInterface.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace zevra::testing {

// One client message as the peer read it.
struct PeerMessage {
    QByteArray raw;
    bool command = false; // the connect or the close command
    QByteArray name;      // procedure or command name
    // One entry per parameter: kind character ('0' literal, '1' reference, '2' list ...) and
    // the value, or for a list its entries as "(subscript)=value" joined by '|'.
    QList<QPair<char, QByteArray>> params;
};

inline PeerMessage ParsePeerMessage(const QByteArray& m) {
    PeerMessage r;
    r.raw = m;
    qsizetype pos = 10;
    if (m.size() <= pos)
        return r;
    if (m.startsWith("[ZPQ]10304")) {
        r.command = true;
        const int n = static_cast<uchar>(m.at(pos));
        r.name = m.mid(pos + 1, n);
        return r;
    }
    const auto digits3 = [&](qsizetype at) { return m.mid(at, 3).toInt(); };
    int n = static_cast<uchar>(m.at(pos)); // version
    pos += 1 + n;
    n = static_cast<uchar>(m.at(pos));
    r.name = m.mid(pos + 1, n);
    pos += 1 + n;
    if (pos >= m.size() || m.at(pos) != '5')
        return r;
    ++pos;
    while (pos < m.size() && m.at(pos) != '\x04') {
        const char kind = m.at(pos++);
        if (kind == '4') { // "4f": no parameters
            ++pos;
            continue;
        }
        if (kind == '2' || kind == '3') {
            QByteArrayList entries;
            for (;;) {
                const int sub = digits3(pos);
                const QByteArray subscript = m.mid(pos + 3, sub);
                pos += 3 + sub;
                const int val = digits3(pos);
                const QByteArray value = m.mid(pos + 3, val);
                pos += 3 + val;
                entries << "(" + subscript + ")=" + value;
                if (pos >= m.size() || m.at(pos++) == 'f')
                    break;
            }
            r.params.append({kind, entries.join('|')});
        } else {
            const int len = digits3(pos);
            r.params.append({kind, m.mid(pos + 3, len)});
            pos += 3 + len + 1; // the value and "f"
        }
    }
    return r;
}

// A server on a ScriptedPeer: the connect command is accepted, "#BYE#" answered, and each
// procedure gets its queued replies first, then its default reply. A procedure marked lost is
// not answered: the connection is reset instead (RST), as a server that went away.
class NetPeer {
public:
    explicit NetPeer(int connections = 1) {
        SetDefault("ZPQ CREATE CONTEXT", ScriptedPeer::Reply("1"));
        SetDefault("ZPQ IM HERE", ScriptedPeer::Reply("1"));
        for (int i = 0; i < connections; ++i)
            Peer.Accept().Serve([this](const QByteArray& m) { return Answer(m); }).Reset();
        Peer.Start();
    }

    void SetDefault(const QByteArray& name, const QByteArray& reply) {
        std::lock_guard lock(FMutex);
        FDefault[name] = reply;
    }
    void Queue(const QByteArray& name, const QByteArray& reply) {
        std::lock_guard lock(FMutex);
        FQueued[name].push_back(reply);
    }
    void LoseConnectionOn(const QByteArray& name) {
        std::lock_guard lock(FMutex);
        FLost = name;
    }
    QList<PeerMessage> Messages() const {
        std::lock_guard lock(FMutex);
        return FMessages;
    }
    QList<QByteArray> Names() const {
        QList<QByteArray> names;
        for (const PeerMessage& m : Messages())
            names << m.name;
        return names;
    }
    QList<PeerMessage> Of(const QByteArray& name) const {
        QList<PeerMessage> found;
        for (const PeerMessage& m : Messages())
            if (m.name == name)
                found << m;
        return found;
    }

private:
    std::optional<QByteArray> Answer(const QByteArray& raw) {
        const PeerMessage m = ParsePeerMessage(raw);
        std::lock_guard lock(FMutex);
        FMessages << m;
        if (m.command)
            return m.name == "TCPConnect" ? ScriptedPeer::Reply("accept") : ScriptedPeer::Reply("#BYE#");
        if (!FLost.isEmpty() && m.name == FLost)
            return std::nullopt;
        if (auto q = FQueued.find(m.name); q != FQueued.end() && !q->second.empty()) {
            QByteArray reply = q->second.front();
            q->second.pop_front();
            return reply;
        }
        if (auto d = FDefault.find(m.name); d != FDefault.end())
            return d->second;
        return ScriptedPeer::Reply(QByteArray(QByteArray("\x18no such procedure ") + m.name));
    }

    mutable std::mutex FMutex;
    QList<PeerMessage> FMessages;
    std::map<QByteArray, std::deque<QByteArray>> FQueued;
    std::map<QByteArray, QByteArray> FDefault;
    QByteArray FLost;

public:
    // Declared last so that it is destroyed first: its destructor joins the peer thread, whose
    // callback reads the members above.
    ScriptedPeer Peer;
};

// The scripted user interface with the server selection: each question is recorded with the
// server and port it came with, and answered OK with `ChosenServer`/`ChosenPort` unless
// `SelectServerCancels`.
class NetUserInterface : public ScriptedUserInterface {
public:
    bool SelectServer(QString& server, QString& port) override {
        SelectServerQuestions << QPair<QString, QString>(server, port);
        Events << QStringLiteral("select-server");
        if (SelectServerCancels)
            return false;
        server = ChosenServer;
        port = ChosenPort;
        return true;
    }

    bool SelectServerCancels = false;
    QString ChosenServer;
    QString ChosenPort;
    QList<QPair<QString, QString>> SelectServerQuestions;
};

} // namespace zevra::testing
