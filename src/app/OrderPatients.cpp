/*
 * Tallies orders by patient IEN in one pass. Both ways of adding run AddTexts, which tries the
 * previous order's patient, then the hash, and then appends a new patient. FPatients and
 * FOrderCounts grow together, so one place serves both.
 */
#include "app/OrderPatients.h"

namespace zevra {

namespace {

QString TextOf(QStringView text) {
    return text.toString();
}

const QString& TextOf(const QString& text) {
    return text;
}

} // namespace

template <typename Text> tPersonRecord tOrderPatients::AddTexts(const Text& name, const Text& IEN) {
    if (FLast >= 0 && FLastRecord.IEN == IEN) {
        ++FOrderCounts[FLast];
        // The record handed back follows the order's own name; FPatients keeps the first one.
        if (FLastRecord.name != name)
            FLastRecord.name = TextOf(name);
        return FLastRecord;
    }
    QString key = TextOf(IEN);
    const auto found = FAt.constFind(key);
    if (found != FAt.cend()) {
        FLast = *found;
        ++FOrderCounts[FLast];
        const tPersonRecord& first = FPatients.at(FLast);
        FLastRecord = first.name == name ? first : tPersonRecord{TextOf(name), first.IEN};
        return FLastRecord;
    }
    FLast = FPatients.size();
    FAt.insert(key, FLast);
    // The hash has its copy of the key by now; moving it out any earlier would file the patient
    // under an emptied text.
    FLastRecord = tPersonRecord{TextOf(name), std::move(key)};
    FPatients.append(FLastRecord);
    FOrderCounts.append(1);
    // Reached once per IEN, so a name found here belongs to a different patient.
    if (FNames.contains(FLastRecord.name))
        FSharedNames.insert(FLastRecord.name);
    else
        FNames.insert(FLastRecord.name);
    return FLastRecord;
}

tPersonRecord tOrderPatients::Add(QStringView name, QStringView IEN) {
    return AddTexts(name, IEN);
}

void tOrderPatients::Add(const tPersonRecord& patient) {
    AddTexts(patient.name, patient.IEN);
}

void tOrderPatients::Reserve(qsizetype patients) {
    FPatients.reserve(patients);
    FOrderCounts.reserve(patients);
    FAt.reserve(patients);
    FNames.reserve(patients);
}

int tOrderPatients::OrderCount(const QString& IEN) const {
    const auto found = FAt.constFind(IEN);
    return found == FAt.cend() ? 0 : FOrderCounts.at(*found);
}

} // namespace zevra
