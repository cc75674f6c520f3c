#include "app/ProviderEngine.h"

#include "app/ActivityJournal.h"
#include "app/OrderPatients.h"
#include "broker/TCallport.h"
#include "common/Pieces.h"
#include "common/VTDateTime.h"
#include "net/QXNet.h"
#include "platform/Exceptions.h"

#include <QDateTime>
#include <QHash>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace zevra {

namespace {

const QString LineBreak = u"\r\n"_s;

// A line and CR LF at the log's end; the room grows as the text does (given back once a whole
// answer is in).
void AppendLogLine(QString& log, QStringView line) {
    log.append(line);
    log.append(LineBreak);
}

// Every line followed by CR LF, the way the log keeps server lines and requests, appended in
// place: a list of 100,000 lines is not built a second time as one text first.
void AppendLines(QString& log, const QStringList& lines) {
    // Room for all of them at once: growing by doubling could leave the log's buffer nearly
    // twice the size of its text, and a million lines make that a lot.
    qsizetype size = log.size();
    for (const QString& line : lines)
        size += line.size() + LineBreak.size();
    log.reserve(size);
    for (const QString& line : lines)
        AppendLogLine(log, line);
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

tOrderEngine::~tOrderEngine() = default;

void tOrderEngine::SetJournal(std::unique_ptr<tActivityJournal> journal) {
    FJournal = std::move(journal);
}

void tOrderEngine::setDateStart(QDate aDate) {
    if (aDate == fDateStart) {
        return;
    }
    fDateStart = aDate;
    DatesChanged();
}

void tOrderEngine::setDateStop(QDate aDate) {
    if (aDate == fDateStop) {
        return;
    }
    fDateStop = aDate;
    DatesChanged();
}

void tOrderEngine::DatesChanged() {
    clearOrdersAndLog();
    if (FJournal)
        FJournal->Append(u"Order dates changed to %1 - %2; the Activity Log page was emptied"_s.arg(
            fDateStart.toString(Qt::ISODate), fDateStop.toString(Qt::ISODate)));
}

void tOrderEngine::clearOrdersAndLog() {
    // Assigned, not cleared: a cleared list keeps its room, the size of the largest list yet.
    fOrders = tOrderRecords();
    FOrderPatients = tOrderPatients();
    FActivityLog.clear();
}

void tOrderEngine::AddActivity(const QString& s, bool ShowDivider) {
    if (ShowDivider) {
        FActivityLog += LineBreak + QString(14, u'=') + LineBreak;
    }
    FActivityLog += s + LineBreak;
    if (FJournal)
        FJournal->Append(s);
}

void tOrderEngine::AddActivityLines(const QStringList& lines) {
    AddServerLines(lines);
    FActivityLog += LineBreak;
}

void tOrderEngine::AddServerLines(const QStringList& lines) {
    AppendLines(FActivityLog, lines);
    if (FJournal)
        FJournal->AppendLines(lines);
}

void tOrderEngine::RequireConnection() {
    const TCallport* broker = SharedBroker();
    if (!broker || !broker->Connected())
        throw tConnectionLost();
}

bool tOrderEngine::getProviderOrdersFromServer() {
    AddActivity(u"Calling server to get list of qualifying orders"_s, true);
    // The old orders are let go of once the new ones start to come, while the server is still
    // sending.
    tOrderRecords oldOrders = std::exchange(fOrders, tOrderRecords());
    tOrderPatients oldPatients = std::exchange(FOrderPatients, tOrderPatients());
    FFetchError.clear();
    // Until the whole answer has come, its lines are in the log only for the time being: a
    // failed fetch leaves the log, the journal and the orders as an answer never sent would.
    const qsizetype logMark = FActivityLog.size();
    bool arrivalSaid = false;
    // Each line is made into its order as it arrives, so the work is done while the rest of the
    // answer is on its way rather than after it, and the lines are never all held at once. The
    // patients are tallied alongside, for the left side to take whole.
    const auto takeLine = [&](const QString& line) {
        if (!arrivalSaid) {
            arrivalSaid = true;
            // A fetch most often lists about what the one before did (a refresh after an apply,
            // another date range): room for as many is made at once rather than by growing.
            const qsizetype orders = oldOrders.size();
            const qsizetype patients = oldPatients.Patients().size();
            oldOrders = tOrderRecords();
            oldPatients = tOrderPatients();
            // Whoever shows the old orders lets go of them before the new ones take their room.
            if (OnOrdersArriving)
                OnOrdersArriving();
            fOrders.reserve(orders);
            FOrderPatients.Reserve(patients);
        }
        AppendLogLine(FActivityLog, line);
        const auto [name, ien, orderIEN] = PiecesOf<3>(line, u'^');
        // A patient of many orders shares one copy of the patient's texts.
        fOrders.append({FOrderPatients.Add(name, ien), orderIEN.toString()});
    };
    bool fetched = false;
    const auto unlessFetched = qScopeGuard([&] {
        if (fetched)
            return;
        fOrders = tOrderRecords();
        FOrderPatients = tOrderPatients();
        FActivityLog.truncate(logMark);
    });
    try {
        const double start = DayNumber(fDateStart);
        const double stop = DayNumber(fDateStop);
        CallRemoteLines(u"QXQ3 EN"_s, {fCurrentProvider.IEN, start, stop}, takeLine);
        RequireConnection();
    } catch (const tConnectionLost&) {
        throw;
    } catch (const std::exception& e) {
        FFetchError = ExceptionMessage(e);
        return false;
    } catch (...) {
        FFetchError = u"An unknown error ended the call."_s;
        return false;
    }
    fetched = true;
    oldOrders = tOrderRecords();
    oldPatients = tOrderPatients();
    if (!arrivalSaid && OnOrdersArriving)
        OnOrdersArriving();
    // The log grew by doubling while the lines came: the room past its text is given back.
    FActivityLog.squeeze();
    // The journal's entry is the answer's lines as the log now holds them, converted a batch
    // at a time rather than gathered beside the log while they came.
    if (FJournal)
        FJournal->Append(QStringView(FActivityLog).sliced(logMark));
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
    return transferOrders(newAssignments).failed;
}

tTransferOutcome tOrderEngine::transferOrders(const tReassignOrderRecords& newAssignments) {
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
        // The requests are on the disk before they are sent: a killed program leaves them behind.
        if (FJournal)
            FJournal->Sync();
        try {
            CallRemoteCopy(&results, u"QXQ3 XFER"_s, {requests});
            RequireConnection();
        } catch (const tConnectionLost&) {
            // The program ends next: the record of this must be on the disk before it does.
            AddActivity(LostTransferText(), true);
            if (FJournal)
                FJournal->Sync();
            throw;
        }
        // The request lines are in the log now; they go before the results come in beside them.
        requests = QStringList();
        AddActivity(u"QXQ3 XFER results"_s, true);
        AddActivityLines(results);
        if (FJournal)
            FJournal->Sync();
    }
    tTransferOutcome outcome = CountOutcome(newAssignments, results);
    outcome.results = std::move(results);
    return outcome;
}

QString tOrderEngine::LostTransferText() {
    return u"The connection to the server was lost during the transfer: whether these orders moved is not known."_s +
           LineBreak + u"Fetch the list of qualifying orders again to see what moved."_s;
}

tTransferOutcome tOrderEngine::CountOutcome(const tReassignOrderRecords& requests,
                                            const QStringList& results) const {
    // Result line i answers request i; a request past the last line was not answered.
    QHash<QString, QString> patientOf;
    patientOf.reserve(fOrders.size());
    for (const tOrderRecord& order : fOrders)
        patientOf.insert(order.OrderIEN, order.Patient.IEN);
    tTransferOutcome outcome;
    outcome.requested = static_cast<int>(requests.size());
    QSet<QString> patients;
    const qsizetype answered = qMin(results.size(), requests.size());
    for (qsizetype i = 0; i < answered; ++i) {
        if (PieceViewOf(results.at(i), u'^', 2) == u"0")
            continue;
        ++outcome.moved;
        patients.insert(patientOf.value(requests.at(i).orderIEN, requests.at(i).orderIEN));
    }
    // Lines beyond the requests answer nothing; their "0"s still count as reported failures.
    int extraFailures = 0;
    for (qsizetype i = answered; i < results.size(); ++i) {
        if (PieceViewOf(results.at(i), u'^', 2) == u"0")
            ++extraFailures;
    }
    outcome.failed = outcome.requested - outcome.moved + extraFailures;
    outcome.movedPatients = static_cast<int>(patients.size());
    return outcome;
}

} // namespace zevra
