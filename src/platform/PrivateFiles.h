#pragma once

// Folders and files that only their owner may read or change (the activity journal holds
// patient names). Each call works on the path as it is now; nothing is cached.

#include <QByteArray>
#include <QString>

namespace zevra {

// Makes `path` and each missing folder above it, every new one 0700 whatever the umask. Empty
// when the folder is there (made or found), otherwise why not.
QString MakePrivateFolder(const QString& path);

// Why `path` may not hold private files: it is not a folder (a link to one is not), this user
// does not own it, or others (group or world) may write to it. Empty when it may.
QString PrivateFolderProblem(const QString& path);

// Why another user could put a folder of their own in the place of one in `path`: `path` belongs
// to someone other than this user or the system's administrator, or others may write to it
// without the sticky bit (a folder like /tmp, where only an entry's owner may rename or remove
// it, is safe). Empty when nobody else can.
QString ParentFolderProblem(const QString& path);

// Opens `path` to append to it, made 0600 when it is new, without following a link; refuses a
// file that is not a plain file, that this user does not own, or that others may write to.
// The descriptor, or -1 with the reason in `why`.
int OpenPrivateFileToAppend(const QString& path, QString& why);

// Writes `bytes` to `path` whole or not at all, readable by this user alone (also when it
// replaces a file whose permissions a save would otherwise keep). False with the reason in `why`.
bool WritePrivateFile(const QString& path, const QByteArray& bytes, QString* why = nullptr);

} // namespace zevra
