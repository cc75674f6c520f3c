#pragma once

// The records of the people and orders the tool works with.

#include <QString>
#include <QVector>

namespace zevra {

// A provider or a patient. IEN "0" means no person; an empty IEN counts as chosen.
struct tPersonRecord {
    QString name;
    QString IEN = QStringLiteral("0");
};
using tPersonRecords = QVector<tPersonRecord>;

// One qualifying order of the current provider.
struct tOrderRecord {
    tPersonRecord Patient;
    QString OrderIEN;
};
using tOrderRecords = QVector<tOrderRecord>;

} // namespace zevra

// Moved in memory as they are (their texts are): a list of 100,000 orders grows without moving
// each one.
Q_DECLARE_TYPEINFO(zevra::tPersonRecord, Q_RELOCATABLE_TYPE);
Q_DECLARE_TYPEINFO(zevra::tOrderRecord, Q_RELOCATABLE_TYPE);
