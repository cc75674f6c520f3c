/*
 * Writes the bytes to a temporary file that replaces the target only at commit.
 */
#include "common/OwnerOnlyFile.h"

#include <QSaveFile>

namespace zevra {

bool WriteOwnerOnlyFile(const QString& path, const QByteArray& bytes, QString* why) {
    QSaveFile file(path);
    // Permissions are narrowed before any byte is written; the first failure skips the rest.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size() || !file.commit()) {
        if (why)
            *why = file.errorString();
        return false;
    }
    return true;
}

} // namespace zevra
