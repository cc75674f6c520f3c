#pragma once

#include "platform/SettingsStore.h"

#include <QString>
#include <QStringList>

namespace zevra {

// The registry text helpers. Every value the system keeps in the registry is a text; the root is
// always the caller's choice and key paths are relative to it ("Software\Zevra\Broker"). Each
// call opens the key, does one thing and closes it; nothing is cached between calls. None of
// them reports a failure: a key that cannot be opened reads as the empty text and a store that
// cannot be written is left as it is. (On Windows a value of a non-text kind raises EZevraError,
// as the registry's string read does; the system writes none.)

// The value's text; the empty text when the key does not exist or holds no such value (an
// empty and a missing value are the same). Never creates the key.
QString ReadRegistryText(RegistryRoot root, const QString& key, const QString& name);

// Writes the text as a string value, creating the key when it is missing.
void WriteRegistryText(RegistryRoot root, const QString& key, const QString& name, const QString& text);

// Deletes the value; the key is created when it is missing.
void RemoveRegistryValue(RegistryRoot root, const QString& key, const QString& name);

// ReadRegistryText; when that is empty, the default is written under the same name (even an
// empty default, which leaves an empty value behind) and returned.
QString ReadOrCreateValue(RegistryRoot root, const QString& key, const QString& name,
                          const QString& defaultText);

// Appends name + "=" + text for each value of the key, in the store's enumeration order, to
// `destination`, which is not emptied first; a key that cannot be opened appends one empty line.
void ListRegistryValues(RegistryRoot root, const QString& key, QStringList& destination);

} // namespace zevra
