#pragma once

// A file that holds patient names, written whole or not at all and readable by its owner alone
// (also when it replaces an existing file, whose permissions a save would otherwise keep).

#include <QByteArray>
#include <QString>

namespace zevra {

// Writes `bytes` to `path`; false with the reason in `why` when it could not.
bool WriteOwnerOnlyFile(const QString& path, const QByteArray& bytes, QString* why = nullptr);

} // namespace zevra
