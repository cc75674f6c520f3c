#pragma once

// The assignment page's rules without its widgets. The left side is the current provider's
// patients still to be placed; the right side the new providers, each with the patients placed
// under it. Every operation of the page (loading the patients, adding a provider, placing,
// moving, undoing) changes this model, and the window then makes the same change to its trees,
// so that the node at a position always stands for the person at that position here. The
// transfer requests are built from the model alone.

#include "app/OrderPatients.h"
#include "app/ProviderEngine.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace zevra {

// A new provider and the patients placed under it, in order.
struct PlacedProvider {
    tPersonRecord Provider;
    tPersonRecords Patients;
};

// A place on the right side: a provider, and one of its patients (Patient >= 0) or the
// provider itself (Patient -1). Provider -1 is no place at all.
struct PlacementPosition {
    int Provider = -1;
    int Patient = -1;

    bool IsValid() const { return Provider >= 0; }
    bool IsProvider() const { return Provider >= 0 && Patient < 0; }
    bool IsPatient() const { return Provider >= 0 && Patient >= 0; }
    bool operator==(const PlacementPosition&) const = default;
};

// Where a drag over the right side comes from.
enum class DragSource { CurrentPatients, NewProviders, Elsewhere };

class PlacementModel {
public:
    // What adding a provider did. Only the refusals that tell the person something carry a
    // message; a blank name or a name already listed adds nothing without one.
    struct AddResult {
        enum Kind { Added, BlankName, NameListed, IsCurrentProvider, ProviderListed };
        Kind Outcome = BlankName;
        // The provider's place when added; the listed provider's place for ProviderListed.
        int Provider = -1;
        QString Message;
    };
    // The caption of the box that shows an AddResult's message.
    static QString AddProviderCaption();
    // What the left side's empty tree says: nothing before a first fetch, that the fetch failed,
    // that every patient is placed (while any is), or that the period has no qualifying orders.
    enum class FetchState { NotFetched, Fetched, Failed };
    QString CurrentPatientsNote(FetchState state) const;
    static QString NoPatientsNote();
    static QString FetchFailedNote();
    static QString AllPlacedNote();

    const tPersonRecords& CurrentPatients() const { return FCurrentPatients; }
    const QList<PlacedProvider>& NewProviders() const { return FNewProviders; }
    // The person at a place of the right side as it is now.
    const tPersonRecord& PersonAt(PlacementPosition at) const;

    // The left side from the current provider's orders: one patient per distinct IEN, where
    // the patient first occurs.
    void LoadCurrentPatients(const tOrderRecords& orders);
    // The same from the orders' tally, taken as it is.
    void LoadCurrentPatients(const tOrderPatients& patients);
    // Every placed patient goes (they belonged to the previous provider's orders); the
    // providers stay.
    void ClearPlacedPatients();
    // The right side emptied, providers included.
    void ClearNewProviders();

    // How a patient is shown in the trees: the name, then its number of orders, and its patient
    // number (IEN) when another patient of the current provider has the same name. The name
    // alone for a patient not among the orders.
    QString PatientLabel(const tPersonRecord& patient) const;
    // The number of the patient's orders among those last loaded (0 when none).
    int OrderCount(const QString& patientIEN) const { return FOrderPatients.OrderCount(patientIEN); }

    // The first place, providers and patients in the right side's order, whose name is exactly
    // `name`; no place when none.
    PlacementPosition FindByName(const QString& name) const;

    // Appends a provider (its name trimmed) unless the trimmed name is blank or already listed,
    // the person is `current` (the orders are the current provider's already), or the person's
    // IEN is listed under another name (an alias line of the provider list is the same person).
    AddResult AddProvider(const tPersonRecord& person, const tPersonRecord& current);
    // What AddProvider would say of `person` without adding it: the refusal's message, empty when
    // it would be added or refused without a word.
    QString AddProviderRefusal(const tPersonRecord& person, const tPersonRecord& current) const;

    // Choosing `person` as the current provider while it is listed on the right: refused (this
    // message) while patients are placed under it, since its orders cannot move to itself; empty
    // when it may be chosen.
    QString CurrentProviderRefusal(const tPersonRecord& person) const;
    // Takes a listed provider with `person`'s IEN and no patients off the right side (the
    // current provider is never a target); its former place, -1 when none went.
    int RemoveChosenCurrentProvider(const tPersonRecord& person);

    // Appends the persons under the provider of `at` (a patient's place stands for its
    // provider).
    void AssignPatients(PlacementPosition at, const tPersonRecords& persons);
    // Takes, for each person, the first patient of the left side with its IEN; the rows it
    // took, in ascending order.
    QList<int> RemoveFromCurrentPatients(const tPersonRecords& persons);
    // Add Selected, Add All and a drop from the left side: the persons go under the provider of
    // `at` and leave the left side. Nothing without a place. The left rows taken, ascending.
    QList<int> Place(PlacementPosition at, const tPersonRecords& persons);
    // A placed patient dropped on the provider of `to` (its own included): it becomes that
    // provider's last patient. False, and nothing changes, when `from` is no patient or `to`
    // no place.
    bool MovePatient(PlacementPosition from, PlacementPosition to);

    // The right side takes a drag over `target` from `source` while `selected` is selected
    // there: from the left side onto any place, and of a patient of the right side itself.
    static bool AcceptsDrag(DragSource source, PlacementPosition target, PlacementPosition selected);
    // Add Selected and Add All act only with a provider selected (not a patient).
    static bool CanPlaceAt(PlacementPosition selected) { return selected.IsProvider(); }

    // Undo Selected: the patient at `at`, or every patient of the provider at `at` (which then
    // goes too), back to the end of the left side. The persons given back, in order.
    tPersonRecords UndoSelected(PlacementPosition at);
    // Undo All: every placed patient back to the end of the left side, in the right side's
    // order; the providers go too. The persons given back.
    tPersonRecords UndoAll();

    // Where the keyboard goes on after Add Selected took the left rows `taken` (ascending, as
    // numbered before) and `remaining` rows are left: the row, as numbered now, of the patient
    // that followed the last one taken (the last row when none followed); -1 when none is left.
    static int RowAfterPlaced(const QList<int>& taken, int remaining);

    // At least one patient is placed (providers alone are nothing pending).
    bool HasPendingAssignments() const;

    // One request per order of every placed patient, in the right side's order and each
    // patient's orders in list order, to the provider the patient is placed under. Never a
    // request to the provider who holds the order already (old and new the same).
    tReassignOrderRecords BuildReassignments(const tOrderRecords& orders, const QString& requesterIEN,
                                             const QString& oldProviderIEN, QDate effectiveDate) const;

private:
    // `at` is a place of the right side as it is now.
    bool Holds(PlacementPosition at) const;
    // AddProvider's verdict, nothing added.
    AddResult CheckProvider(const tPersonRecord& person, const tPersonRecord& current) const;
    // The place of the listed provider with `person`'s IEN; -1 when none (or nobody).
    int ProviderIndexOf(const tPersonRecord& person) const;

    tPersonRecords FCurrentPatients;
    QList<PlacedProvider> FNewProviders;
    // Of the orders last loaded: each patient's number of orders, and the names more than one
    // patient has.
    tOrderPatients FOrderPatients;
};

} // namespace zevra
