/*
 * Reads, writes, removes and lists text values, opening the key afresh in each helper and
 * releasing it when the local optional goes out of scope. A key that does not open gives an empty
 * text, one empty line or no action.
 */
#include "common/Registry.h"

namespace zevra {

QString ReadRegistryText(RegistryRoot root, const QString& key, const QString& name) {
    const std::optional<SettingsKey> opened = SettingsKey::OpenForRead(root, key);
    if (!opened)
        return QString();
    return opened->ReadText(name).value_or(QString());
}

void WriteRegistryText(RegistryRoot root, const QString& key, const QString& name, const QString& text) {
    if (std::optional<SettingsKey> opened = SettingsKey::OpenForWrite(root, key))
        opened->WriteText(name, text);
}

void RemoveRegistryValue(RegistryRoot root, const QString& key, const QString& name) {
    if (std::optional<SettingsKey> opened = SettingsKey::OpenForWrite(root, key))
        opened->RemoveValue(name);
}

QString ReadOrCreateValue(RegistryRoot root, const QString& key, const QString& name,
                          const QString& defaultText) {
    // Stays an optional because missing and empty differ below: with an empty default, a missing
    // value is created, while an existing empty one is left alone.
    std::optional<QString> stored;
    if (const std::optional<SettingsKey> opened = SettingsKey::OpenForRead(root, key))
        stored = opened->ReadText(name);
    if (stored && !stored->isEmpty())
        return *stored;
    // An empty value already there is what an empty default would write: nothing to change.
    if (!stored || !defaultText.isEmpty())
        WriteRegistryText(root, key, name, defaultText);
    return defaultText;
}

void ListRegistryValues(RegistryRoot root, const QString& key, QStringList& destination) {
    const std::optional<SettingsKey> opened = SettingsKey::OpenForRead(root, key);
    // A key that opens but holds no values appends nothing, unlike one that does not open.
    if (!opened) {
        destination.append(QString());
        return;
    }
    for (const QString& name : opened->ValueNames())
        destination.append(name + u'=' + opened->ReadText(name).value_or(QString()));
}

} // namespace zevra
