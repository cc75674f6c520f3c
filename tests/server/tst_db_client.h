#pragma once

// A connection's view of the data procedures without the socket: a session, the store and the
// dispatcher with its access rules, as one connection thread of the server has them.

#include "Database.h"
#include "Dispatcher.h"
#include "ServerConfig.h"

#include "common/cipher/Scramble.h"

#include <QStringList>
#include <QTemporaryDir>

#include <memory>

namespace zevra::server::testing {

inline RpcParam Lit(const QString& value) {
    return RpcParam{ParamKind::Literal, value, {}};
}

// A list parameter with the subscripts "1", "2", ... in order.
inline RpcParam ListOf(const QStringList& values) {
    RpcParam p{ParamKind::List, QString(), {}};
    for (qsizetype i = 0; i < values.size(); ++i)
        p.entries.append({QString::number(i + 1), values.at(i)});
    return p;
}

inline QString ErrorMark() {
    return QString(QChar(24));
}

struct Client {
    Client(Database& database, const ServerConfig& configuration, const Dispatcher& table)
        : db(database), config(configuration), dispatcher(table) {
        session.clientAddress = QStringLiteral("127.0.0.1");
    }

    RpcReply Call(const QString& name, const QList<RpcParam>& params = {}) {
        RpcRequest request;
        request.name = name;
        request.version = QStringLiteral("0");
        request.params = params;
        CallContext context{session, db, config};
        return dispatcher.Dispatch(request, context);
    }
    QStringList Lines(const QString& name, const QList<RpcParam>& params = {}) {
        const RpcReply reply = Call(name, params);
        return reply.data.isEmpty() ? QStringList() : reply.data.split(QStringLiteral("\r\n"));
    }
    QStringList SignOn(const QString& access, const QString& verify) {
        return Lines(QStringLiteral("JMS AV CODE"), {Lit(ScrambleText(access + u';' + verify))});
    }
    // Signs on with the codes and creates the tool's context; false when either fails.
    bool SignOnInContext(const QString& access, const QString& verify) {
        const QStringList lines = SignOn(access, verify);
        if (lines.value(0).toLongLong() <= 0)
            return false;
        return Lines(QStringLiteral("ZPQ CREATE CONTEXT"),
                     {Lit(ScrambleText(QStringLiteral("QX KOLT GUI CHART")))})
                   .value(0) == u"1";
    }

    Database& db;
    const ServerConfig& config;
    const Dispatcher& dispatcher;
    Session session;
};

// A store in a temporary folder with the data procedures registered.
struct Store {
    explicit Store(bool demo = true) {
        config.databasePath = dir.filePath(QStringLiteral("test.db"));
        config.lockoutAttempts = 5;
        config.lockoutSeconds = 300;
        RegisterDataHandlers(dispatcher);
        db = OpenDatabase(config);
        if (demo)
            FillDemoData(*db);
    }
    Client NewClient() { return Client(*db, config, dispatcher); }
    std::unique_ptr<Database> OpenAnother() const { return OpenDatabase(config); }

    QTemporaryDir dir;
    ServerConfig config;
    Dispatcher dispatcher;
    std::unique_ptr<Database> db;
};

// The person number of the person (provider or user) named `name`, 0 when there is none.
inline qint64 PersonNamed(Database& db, const QString& name) {
    Query q = db.Prepare("SELECT ien FROM person WHERE name = ?1");
    q.Bind(1, name);
    return q.Step() ? q.Int(0) : 0;
}

} // namespace zevra::server::testing
