#pragma once

// The key file of a store: its random secrets (StoreKeys) as a small text file readable by its
// owner only, kept apart from the database so a copy of the database alone reveals none of them.
//
//     # zevra-server keys ...
//     lookup_salt=<hex>
//     token_key=<hex>
//     context_passcode=<text>

#include "Database.h"

#include <QString>

#include <optional>

namespace zevra::server {

// Fresh random keys.
StoreKeys NewStoreKeys();

// The keys of the file at `path`; nullopt when there is no such file. Raises EZevraError when it
// cannot be read or is not a complete key file.
std::optional<StoreKeys> ReadKeyFile(const QString& path);

// Writes `keys` to a new file at `path` (mode 0600), complete or not at all: a file already
// there is never replaced (EZevraError), and a failure part-way leaves no file behind.
void WriteKeyFile(const QString& path, const StoreKeys& keys);

// Creates an empty file at `path` readable and writable by its owner only, unless one exists.
// Raises EZevraError when it cannot.
void CreatePrivateFile(const QString& path);

// Logs a warning when the existing file at `path` can be read or written by other users.
// `what` names it in the line ("the database", "the key file").
void WarnIfNotPrivate(const QString& path, const QString& what);

} // namespace zevra::server
