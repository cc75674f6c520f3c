#pragma once

// The state of one reassignment session and the only place that talks to the server about
// orders: the current provider, the order date range, the qualifying orders last fetched and
// the activity log. Also the provider look-up the provider dialog pages through, and the small
// person-record functions.

#include "app/OrderPatients.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <QVector>

#include <exception>
#include <functional>
#include <memory>

namespace zevra {

// One request to move one order to another provider.
struct tReassignOrderRecord {
    QDate effectiveDate;
    QString requesterIEN;
    QString orderIEN;
    QString oldProviderIEN;
    QString newProviderIEN;
    QString ErrorMessage; // kept for the record layout; nothing fills it
};
using tReassignOrderRecords = QVector<tReassignOrderRecord>;

void clearPerson(tPersonRecord& person);
void setPerson(tPersonRecord& person, const QString& name, const QString& IEN);
bool isValidPerson(const tPersonRecord& person);

// One page of providers for a long list ("QXWU NEWPERS" start text, direction, "PROVIDER").
// The lines are the shared broker's result list itself: valid only until the next remote call,
// so the caller copies them at once.
const QStringList& getProviderListPage(const QString& startText, int direction);

class tActivityJournal;

// Raised by the engine when its call found no connection: lost during the call (the call layer
// has told the person already and asked the program to end) or already gone before it (after
// such a loss, nothing was sent). Nothing that follows the call may run, and nothing may claim
// it succeeded.
class tConnectionLost : public std::exception {
public:
    const char* what() const noexcept override { return "the connection to the server was lost"; }
};

// What one transfer came to. A request the server gave no result line for counts as failed.
struct tTransferOutcome {
    int requested = 0;
    int moved = 0;
    int failed = 0;
    int movedPatients = 0; // distinct patients of the moved orders
    // The server's result line for each request, in order (fewer when it answered fewer).
    QStringList results;
};

class tOrderEngine {
public:
    // Empty log, no current provider, the last twelve months up to today.
    tOrderEngine();
    ~tOrderEngine();
    tOrderEngine(const tOrderEngine&) = delete;
    tOrderEngine& operator=(const tOrderEngine&) = delete;

    // Every entry added to the log from now on also goes to `journal` (none: the log only).
    void SetJournal(std::unique_ptr<tActivityJournal> journal);
    tActivityJournal* Journal() const { return FJournal.get(); }

    // The same day of the month a year earlier, the month's last day when that day is missing
    // (29 Feb gives 28 Feb): where a fresh engine's date range starts.
    static QDate YearBefore(QDate day) { return day.addMonths(-12); }

    const tPersonRecord& CurrentProvider() const { return fCurrentProvider; }
    void SetCurrentProvider(const tPersonRecord& provider) { fCurrentProvider = provider; }
    QDate DateStart() const { return fDateStart; }
    void setDateStart(QDate aDate);
    QDate DateStop() const { return fDateStop; }
    void setDateStop(QDate aDate);
    const tOrderRecords& Orders() const { return fOrders; }
    // The distinct patients of Orders, their order counts and shared names.
    const tOrderPatients& OrderPatients() const { return FOrderPatients; }
    const QString& ActivityLog() const { return FActivityLog; }

    // Appends `s` and a line break to the log, after a divider line of "=" when asked.
    void AddActivity(const QString& s, bool ShowDivider);
    // Replaces Orders by the current provider's qualifying orders in the date range. Any failure
    // gives false (no message; FetchError says why): Orders then holds what was read before it.
    // A lost connection raises tConnectionLost.
    bool getProviderOrdersFromServer();
    // Runs once during a fetch, when the answer's first line has come (or an answer of no lines
    // is in), before any new order is made: whoever shows the old orders lets go of them then,
    // so that the old and the new are never held at once. A call that fails before any line
    // came never gets here, and what was shown stays.
    std::function<void()> OnOrdersArriving;
    // Why the last fetch failed; empty after one that succeeded.
    const QString& FetchError() const { return FFetchError; }
    // The records of Orders for one patient (exact IEN text), in list order.
    tOrderRecords ordersForPatient(const QString& aPatientIEN) const;
    // Sends every request in one remote call; the number of orders not moved: those the server
    // reports as not moved and those it gave no result line for. Broker errors reach the caller;
    // a lost connection raises tConnectionLost.
    int reassignOrders(const tReassignOrderRecords& newAssignments);
    // The same, with the whole outcome. A connection lost during the transfer is said in the
    // log and the journal (LostTransferText), which is written through to the disk before
    // tConnectionLost leaves.
    tTransferOutcome transferOrders(const tReassignOrderRecords& newAssignments);
    // What the log says after a connection lost during a transfer.
    static QString LostTransferText();

private:
    void clearOrdersAndLog();
    // AddActivity(<every line followed by CR LF>, false), without building that text first.
    void AddActivityLines(const QStringList& lines);
    // The server's lines as they are, without the ending blank line of AddActivityLines.
    void AddServerLines(const QStringList& lines);
    // A date changed: the log page is emptied, the journal says so.
    void DatesChanged();
    // Raises tConnectionLost when the call just made lost the connection.
    static void RequireConnection();
    tTransferOutcome CountOutcome(const tReassignOrderRecords& requests, const QStringList& results) const;

    tPersonRecord fCurrentProvider;
    QDate fDateStart;
    QDate fDateStop;
    tOrderRecords fOrders;
    tOrderPatients FOrderPatients;
    QString FActivityLog;
    QString FFetchError;
    std::unique_ptr<tActivityJournal> FJournal;
};

} // namespace zevra
