#include "broker/transport/TunnelPasswordFile.h"

#include <QFile>
#include <QTemporaryDir>

namespace zevra {

TunnelPasswordFile::TunnelPasswordFile() = default;

TunnelPasswordFile::~TunnelPasswordFile() {
    Remove();
}

bool TunnelPasswordFile::Write(const QString& password) {
    Remove();
    // The folder is made for the owner alone; the file is created with the owner's rights only,
    // so it is never readable by others, not even for a moment.
    auto folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid())
        return false;
    const QString path = folder->filePath(QStringLiteral("pw"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return false;
    QByteArray bytes = password.toUtf8();
    bytes.append('\n');
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    bytes.fill('\0');
    file.close();
    if (!written)
        return false;
    FFolder = std::move(folder);
    FPath = path;
    return true;
}

void TunnelPasswordFile::Remove() {
    if (!FPath.isEmpty())
        QFile::remove(FPath);
    FPath.clear();
    FFolder.reset();
}

} // namespace zevra
