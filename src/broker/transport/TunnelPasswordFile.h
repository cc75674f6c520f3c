#pragma once

// plink's password, handed over in a file only the user can read (in a folder only the user
// can enter) instead of on a command line every local user can see. The file goes as soon as
// it is removed or this object ends.

#include <QString>

#include <memory>

class QTemporaryDir;

namespace zevra {

class TunnelPasswordFile {
public:
    TunnelPasswordFile();
    ~TunnelPasswordFile();
    TunnelPasswordFile(const TunnelPasswordFile&) = delete;
    TunnelPasswordFile& operator=(const TunnelPasswordFile&) = delete;

    // Writes the password as the file's one line (replacing a file written before). False
    // when no private file could be made.
    bool Write(const QString& password);
    // The file, empty when none is there.
    QString Path() const { return FPath; }
    void Remove();

private:
    std::unique_ptr<QTemporaryDir> FFolder;
    QString FPath;
};

} // namespace zevra
