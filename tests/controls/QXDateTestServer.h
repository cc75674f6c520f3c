#pragma once

// A stand-in for the server's "QXWU DT" behind the date box's call seam: answers from a table
// of typed texts, "NOW" from a settable clock, and records every call's parameters.

#include "controls/QXDateServer.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace zevra::testing {

class QXDateTestServer {
public:
    QXDateTestServer() {
        SetServerDateCall([this](const QStringList& params) -> std::optional<QString> {
            Calls.append(params);
            if (!Connected) {
                return std::nullopt;
            }
            if (params.size() == 1 && params.first() == QStringLiteral("NOW")) {
                return NowAnswer;
            }
            return Answers.value(params.value(0), QStringLiteral("-1"));
        });
    }
    ~QXDateTestServer() { SetServerDateCall({}); }
    QXDateTestServer(const QXDateTestServer&) = delete;
    QXDateTestServer& operator=(const QXDateTestServer&) = delete;

    bool Connected = true;
    QHash<QString, QString> Answers; // typed text -> first answer line; others answer -1
    QString NowAnswer;               // the answer to "NOW"
    QList<QStringList> Calls;
};

} // namespace zevra::testing
