#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace zevra {

// The two registry roots the system keeps its settings under.
enum class RegistryRoot { CurrentUser, LocalMachine };

// Where a root's values live: on Windows the registry hive's name; elsewhere the INI file,
//   current user:  $XDG_CONFIG_HOME/zevra/registry.ini (XDG_CONFIG_HOME defaults to ~/.config)
//   local machine: /etc/xdg/zevra/registry.ini
// and, when ZEVRA_REGISTRY_DIR is set, user.ini and machine.ini in that folder instead.
// The environment is read on every call.
QString SettingsLocation(RegistryRoot root);

// One open registry key. Key paths keep the registry's form ("Software\Zevra\Broker"); each
// backslash separates two key levels, and key and value names match without regard to case,
// as in the registry.
//
// The INI file stand-in (everywhere but Windows):
// - A key is a section named by its full path, "[Software\Zevra\Broker]", so QSettings reads
//   the same file as nested groups; files QSettings wrote ("[Software]" holding
//   "Zevra\Broker\Server=...") are read too. Names are escaped as QSettings does (%XX) only
//   where a character would change the line's meaning ("=", "%", "\", "/", "[", "]", ";",
//   "#", quotes, control characters, outer spaces); values are quoted and escaped so that
//   every text comes back unchanged.
// - Value names enumerate in the order of their lines in the file; a new value goes after the
//   key's last value and a new key at the end of the file. That is the registry's creation
//   order, and it keeps the order of a file someone arranged by hand.
// - Writing edits only the lines it must (comments and layout stay), under a lock file, and
//   replaces the file by an atomic rename, so no reader ever sees a partial file. A file that
//   cannot be written (an ordinary user and /etc/xdg) is left alone and the write reports
//   false; the helpers above this class report nothing.
// - A file that cannot be read or is not a valid INI file reads as empty and is never
//   rewritten (so nothing in it is lost); one warning per file goes to the log.
//
// Each open reads the store afresh and nothing outlives the key object.
class SettingsKey {
public:
    // Opens an existing key for reading; nullopt when the key does not exist.
    static std::optional<SettingsKey> OpenForRead(RegistryRoot root, const QString& keyPath);
    // Opens a key for writing, creating it (and the keys above it) when missing; nullopt
    // when the store cannot be written.
    static std::optional<SettingsKey> OpenForWrite(RegistryRoot root, const QString& keyPath);

    SettingsKey(SettingsKey&&) noexcept;
    SettingsKey& operator=(SettingsKey&&) noexcept;
    ~SettingsKey();

    // The key's value names in enumeration order.
    QStringList ValueNames() const;
    // The value's text; nullopt when the key holds no such value. On Windows a value of a
    // non-text kind raises EZevraError, as the registry's string read does.
    std::optional<QString> ReadText(const QString& name) const;
    // Writes a text value; false when the key was opened for reading or the store could not
    // be written. An empty name (the registry's unnamed value) is not kept by the INI store.
    bool WriteText(const QString& name, const QString& text);
    // Deletes a value; true when the store holds no such value afterwards.
    bool RemoveValue(const QString& name);

private:
    struct Private;
    explicit SettingsKey(std::unique_ptr<Private> d);
    std::unique_ptr<Private> d;
};

} // namespace zevra
