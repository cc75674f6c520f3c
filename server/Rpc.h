#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>

namespace zevra::server {

class Database; // the SQLite store; one per connection thread

// One parameter of a call as the client encoded it.
enum class ParamKind { Literal = 0, Reference = 1, List = 2, Global = 3, Empty = 4, Stream = 5 };

struct RpcParam {
    ParamKind kind = ParamKind::Literal;
    QString value;                              // literal, reference, stream
    QList<std::pair<QString, QString>> entries; // list, global: (subscript, value) in wire order
};

struct RpcRequest {
    QString name;
    QString version;
    QList<RpcParam> params;

    // The literal text of parameter `index`, or an empty text when absent.
    QString Literal(int index) const {
        return index >= 0 && index < params.size() ? params.at(index).value : QString();
    }
};

// Test faults of one connection, set by "ZZ FAULT" (only when the server runs with --faults).
// They act on the replies after the one that set them.
struct ConnectionFaults {
    QString procedure;     // the faults below act only on calls of this procedure; empty for all
    int u411Replies = 0;   // the next N calls are answered "U411" without being run
    int delayMs = 0;       // wait this long before every reply to a call; 0 for none
    QString failProcedure; // every call of this procedure is answered chr(24) + a text, not run
    // One-shot faults, for the next call.
    qint64 closeAfterBytes = -1; // send only this many bytes of the reply, then close; -1 for none
    bool errorPending = false;   // the call is answered chr(24) + errorText without being run
    QString errorText;
    int keepLines = -1; // the call runs, its reply keeps only its first N lines; -1 for all
    int endlessMs = -1; // the reply streams data without its end this long, then closes; -1 for none
};

// What the server knows about one connection. Written by the handlers, read by the dispatcher's
// access rules.
struct Session {
    QString clientAddress;
    QString clientName;
    qint64 duz = 0;             // the signed-on user's person number, 0 before sign-on
    bool signedOn = false;      // codes, token or handle accepted
    bool verifyExpired = false; // codes right but the verify code must change first ("JMS CVC")
    qint64 pendingDuz = 0;      // the user whose expired verify code is being changed
    int failedSignOns = 0;      // failed attempts on this connection
    QString context;            // the application context created, empty for none
    QString division;           // the division code chosen with "JMS DIVISION SET", empty for none
    QString unboundTokenId;     // identity of a valid token that named no account ("JMS IAM BIND USER")
    ConnectionFaults faults;    // written by "ZZ FAULT", read by the connection
};

// The reply to one message. `data` is the result text without the final chr(4).
struct RpcReply {
    QString security;    // non-empty only for a refusal the client shows as an error
    QString application; // "U411" when the message could not be read completely
    QString data;

    static RpcReply Lines(const QStringList& lines) { return {QString(), QString(), lines.join(u"\r\n")}; }
    static RpcReply Text(const QString& text) { return {QString(), QString(), text}; }
};

// Raised by a handler for a server error report: the client receives chr(24) + text.
class ServerError : public std::runtime_error {
public:
    explicit ServerError(QString text) : std::runtime_error(text.toStdString()), FText(std::move(text)) {}
    const QString& Text() const { return FText; }

private:
    QString FText;
};

struct ServerConfig;

// Everything a handler may use for one call.
struct CallContext {
    Session& session;
    Database& db;
    const ServerConfig& config;
};

// When a remote procedure may be called.
enum class Access {
    Open,          // before sign-on: the sign-on procedures and the keep-alive
    ExpiredVerify, // signed on, or codes right with an expired verify code ("JMS CVC")
    SignedOn,      // a signed-on user
    AppContext,    // a signed-on user inside the application context "QX KOLT GUI CHART"
};

using RpcHandler = std::function<RpcReply(const RpcRequest&, CallContext&)>;

} // namespace zevra::server
