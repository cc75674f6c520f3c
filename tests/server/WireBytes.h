#pragma once

// Exact client message bytes for the server tests, built here byte by byte (independent of the
// client's own encoder), and a reader of reply bytes.

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace zevra::testing::wire {

inline QByteArray LPack(const QByteArray& s) {
    return QByteArray::number(s.size()).rightJustified(3, '0') + s;
}
inline QByteArray SPack(const QByteArray& s) {
    return char(static_cast<unsigned char>(s.size())) + s;
}

inline QByteArray Literal(const QByteArray& value) {
    return '0' + LPack(value) + 'f';
}
inline QByteArray Reference(const QByteArray& value) {
    return '1' + LPack(value) + 'f';
}
inline QByteArray Stream(const QByteArray& value) {
    return '5' + LPack(value) + 'f';
}
inline QByteArray Empty() {
    return QByteArrayLiteral("4f");
}
inline QByteArray Entries(char kind, const QList<std::pair<QByteArray, QByteArray>>& entries) {
    QByteArray out(1, kind);
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (i > 0)
            out += 't';
        out += LPack(entries[i].first) + LPack(entries[i].second);
    }
    if (entries.isEmpty())
        out += "000";
    return out + 'f';
}
inline QByteArray List(const QList<std::pair<QByteArray, QByteArray>>& entries) {
    return Entries('2', entries);
}
inline QByteArray Global(const QList<std::pair<QByteArray, QByteArray>>& entries) {
    return Entries('3', entries);
}

// A remote procedure call: header, version, name, "5" + the parameter texts ("4f" for none), chr(4).
inline QByteArray Call(const QByteArray& name, const QList<QByteArray>& params = {},
                       const QByteArray& version = QByteArrayLiteral("0")) {
    QByteArray section = "5";
    for (const QByteArray& p : params)
        section += p;
    if (params.isEmpty())
        section += "4f";
    return "[ZPQ]11302" + SPack(version) + SPack(name) + section + '\x04';
}

// A call of `name` whose one list parameter of 999-byte entries makes it at least `bytes` long;
// without its last entry and end when `finished` is false (a message that never ends).
inline QByteArray LargeCall(const QByteArray& name, qsizetype bytes, bool finished = true) {
    QByteArray message = "[ZPQ]11302" + SPack("0") + SPack(name) + "52";
    const QByteArray entry = LPack("k") + LPack(QByteArray(999, 'v')) + 't';
    while (message.size() < bytes)
        message += entry;
    if (finished)
        message += LPack("k") + LPack("v") + "f\x04";
    return message;
}

inline QByteArray KeepAlive() {
    return Call("ZPQ IM HERE", {}, "1.106");
}

inline QByteArray Connect(const QByteArray& address = "127.0.0.1", const QByteArray& name = "test-client") {
    return "[ZPQ]10304" + SPack("TCPConnect") + '5' + Literal(address) + Literal("0") + Literal(name) +
           '\x04';
}

inline QByteArray Bye() {
    return "[ZPQ]10304" + SPack("#BYE#") + '\x04';
}

// Reply bytes: security length, security, application length, application, data, chr(4).
inline QByteArray Reply(const QByteArray& data, const QByteArray& security = {},
                        const QByteArray& application = {}) {
    return SPack(security) + SPack(application) + data + '\x04';
}

} // namespace zevra::testing::wire
