/*
 * Keeps the two sides of the assignment page as plain lists: the current provider's patients still
 * to be placed, and the new providers with the patients placed under them. Loading fills the first
 * list, placing moves persons into the second, undoing appends them back, and BuildReassignments
 * turns the placements into one request per order. Positions are checked with Holds before the
 * lists are changed through them, and several methods return the rows or persons affected so that
 * a view can follow without reloading.
 */
#include "app/PlacementModel.h"

#include <QHash>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace zevra {

namespace {

// A person's IEN names somebody: "0" and the empty IEN name nobody.
bool NamesSomebody(const tPersonRecord& person) {
    return !person.IEN.isEmpty() && person.IEN != u"0"_s;
}

} // namespace

QString PlacementModel::AddProviderCaption() {
    return u"Add New Provider"_s;
}

QString PlacementModel::NoPatientsNote() {
    return u"No patients with qualifying orders in this period"_s;
}

QString PlacementModel::FetchFailedNote() {
    return u"The list of patients with qualifying orders could not be fetched."_s;
}

QString PlacementModel::AllPlacedNote() {
    return u"All patients are placed under new providers"_s;
}

// Does not look at the current patients themselves, so the note fits only while their list is
// empty.
QString PlacementModel::CurrentPatientsNote(FetchState state) const {
    switch (state) {
    case FetchState::NotFetched:
        return QString();
    case FetchState::Failed:
        return FetchFailedNote();
    case FetchState::Fetched:
        break;
    }
    // After a successful fetch an empty list has two readings: patients placed under a new
    // provider mean the list was emptied by placing, otherwise the fetch brought none.
    return HasPendingAssignments() ? AllPlacedNote() : NoPatientsNote();
}

QString PlacementModel::PatientLabel(const tPersonRecord& patient) const {
    // Counted from the tally of the load, not from the current list, so a patient keeps the same
    // label after being placed.
    const int count = FOrderPatients.OrderCount(patient.IEN);
    if (count == 0) {
        return patient.name;
    }
    // Joined rather than formatted: the left tree asks for tens of thousands at a fetch.
    const QString orders = count == 1 ? u"1 order"_s : QString::number(count) + u" orders"_s;
    if (FOrderPatients.NameShared(patient.name)) {
        // The IEN is added only for a shared name, to tell the patients apart: IEN 7 with 3 orders
        // gives "(patient 7, 3 orders)" after the name.
        return patient.name + u"  (patient "_s + patient.IEN + u", "_s + orders + u')';
    }
    return patient.name + u"  ("_s + orders + u')';
}

bool PlacementModel::Holds(PlacementPosition at) const {
    if (at.Provider < 0 || at.Provider >= FNewProviders.size()) {
        return false;
    }
    // A position on a provider has Patient -1, which is below any size, so it passes even when the
    // provider has no patients.
    return at.Patient < FNewProviders.at(at.Provider).Patients.size();
}

// The position must be one that Holds accepts; the indexes are not checked here.
const tPersonRecord& PlacementModel::PersonAt(PlacementPosition at) const {
    const PlacedProvider& provider = FNewProviders.at(at.Provider);
    return at.IsPatient() ? provider.Patients.at(at.Patient) : provider.Provider;
}

void PlacementModel::LoadCurrentPatients(const tOrderRecords& orders) {
    tOrderPatients patients;
    for (const tOrderRecord& order : orders)
        patients.Add(order.Patient);
    LoadCurrentPatients(patients);
}

void PlacementModel::LoadCurrentPatients(const tOrderPatients& patients) {
    // The tally stays whole while FCurrentPatients shrinks and grows with placing and undoing. The
    // new providers are left as they are, so whoever loads decides whether to clear them.
    FOrderPatients = patients;
    FCurrentPatients = patients.Patients();
}

// The providers stay listed, and the patients do not go back to the current list as they do in an
// undo. That suits a list about to be loaded afresh.
void PlacementModel::ClearPlacedPatients() {
    for (PlacedProvider& provider : FNewProviders) {
        provider.Patients.clear();
    }
}

void PlacementModel::ClearNewProviders() {
    FNewProviders.clear();
}

// Takes the first exact match, case included, going through each provider and then that provider's
// patients. A patient's name can therefore be found where a provider's was meant.
PlacementPosition PlacementModel::FindByName(const QString& name) const {
    for (int p = 0; p < FNewProviders.size(); ++p) {
        const PlacedProvider& provider = FNewProviders.at(p);
        if (provider.Provider.name == name) {
            return {p, -1};
        }
        for (int i = 0; i < provider.Patients.size(); ++i) {
            if (provider.Patients.at(i).name == name) {
                return {p, i};
            }
        }
    }
    return {};
}

int PlacementModel::ProviderIndexOf(const tPersonRecord& person) const {
    // Without this, two providers with IEN "0" or none would pass for the same person.
    if (!NamesSomebody(person)) {
        return -1;
    }
    for (int p = 0; p < FNewProviders.size(); ++p) {
        if (FNewProviders.at(p).Provider.IEN == person.IEN) {
            return p;
        }
    }
    return -1;
}

// Refuses only a listed provider who has patients placed under them. One listed without patients
// gets an empty text here and can be taken off the list by RemoveChosenCurrentProvider.
QString PlacementModel::CurrentProviderRefusal(const tPersonRecord& person) const {
    const int listed = ProviderIndexOf(person);
    if (listed < 0 || FNewProviders.at(listed).Patients.isEmpty()) {
        return QString();
    }
    return u"%1 is listed under \"New patient-provider assignments\" with patients placed under them, "
           u"and orders cannot be moved to the provider who holds them."_s.arg(
               FNewProviders.at(listed).Provider.name) +
           u"\r\nUndo those placements first, or choose another current provider."_s;
}

int PlacementModel::RemoveChosenCurrentProvider(const tPersonRecord& person) {
    const int listed = ProviderIndexOf(person);
    if (listed < 0 || !FNewProviders.at(listed).Patients.isEmpty()) {
        return -1;
    }
    FNewProviders.removeAt(listed);
    // The row the provider had before removal, so that a view can drop the same one; -1 means the
    // list is unchanged.
    return listed;
}

QString PlacementModel::AddProviderRefusal(const tPersonRecord& person, const tPersonRecord& current) const {
    // A blank or already listed name is turned down without a message, so an empty text here does
    // not by itself mean that AddProvider will add the person.
    return CheckProvider(person, current).Message;
}

PlacementModel::AddResult PlacementModel::AddProvider(const tPersonRecord& person,
                                                      const tPersonRecord& current) {
    AddResult result = CheckProvider(person, current);
    if (result.Outcome != AddResult::Added) {
        return result;
    }
    tPersonRecord provider;
    // Stored trimmed, because CheckProvider looks for the trimmed name among the listed ones.
    setPerson(provider, person.name.trimmed(), person.IEN);
    FNewProviders.append(PlacedProvider{provider, {}});
    result.Provider = static_cast<int>(FNewProviders.size() - 1);
    return result;
}

PlacementModel::AddResult PlacementModel::CheckProvider(const tPersonRecord& person,
                                                        const tPersonRecord& current) const {
    AddResult result;
    const QString name = person.name.trimmed();
    if (name.isEmpty()) {
        result.Outcome = AddResult::BlankName;
        return result;
    }
    // The names of placed patients count too, since FindByName searches both; a provider who
    // shares a patient's name is turned down.
    if (FindByName(name).IsValid()) {
        result.Outcome = AddResult::NameListed;
        return result;
    }
    // An IEN of "0" or none is no match, so a person without a number is not taken for a current
    // provider who has none either.
    if (NamesSomebody(person) && person.IEN == current.IEN) {
        result.Outcome = AddResult::IsCurrentProvider;
        result.Message = u"%1 is the current provider, who holds these orders already."_s.arg(name) +
                         u"\r\nChoose another provider to move them to."_s;
        return result;
    }
    // Reached when the name is new but the number is not: the same provider under another
    // spelling. The message gives both names and the result points at the listed entry.
    if (const int p = ProviderIndexOf(person); p >= 0) {
        result.Outcome = AddResult::ProviderListed;
        result.Provider = p;
        result.Message = u"%1 is the same provider as %2, who is listed already."_s.arg(
            name, FNewProviders.at(p).Provider.name);
        return result;
    }
    result.Outcome = AddResult::Added;
    return result;
}

void PlacementModel::AssignPatients(PlacementPosition at, const tPersonRecords& persons) {
    if (!Holds(at)) {
        return;
    }
    // A position on a patient serves as well as one on the provider: the persons go to the end of
    // that provider's list.
    FNewProviders[at.Provider].Patients.append(persons);
}

QList<int> PlacementModel::RemoveFromCurrentPatients(const tPersonRecords& persons) {
    QList<int> rows;
    if (persons.isEmpty()) {
        return rows;
    }
    // Each person takes the first row with that IEN not taken yet: so an IEN listed k times
    // takes its first k rows. One pass over the rows in order finds them (sorted as they come),
    // looking each up among the persons, who are most often far fewer than the rows.
    QHash<QString, qsizetype> wanted;
    wanted.reserve(persons.size());
    for (const tPersonRecord& person : persons) {
        ++wanted[person.IEN];
    }
    // Counts the persons still to be found, so the pass ends at the last match; a person who is
    // not in the list makes it run to the end.
    qsizetype left = persons.size();
    for (int row = 0; row < FCurrentPatients.size() && left > 0; ++row) {
        const auto found = wanted.find(FCurrentPatients.at(row).IEN);
        // An IEN stays in the hash after its count reaches 0, so being found is not enough: a
        // further row with that IEN must stay.
        if (found != wanted.end() && *found > 0) {
            --*found;
            --left;
            rows.append(row);
        }
    }
    // One pass that keeps the rows not taken: removing them one at a time would move the rest
    // of the list once per row.
    qsizetype next = 0;
    // Rows before the first one taken are already in place. With 5 rows and 1 and 3 taken, kept
    // starts at 1, row 2 moves to 1, row 4 to 2, and the list is cut to 3.
    qsizetype kept = rows.isEmpty() ? FCurrentPatients.size() : rows.first();
    for (qsizetype row = kept; row < FCurrentPatients.size(); ++row) {
        if (next < rows.size() && rows.at(next) == row) {
            ++next;
            continue;
        }
        FCurrentPatients[kept++] = std::move(FCurrentPatients[row]);
    }
    FCurrentPatients.resize(kept);
    return rows;
}

// The rows returned are those the persons had before removal, in ascending order, which is the
// form RowAfterPlaced needs.
QList<int> PlacementModel::Place(PlacementPosition at, const tPersonRecords& persons) {
    if (!Holds(at) || persons.isEmpty()) {
        return {};
    }
    AssignPatients(at, persons);
    return RemoveFromCurrentPatients(persons);
}

bool PlacementModel::MovePatient(PlacementPosition from, PlacementPosition to) {
    // Both ends are checked before anything is taken, so a refused move cannot lose the patient.
    if (!from.IsPatient() || !Holds(from) || !Holds(to)) {
        return false;
    }
    const tPersonRecord patient = FNewProviders[from.Provider].Patients.takeAt(from.Patient);
    // The patient goes to the end even when dropped on another patient or on their own provider,
    // where the move only changes the order.
    FNewProviders[to.Provider].Patients.append(patient);
    return true;
}

bool PlacementModel::AcceptsDrag(DragSource source, PlacementPosition target, PlacementPosition selected) {
    if (!target.IsValid()) {
        return false;
    }
    switch (source) {
    case DragSource::CurrentPatients:
        return true;
    case DragSource::NewProviders:
        // From the new providers' side a patient can be dragged, but not a provider.
        return selected.IsPatient();
    case DragSource::Elsewhere:
        break;
    }
    return false;
}

tPersonRecords PlacementModel::UndoSelected(PlacementPosition at) {
    tPersonRecords back;
    if (!Holds(at)) {
        return back;
    }
    if (at.IsPatient()) {
        back.append(FNewProviders[at.Provider].Patients.takeAt(at.Patient));
    } else {
        // takeAt hands the provider over by value, so the patients outlive the entry removed from
        // the list.
        back = FNewProviders.takeAt(at.Provider).Patients;
    }
    // They return at the end, not at their former rows; the same persons are returned in the same
    // order for a view to append.
    FCurrentPatients.append(back);
    return back;
}

tPersonRecords PlacementModel::UndoAll() {
    tPersonRecords back;
    for (const PlacedProvider& provider : std::as_const(FNewProviders)) {
        // Gathered before the providers are cleared, since the placements are held nowhere else;
        // they come back provider by provider.
        back.append(provider.Patients);
    }
    FNewProviders.clear();
    FCurrentPatients.append(back);
    return back;
}

int PlacementModel::RowAfterPlaced(const QList<int>& taken, int remaining) {
    if (remaining <= 0 || taken.isEmpty()) {
        return -1;
    }
    // Every row taken lay at or before the last one: the row after it moved up by all of them.
    const int next = taken.constLast() + 1 - static_cast<int>(taken.size());
    // With 8 rows and 2, 3 and 6 taken, row 7 is now row 4, the last of the 5 remaining. If the
    // last row itself was taken, the result is held to the new last row.
    return std::min(next, remaining - 1);
}

bool PlacementModel::HasPendingAssignments() const {
    return std::any_of(FNewProviders.cbegin(), FNewProviders.cend(),
                       [](const PlacedProvider& provider) { return !provider.Patients.isEmpty(); });
}

tReassignOrderRecords PlacementModel::BuildReassignments(const tOrderRecords& orders,
                                                         const QString& requesterIEN,
                                                         const QString& oldProviderIEN,
                                                         QDate effectiveDate) const {
    // The orders by patient, in list order: one pass over the orders instead of a search of all
    // of them for every placed patient.
    QHash<QString, QList<qsizetype>> ordersOf;
    for (qsizetype i = 0; i < orders.size(); ++i) {
        // Indexes rather than copies of the orders are kept, so the list must stay unchanged until
        // the requests are built.
        ordersOf[orders.at(i).Patient.IEN].append(i);
    }
    tReassignOrderRecords requests;
    for (const PlacedProvider& provider : FNewProviders) {
        if (provider.Provider.IEN == oldProviderIEN) {
            continue; // the orders are this provider's already
        }
        for (const tPersonRecord& patient : provider.Patients) {
            const auto found = ordersOf.constFind(patient.IEN);
            if (found == ordersOf.cend()) {
                // A placed patient may have no order in this list; that patient adds no request.
                continue;
            }
            // Requests come out by provider, then by patient as placed, then in list order: a
            // patient with orders at 0 and 4 gives two requests, 0 first.
            for (const qsizetype index : *found) {
                tReassignOrderRecord request;
                request.requesterIEN = requesterIEN;
                request.oldProviderIEN = oldProviderIEN;
                request.newProviderIEN = provider.Provider.IEN;
                request.effectiveDate = effectiveDate;
                request.orderIEN = orders.at(index).OrderIEN;
                requests.append(request);
            }
        }
    }
    return requests;
}

} // namespace zevra
