#pragma once

// What the call log shows of the calls the program made: the parameter lines of each logged call
// of one remote procedure ("literal<TAB>7", "list<TAB>", "<TAB>(1)=X"), oldest first.

#include "net/CallLog.h"
#include "net/QXNet.h"

#include <QList>
#include <QStringList>

namespace zevra::testing::app {

inline QList<QStringList> LoggedParams(const QString& procedure) {
    QList<QStringList> calls;
    for (const CallLogEntry& logged : CallLog()) {
        const QStringList entry = logged.Lines();
        if (entry.isEmpty() || entry.first() != procedure)
            continue;
        QStringList params;
        // The parameters run from their rule to the blank line before the results.
        for (qsizetype i = entry.indexOf(CallLogParamsRule()) + 1; i > 0 && i < entry.size(); ++i) {
            if (entry.at(i) == u" ")
                break;
            params << entry.at(i);
        }
        calls << params;
    }
    return calls;
}

} // namespace zevra::testing::app
