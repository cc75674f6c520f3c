#pragma once

// The distinct patients of a list of orders, tallied one order at a time: each patient where it
// first occurs, its number of orders, and the names more than one patient has. The order engine
// tallies a fetch's orders while their lines arrive, and the left side takes the tally whole
// (its containers are shared, not copied) instead of going over 100,000 orders again.

#include "app/OrderRecords.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

namespace zevra {

class tOrderPatients {
public:
    // One more order of the patient with these texts (patients are told apart by IEN alone).
    // The record to keep in the order: the one kept for the same patient when its texts are
    // the same, so that a patient of many orders is kept once.
    tPersonRecord Add(QStringView name, QStringView IEN);
    // The same for an order's own record, whose texts are kept as they are.
    void Add(const tPersonRecord& patient);

    // Room for `patients` patients.
    void Reserve(qsizetype patients);

    // The patients in the order they first occur, each with the texts it first came with.
    const tPersonRecords& Patients() const { return FPatients; }
    // The number of orders of the patient (exact IEN text); 0 for a patient not among them.
    int OrderCount(const QString& IEN) const;
    // Another patient (another IEN) has the same name.
    bool NameShared(const QString& name) const { return FSharedNames.contains(name); }

private:
    template <typename Text> tPersonRecord AddTexts(const Text& name, const Text& IEN);

    tPersonRecords FPatients;
    QList<int> FOrderCounts;       // by place in FPatients
    QHash<QString, qsizetype> FAt; // IEN -> place in FPatients
    QSet<QString> FNames;
    QSet<QString> FSharedNames;
    // The patient of the last order: its orders come one after another, and those after the
    // first are counted without a search.
    qsizetype FLast = -1;
    tPersonRecord FLastRecord;
};

} // namespace zevra
