#include "app/ProviderEngine.h"

#include "broker/TCallport.h"
#include "common/Pieces.h"
#include "common/VTDateTime.h"
#include "net/QXNet.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

namespace zevra {

namespace {

const QString LineBreak = u"\r\n"_s;

// Every line followed by CR LF, the way the log keeps server lines and requests, appended in
// place: a list of 100,000 lines is not built a second time as one text first.
void AppendLines(QString& log, const QStringList& lines) {
    for (const QString& line : lines) {
        log += line;
        log += LineBreak;
    }
}

double DayNumber(QDate day) {
    return ToVTDateTime(QDateTime(day, QTime(0, 0), Qt::LocalTime));
}

} // namespace

void clearPerson(tPersonRecord& person) {
    person.name.clear();
    person.IEN = u"0"_s;
}

void setPerson(tPersonRecord& person, const QString& name, const QString& IEN) {
    person.name = name;
    person.IEN = IEN;
}

bool isValidPerson(const tPersonRecord& person) {
    return person.IEN != u"0"_s;
}

const QStringList& getProviderListPage(const QString& startText, int direction) {
    CallRemote(u"QXWU NEWPERS"_s, {startText, qint32(direction), u"PROVIDER"_s});
    return SharedBroker()->Results();
}

tOrderEngine::tOrderEngine()
    : fDateStart(YearBefore(QDate::currentDate())), fDateStop(QDate::currentDate()) {}

void tOrderEngine::setDateStart(QDate aDate) {
    if (aDate == fDateStart) {
        return;
    }
    fDateStart = aDate;
    clearOrdersAndLog();
}

void tOrderEngine::setDateStop(QDate aDate) {
    if (aDate == fDateStop) {
        return;
    }
    fDateStop = aDate;
    clearOrdersAndLog();
}

void tOrderEngine::clearOrdersAndLog() {
    fOrders.clear();
    FActivityLog.clear();
}

void tOrderEngine::AddActivity(const QString& s, bool ShowDivider) {
    if (ShowDivider) {
        FActivityLog += LineBreak + QString(14, u'=') + LineBreak;
    }
    FActivityLog += s + LineBreak;
}

void tOrderEngine::AddActivityLines(const QStringList& lines) {
    AppendLines(FActivityLog, lines);
    FActivityLog += LineBreak;
}

bool tOrderEngine::getProviderOrdersFromServer() {
    AddActivity(u"Calling server to get list of qualifying orders"_s, true);
    fOrders.clear();
    try {
        const double start = DayNumber(fDateStart);
        const double stop = DayNumber(fDateStop);
        CallRemote(u"QXQ3 EN"_s, {fCurrentProvider.IEN, start, stop});
        TCallport* broker = SharedBroker();
        if (broker) {
            const QStringList& lines = broker->Results();
            AppendLines(FActivityLog, lines);
            fOrders.reserve(lines.size());
            for (const QString& line : lines) {
                tOrderRecord order;
                order.Patient.name = PieceOf(line, u'^', 1);
                order.Patient.IEN = PieceOf(line, u'^', 2);
                order.OrderIEN = PieceOf(line, u'^', 3);
                fOrders.append(order);
            }
        }
    } catch (...) {
        // The callers carry on with whatever was read; the log shows the header only.
        return false;
    }
    return true;
}

tOrderRecords tOrderEngine::ordersForPatient(const QString& aPatientIEN) const {
    tOrderRecords result;
    for (const tOrderRecord& order : fOrders) {
        if (order.Patient.IEN == aPatientIEN) {
            result.append(order);
        }
    }
    return result;
}

int tOrderEngine::reassignOrders(const tReassignOrderRecords& newAssignments) {
    AddActivity(u"Reassigning Orders..."_s, true);
    QStringList results;
    if (!newAssignments.isEmpty()) {
        QStringList requests;
        requests.reserve(newAssignments.size());
        for (const tReassignOrderRecord& request : newAssignments) {
            requests.append(u"%1^%2^%3^%4^%5"_s.arg(request.orderIEN, request.oldProviderIEN,
                                                    request.newProviderIEN, request.requesterIEN,
                                                    FloatParamText(DayNumber(request.effectiveDate))));
        }
        AddActivityLines(requests);
        CallRemoteCopy(&results, u"QXQ3 XFER"_s, {requests});
        // The request lines are in the log now; they go before the results come in beside them.
        requests = QStringList();
        AddActivity(u"QXQ3 XFER results"_s, true);
        AddActivityLines(results);
    }
    int notMoved = 0;
    for (const QString& line : std::as_const(results)) {
        if (PieceViewOf(line, u'^', 2) == u"0") {
            ++notMoved;
        }
    }
    return notMoved;
}

} // namespace zevra
