#pragma once

// A loopback server for the sign-on tests, on the scripted peer: it accepts the handshake,
// answers "#BYE#", and serves each remote procedure its queued replies first, then its
// default reply (an empty result when it has none). Every client message is decoded by the
// message layout of the wire (literal, reference, list, global, empty and stream parameters)
// and recorded, so tests check each call by procedure name and parameters.

#include "broker/TCallport.h"
#include "common/cipher/Scramble.h"
#include "fixtures/ScriptedPeer.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <deque>
#include <map>
#include <mutex>
#include <optional>

namespace zevra::testing {

struct WireParam {
    char Kind = '0'; // '0' literal, '1' reference, '2' list, '3' global, '4' empty, '5' stream
    QByteArray Value;
    QList<QPair<QByteArray, QByteArray>> Entries; // list and global kinds, in order
};

struct WireMessage {
    QByteArray Raw;
    bool Command = false; // connect or close command
    QByteArray Version;
    QByteArray Name;
    QList<WireParam> Params;
    bool Malformed = false;

    QString Literal(int index) const {
        return index < Params.size() ? QString::fromLatin1(Params.at(index).Value) : QString();
    }
    // A scrambled literal read back.
    QString Unscrambled(int index) const { return UnscrambleText(Literal(index)); }
};

inline WireMessage ParseWireMessage(const QByteArray& m) {
    WireMessage r;
    r.Raw = m;
    auto digits = [&](qsizetype pos) {
        bool ok = false;
        const int n = m.mid(pos, 3).toInt(&ok);
        if (!ok)
            r.Malformed = true;
        return n;
    };
    qsizetype pos = 10;
    if (m.size() < 11) {
        r.Malformed = true;
        return r;
    }
    if (m.startsWith("[ZPQ]10304")) {
        r.Command = true;
        const int n = static_cast<uchar>(m.at(pos));
        r.Name = m.mid(pos + 1, n);
        return r;
    }
    int n = static_cast<uchar>(m.at(pos));
    r.Version = m.mid(pos + 1, n);
    pos += 1 + n;
    n = static_cast<uchar>(m.at(pos));
    r.Name = m.mid(pos + 1, n);
    pos += 1 + n;
    if (pos >= m.size() || m.at(pos) != '5') {
        r.Malformed = true;
        return r;
    }
    ++pos;
    while (pos < m.size() && m.at(pos) != '\x04' && !r.Malformed) {
        WireParam p;
        p.Kind = m.at(pos++);
        if (p.Kind == '0' || p.Kind == '1' || p.Kind == '5') {
            const int len = digits(pos);
            p.Value = m.mid(pos + 3, len);
            pos += 3 + len + 1; // the value and "f"
        } else if (p.Kind == '2' || p.Kind == '3') {
            if (m.mid(pos, 4) == "000f") {
                pos += 4;
            } else {
                for (;;) {
                    const int sub = digits(pos);
                    const QByteArray subscript = m.mid(pos + 3, sub);
                    pos += 3 + sub;
                    const int val = digits(pos);
                    const QByteArray value = m.mid(pos + 3, val);
                    pos += 3 + val;
                    p.Entries << qMakePair(subscript, value);
                    if (pos >= m.size() || r.Malformed)
                        break;
                    if (m.at(pos++) == 'f')
                        break;
                }
            }
        } else if (p.Kind == '4') {
            ++pos; // "4f": also the marker of no parameters at all
            if (r.Params.isEmpty() && pos < m.size() && m.at(pos) == '\x04')
                break;
        } else {
            r.Malformed = true;
            break;
        }
        r.Params << p;
    }
    return r;
}

// Result lines as reply data: CR LF after each line.
inline QByteArray Lines(const QStringList& lines) {
    QByteArray data;
    for (const QString& line : lines)
        data += line.toLatin1() + "\r\n";
    return data;
}

inline QByteArray ReplyLines(const QStringList& lines) {
    return ScriptedPeer::Reply(Lines(lines));
}

class SignonServer {
public:
    explicit SignonServer(ScriptedPeer::Family family = ScriptedPeer::Family::IPv4, int connections = 1)
        : Peer(family) {
        SetDefault("ZPQ CREATE CONTEXT", ScriptedPeer::Reply("1"));
        SetDefault("ZPQ IM HERE", ScriptedPeer::Reply("1"));
        for (int i = 0; i < connections; ++i)
            Peer.Accept().Serve([this](const QByteArray& m) { return Answer(m); });
    }

    // Starts serving (after the replies are set up, since the first message may come at once).
    void Start() { Peer.Start(); }

    void SetDefault(const QByteArray& name, const QByteArray& reply) {
        std::lock_guard lock(FMutex);
        FDefault[name] = reply;
    }
    void SetDefaultLines(const QByteArray& name, const QStringList& lines) {
        SetDefault(name, ReplyLines(lines));
    }
    void Queue(const QByteArray& name, const QByteArray& reply) {
        std::lock_guard lock(FMutex);
        FQueued[name].push_back(reply);
    }
    void QueueLines(const QByteArray& name, const QStringList& lines) { Queue(name, ReplyLines(lines)); }

    QList<WireMessage> Messages() const {
        std::lock_guard lock(FMutex);
        return FMessages;
    }
    // The procedure names called, in order, without the connect and close commands and the
    // context creation every connect ends with.
    QStringList Calls() const {
        QStringList names;
        for (const WireMessage& m : Messages())
            if (!m.Command && m.Name != "ZPQ CREATE CONTEXT" && m.Name != "ZPQ IM HERE")
                names << QString::fromLatin1(m.Name);
        return names;
    }
    QList<WireMessage> Of(const QByteArray& name) const {
        QList<WireMessage> found;
        for (const WireMessage& m : Messages())
            if (m.Name == name)
                found << m;
        return found;
    }
    bool AnyMalformed() const {
        for (const WireMessage& m : Messages())
            if (m.Malformed)
                return true;
        return false;
    }

    // Aims the broker at this server.
    void Aim(TCallport& broker) const {
        broker.SetServer(Peer.Host());
        broker.SetListenerPort(Peer.Port());
    }

    ScriptedPeer Peer;

private:
    std::optional<QByteArray> Answer(const QByteArray& raw) {
        const WireMessage m = ParseWireMessage(raw);
        std::lock_guard lock(FMutex);
        FMessages << m;
        if (m.Command)
            return m.Name == "TCPConnect" ? ScriptedPeer::Reply("accept") : ScriptedPeer::Reply("#BYE#");
        if (auto q = FQueued.find(m.Name); q != FQueued.end() && !q->second.empty()) {
            QByteArray reply = q->second.front();
            q->second.pop_front();
            return reply;
        }
        if (auto d = FDefault.find(m.Name); d != FDefault.end())
            return d->second;
        return ScriptedPeer::Reply("");
    }

    mutable std::mutex FMutex;
    QList<WireMessage> FMessages;
    std::map<QByteArray, std::deque<QByteArray>> FQueued;
    std::map<QByteArray, QByteArray> FDefault;
};

} // namespace zevra::testing
