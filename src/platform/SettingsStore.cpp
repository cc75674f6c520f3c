#include "platform/SettingsStore.h"

#include "platform/Exceptions.h"

#include <QDir>
#include <QList>
#include <QMutex>
#include <QMutexLocker>

#ifdef Q_OS_WIN
#include <QSettings>
#else
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLockFile>
#include <QSaveFile>
#include <QSet>
#include <QStringDecoder>
#include <QtDebug>

#include <sys/stat.h>

#include <ctime>
#include <optional>
#endif

using namespace Qt::Literals::StringLiterals;

namespace zevra {

namespace {

// "Software\Zevra\Broker" -> {"Software", "Zevra", "Broker"}; empty levels ("a\\b", a trailing
// backslash) are dropped, as the registry does not have them.
QStringList SplitKeyPath(const QString& keyPath) {
    return keyPath.split(u'\\', Qt::SkipEmptyParts);
}

} // namespace

#ifdef Q_OS_WIN

// ---------------------------------------------------------------------------------------------
// Windows: the registry itself, through QSettings' native format.

namespace {

QString HiveName(RegistryRoot root) {
    return root == RegistryRoot::CurrentUser ? u"HKEY_CURRENT_USER"_s : u"HKEY_LOCAL_MACHINE"_s;
}

QString NativePath(RegistryRoot root, const QStringList& path) {
    return path.isEmpty() ? HiveName(root) : HiveName(root) + u'\\' + path.join(u'\\');
}

bool NativeKeyExists(RegistryRoot root, QStringList path) {
    if (path.isEmpty())
        return true;
    const QString last = path.takeLast();
    QSettings parent(NativePath(root, path), QSettings::NativeFormat);
    return parent.childGroups().contains(last, Qt::CaseInsensitive);
}

} // namespace

struct SettingsKey::Private {
    std::unique_ptr<QSettings> settings;
    bool writable = false;
};

QString SettingsLocation(RegistryRoot root) {
    return HiveName(root);
}

std::optional<SettingsKey> SettingsKey::OpenForRead(RegistryRoot root, const QString& keyPath) {
    const QStringList path = SplitKeyPath(keyPath);
    if (!NativeKeyExists(root, path))
        return std::nullopt;
    auto d = std::make_unique<Private>();
    d->settings = std::make_unique<QSettings>(NativePath(root, path), QSettings::NativeFormat);
    return SettingsKey(std::move(d));
}

std::optional<SettingsKey> SettingsKey::OpenForWrite(RegistryRoot root, const QString& keyPath) {
    auto d = std::make_unique<Private>();
    d->settings =
        std::make_unique<QSettings>(NativePath(root, SplitKeyPath(keyPath)), QSettings::NativeFormat);
    // Asking opens the key with write access, which creates it.
    if (!d->settings->isWritable())
        return std::nullopt;
    d->writable = true;
    return SettingsKey(std::move(d));
}

QStringList SettingsKey::ValueNames() const {
    return d->settings->childKeys();
}

std::optional<QString> SettingsKey::ReadText(const QString& name) const {
    if (!d->settings->contains(name))
        return std::nullopt;
    const QVariant value = d->settings->value(name);
    if (value.typeId() != QMetaType::QString)
        throw EZevraError(u"Invalid data type for '%1'"_s.arg(name));
    return value.toString();
}

bool SettingsKey::WriteText(const QString& name, const QString& text) {
    if (!d->writable)
        return false;
    d->settings->setValue(name, text);
    d->settings->sync();
    return d->settings->status() == QSettings::NoError;
}

bool SettingsKey::RemoveValue(const QString& name) {
    if (!d->writable)
        return false;
    d->settings->remove(name);
    d->settings->sync();
    return d->settings->status() == QSettings::NoError;
}

#else // !Q_OS_WIN

// ---------------------------------------------------------------------------------------------
// Elsewhere: one INI file per root, in the QSettings dialect.

namespace {

constexpr qsizetype MaxFileSize = 4 * 1024 * 1024; // a settings file is a few kilobytes
constexpr int LockWaitMs = 3000;

bool SameName(QStringView a, QStringView b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool SamePath(const QStringList& a, const QStringList& b) {
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!SameName(a.at(i), b.at(i)))
            return false;
    return true;
}

bool StartsWithPath(const QStringList& path, const QStringList& prefix) {
    if (path.size() < prefix.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i)
        if (!SameName(path.at(i), prefix.at(i)))
            return false;
    return true;
}

int HexValue(QChar c) {
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// A key or value name as it stands in the file. Only characters that would change the line's
// meaning (for this reader and for QSettings) are written as %XX or %UXXXX.
QString EscapeName(const QString& name) {
    static constexpr QStringView Special = u"=%\\/[];#\"";
    QString out;
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = name.at(i);
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < n && name.at(i + 1).isLowSurrogate()) {
            out += c;
            out += name.at(++i);
            continue;
        }
        const bool outerSpace = (i == 0 || i == n - 1) && c.isSpace();
        if (u < 0x20 || u == 0x7f || c.isSurrogate() || Special.contains(c) || outerSpace) {
            if (u <= 0xff)
                out += u'%' + QString::number(u, 16).toUpper().rightJustified(2, u'0');
            else
                out += u"%U"_s + QString::number(u, 16).toUpper().rightJustified(4, u'0');
        } else {
            out += c;
        }
    }
    return out;
}

QString UnescapeName(QStringView raw) {
    QString out;
    const qsizetype n = raw.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = raw.at(i);
        if (c == u'%') {
            if (i + 5 < n && raw.at(i + 1) == u'U') {
                int value = 0;
                bool ok = true;
                for (qsizetype j = i + 2; j < i + 6 && ok; ++j) {
                    const int h = HexValue(raw.at(j));
                    ok = h >= 0;
                    value = value * 16 + h;
                }
                if (ok) {
                    out += QChar(char16_t(value));
                    i += 5;
                    continue;
                }
            }
            if (i + 2 < n) {
                const int h1 = HexValue(raw.at(i + 1));
                const int h2 = HexValue(raw.at(i + 2));
                if (h1 >= 0 && h2 >= 0) {
                    out += QChar(char16_t(h1 * 16 + h2));
                    i += 2;
                    continue;
                }
            }
        }
        out += c;
    }
    return out;
}

// A text value as it stands after "=": quoted when it has outer white space, a ";" (a comment
// outside quotes) or a "," (a list to QSettings); backslash escapes for "\", quotes and
// control characters; a leading "@" doubled, as QSettings reads "@..." as a type marker.
QString EscapeValue(const QString& text) {
    if (text.isEmpty())
        return {};
    bool quote = text.front().isSpace() || text.back().isSpace();
    QString body;
    if (text.front() == u'@')
        body += u'@';
    bool afterHexEscape = false;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        const char16_t u = c.unicode();
        bool hexEscape = false;
        if (u == u'\\') {
            body += u"\\\\";
        } else if (u == u'"') {
            body += u"\\\"";
        } else if (u == u'\n') {
            body += u"\\n";
        } else if (u == u'\r') {
            body += u"\\r";
        } else if (u == u'\t') {
            body += u"\\t";
        } else if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            body += c;
            body += text.at(++i);
        } else if (u < 0x20 || u == 0x7f || c.isSurrogate() || (afterHexEscape && HexValue(c) >= 0)) {
            // A hex digit right after a \x escape would be read as part of it.
            body += u"\\x"_s + QString::number(u, 16);
            hexEscape = true;
        } else {
            if (u == u';' || u == u',')
                quote = true;
            body += c;
        }
        afterHexEscape = hexEscape;
    }
    return quote ? u'"' + body + u'"' : body;
}

// The text of a value written after "=" (the reverse of EscapeValue, and QSettings' reading of
// a text): outer white space outside quotes dropped, ";" outside quotes starts a comment, the
// C escapes \a \b \f \n \r \t \v \\ \" \' \? \xH.. \ooo; an unknown escape is kept as it
// stands (a hand-typed "C:\Data" stays as typed). A "," is plain text. False for an
// unterminated quote or a backslash ending the line.
bool UnescapeValue(QStringView raw, QString& out) {
    out.clear();
    qsizetype keep = 0; // what remains once unquoted trailing white space is dropped
    bool inQuotes = false;
    const qsizetype n = raw.size();
    qsizetype i = 0;
    while (i < n && raw.at(i).isSpace())
        ++i;
    for (; i < n; ++i) {
        const QChar c = raw.at(i);
        if (c == u'"') {
            inQuotes = !inQuotes;
            keep = out.size();
            continue;
        }
        if (c == u';' && !inQuotes)
            break;
        if (c != u'\\') {
            out += c;
            if (inQuotes || !c.isSpace())
                keep = out.size();
            continue;
        }
        if (++i >= n)
            return false;
        const QChar e = raw.at(i);
        switch (e.unicode()) {
        case u'a':
            out += u'\a';
            break;
        case u'b':
            out += u'\b';
            break;
        case u'f':
            out += u'\f';
            break;
        case u'n':
            out += u'\n';
            break;
        case u'r':
            out += u'\r';
            break;
        case u't':
            out += u'\t';
            break;
        case u'v':
            out += u'\v';
            break;
        case u'\\':
        case u'"':
        case u'\'':
        case u'?':
            out += e;
            break;
        case u'x': {
            int value = 0;
            int digits = 0;
            while (digits < 4 && i + 1 < n && HexValue(raw.at(i + 1)) >= 0) {
                value = value * 16 + HexValue(raw.at(++i));
                ++digits;
            }
            if (digits == 0)
                out += u"\\x";
            else
                out += QChar(char16_t(value));
            break;
        }
        default:
            if (e >= u'0' && e <= u'7') {
                int value = e.unicode() - u'0';
                for (int digits = 1;
                     digits < 3 && i + 1 < n && raw.at(i + 1) >= u'0' && raw.at(i + 1) <= u'7'; ++digits)
                    value = value * 8 + (raw.at(++i).unicode() - u'0');
                out += QChar(char16_t(value));
            } else {
                out += u'\\';
                out += e;
            }
        }
        keep = out.size();
    }
    if (inQuotes)
        return false;
    out.truncate(keep);
    if (out.startsWith(u"@@"))
        out.remove(0, 1);
    else if (out.startsWith(u"@String(") && out.endsWith(u')'))
        out = out.mid(8, out.size() - 9);
    return true;
}

// Splits a raw key at its level separators ("\" and "/" in the QSettings dialect) before
// unescaping, so an escaped %5C or %2F stays inside a name.
QStringList SplitRawPath(QStringView raw, qsizetype* lastSeparator = nullptr) {
    QStringList parts;
    qsizetype start = 0;
    if (lastSeparator)
        *lastSeparator = -1;
    for (qsizetype i = 0; i <= raw.size(); ++i) {
        if (i == raw.size() || raw.at(i) == u'\\' || raw.at(i) == u'/') {
            parts.append(UnescapeName(raw.mid(start, i - start)));
            if (i < raw.size() && lastSeparator)
                *lastSeparator = i;
            start = i + 1;
        }
    }
    return parts;
}

struct IniLine {
    enum class Kind { Other, Section, Entry }; // Other: blank or comment
    Kind kind = Kind::Other;
    QByteArray raw;    // the line as it stands in the file, without its line end
    QStringList path;  // Section: its key; Entry: the key holding the value
    QString name;      // Entry: the value name
    QString text;      // Entry: the value's text
    QString rawKey;    // Entry: the text before "=", trimmed
    QString rawPrefix; // Entry: rawKey up to and including its last separator
};

// The file as a list of lines, edited in place so that comments, layout and order survive.
class IniDocument {
public:
    bool Parse(QByteArray bytes, QString& problem);
    QByteArray Serialize() const;

    bool KeyExists(const QStringList& key) const;
    QStringList ValueNames(const QStringList& key) const;
    std::optional<QString> Value(const QStringList& key, const QString& name) const;
    // Each returns whether the document changed.
    bool CreateKey(const QStringList& key);
    bool SetValue(const QStringList& key, const QString& name, const QString& text);
    bool RemoveValue(const QStringList& key, const QString& name);

private:
    static QString SectionText(const QStringList& key);
    void AppendSection(const QStringList& key);

    QList<IniLine> FLines;
    bool FCrLf = false;
    bool FBom = false;
};

bool IniDocument::Parse(QByteArray bytes, QString& problem) {
    *this = IniDocument();
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        FBom = true;
        bytes.remove(0, 3);
    }
    if (bytes.contains('\0')) {
        problem = u"holds a NUL byte"_s;
        return false;
    }
    {
        QStringDecoder decoder(QStringDecoder::Utf8);
        const QString decoded = decoder.decode(bytes); // decoding happens on conversion
        if (decoder.hasError()) {
            problem = u"is not UTF-8 text"_s;
            return false;
        }
    }
    QList<QByteArray> rawLines = bytes.split('\n');
    if (!rawLines.isEmpty() && rawLines.last().isEmpty())
        rawLines.removeLast(); // the final line end
    FCrLf = !rawLines.isEmpty() && rawLines.first().endsWith('\r');
    QStringList section;
    for (qsizetype number = 0; number < rawLines.size(); ++number) {
        IniLine line;
        line.raw = rawLines.at(number);
        if (line.raw.endsWith('\r'))
            line.raw.chop(1);
        const QString lineText = QString::fromUtf8(line.raw);
        const QStringView t = QStringView(lineText).trimmed();
        const auto fail = [&](const QString& what) {
            problem = u"line %1 %2"_s.arg(number + 1).arg(what);
            *this = IniDocument();
            return false;
        };
        if (t.isEmpty() || t.front() == u';' || t.front() == u'#') {
            FLines.append(line);
            continue;
        }
        if (t.front() == u'[') {
            const qsizetype close = t.indexOf(u']');
            if (close < 0)
                return fail(u"opens a section without closing it"_s);
            const QStringView rest = t.mid(close + 1).trimmed();
            if (!rest.isEmpty() && rest.front() != u';' && rest.front() != u'#')
                return fail(u"has text after its section name"_s);
            const QStringView inner = t.mid(1, close - 1).trimmed();
            line.kind = IniLine::Kind::Section;
            if (SameName(inner, u"General"))
                line.path.clear();
            else if (SameName(inner, u"%General"))
                line.path = QStringList{inner.mid(1).toString()};
            else
                for (const QString& part : SplitRawPath(inner))
                    if (!part.isEmpty())
                        line.path.append(part);
            section = line.path;
            FLines.append(line);
            continue;
        }
        const qsizetype equals = t.indexOf(u'=');
        if (equals < 0)
            return fail(u"is neither a section, a value nor a comment"_s);
        const QStringView rawKey = t.left(equals).trimmed();
        qsizetype lastSeparator = -1;
        QStringList parts = SplitRawPath(rawKey, &lastSeparator);
        line.name = parts.takeLast();
        if (line.name.isEmpty())
            return fail(u"has a value without a name"_s);
        if (!UnescapeValue(t.mid(equals + 1), line.text))
            return fail(u"has a value with an unterminated quote or escape"_s);
        line.kind = IniLine::Kind::Entry;
        line.path = section;
        for (const QString& part : parts)
            if (!part.isEmpty())
                line.path.append(part);
        line.rawKey = rawKey.toString();
        line.rawPrefix = rawKey.left(lastSeparator + 1).toString();
        FLines.append(line);
    }
    return true;
}

QByteArray IniDocument::Serialize() const {
    const QByteArray end = FCrLf ? "\r\n" : "\n";
    QByteArray out = FBom ? QByteArray("\xEF\xBB\xBF") : QByteArray();
    for (const IniLine& line : FLines)
        out += line.raw + end;
    return out;
}

bool IniDocument::KeyExists(const QStringList& key) const {
    if (key.isEmpty())
        return true; // the root itself
    for (const IniLine& line : FLines)
        if (line.kind != IniLine::Kind::Other && StartsWithPath(line.path, key))
            return true;
    return false;
}

QStringList IniDocument::ValueNames(const QStringList& key) const {
    QStringList names;
    for (const IniLine& line : FLines)
        if (line.kind == IniLine::Kind::Entry && SamePath(line.path, key) &&
            !names.contains(line.name, Qt::CaseInsensitive))
            names.append(line.name);
    return names;
}

std::optional<QString> IniDocument::Value(const QStringList& key, const QString& name) const {
    // A name written twice: the later line wins, as with QSettings.
    std::optional<QString> text;
    for (const IniLine& line : FLines)
        if (line.kind == IniLine::Kind::Entry && SamePath(line.path, key) && SameName(line.name, name))
            text = line.text;
    return text;
}

QString IniDocument::SectionText(const QStringList& key) {
    if (key.isEmpty())
        return u"General"_s;
    if (key.size() == 1 && SameName(key.first(), u"General"))
        return u'%' + key.first(); // QSettings' spelling of a key that is not the root
    QStringList parts;
    for (const QString& part : key)
        parts.append(EscapeName(part));
    return parts.join(u'\\');
}

void IniDocument::AppendSection(const QStringList& key) {
    if (!FLines.isEmpty() && !FLines.last().raw.trimmed().isEmpty())
        FLines.append(IniLine()); // a blank line between sections
    IniLine header;
    header.kind = IniLine::Kind::Section;
    header.path = key;
    header.raw = (u'[' + SectionText(key) + u']').toUtf8();
    FLines.append(header);
}

bool IniDocument::CreateKey(const QStringList& key) {
    if (KeyExists(key))
        return false;
    AppendSection(key);
    return true;
}

bool IniDocument::SetValue(const QStringList& key, const QString& name, const QString& text) {
    const QString value = EscapeValue(text);
    qsizetype first = -1;
    qsizetype lastOfKey = -1;
    qsizetype lastHeader = -1;
    QList<qsizetype> duplicates;
    for (qsizetype i = 0; i < FLines.size(); ++i) {
        const IniLine& line = FLines.at(i);
        if (!SamePath(line.path, key))
            continue;
        if (line.kind == IniLine::Kind::Section) {
            lastHeader = i;
        } else if (line.kind == IniLine::Kind::Entry) {
            lastOfKey = i;
            if (SameName(line.name, name)) {
                if (first < 0)
                    first = i;
                else
                    duplicates.append(i);
            }
        }
    }
    if (first >= 0) {
        // The value keeps its place and its name's spelling; later duplicates go.
        bool changed = !duplicates.isEmpty();
        IniLine& line = FLines[first];
        if (line.text != text) {
            line.text = text;
            line.raw = (line.rawKey + u'=' + value).toUtf8();
            changed = true;
        }
        for (qsizetype j = duplicates.size() - 1; j >= 0; --j)
            FLines.removeAt(duplicates.at(j));
        return changed;
    }
    IniLine entry;
    entry.kind = IniLine::Kind::Entry;
    entry.path = key;
    entry.name = name;
    entry.text = text;
    qsizetype at = -1;
    if (lastOfKey >= 0) {
        // Right after the key's last value, written the way that value is written.
        entry.rawPrefix = FLines.at(lastOfKey).rawPrefix;
        at = lastOfKey + 1;
    } else if (lastHeader >= 0) {
        at = lastHeader + 1;
        for (qsizetype j = lastHeader + 1; j < FLines.size() && FLines.at(j).kind != IniLine::Kind::Section;
             ++j)
            if (FLines.at(j).kind == IniLine::Kind::Entry)
                at = j + 1;
    } else {
        AppendSection(key);
        at = FLines.size();
    }
    entry.rawKey = entry.rawPrefix + EscapeName(name);
    entry.raw = (entry.rawKey + u'=' + value).toUtf8();
    FLines.insert(at, entry);
    return true;
}

bool IniDocument::RemoveValue(const QStringList& key, const QString& name) {
    const qsizetype before = FLines.size();
    FLines.removeIf([&](const IniLine& line) {
        return line.kind == IniLine::Kind::Entry && SamePath(line.path, key) && SameName(line.name, name);
    });
    return FLines.size() != before;
}

// One warning per file and problem, however often the file is opened.
void WarnOnce(const QString& path, const QString& problem) {
    static QMutex mutex;
    static QSet<QString> warned;
    const QString message =
        u"Registry file %1 %2; it reads as empty and is not rewritten."_s.arg(path, problem);
    QMutexLocker locker(&mutex);
    if (warned.contains(message))
        return;
    warned.insert(message);
    qWarning().noquote() << message;
}

enum class Load { Missing, Loaded, Unusable };

Load LoadDocument(const QString& path, IniDocument& document) {
    document = IniDocument();
    if (!QFileInfo::exists(path))
        return Load::Missing;
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        WarnOnce(path, u"cannot be read"_s);
        return Load::Unusable;
    }
    const QByteArray bytes = file.read(MaxFileSize + 1);
    if (file.error() != QFileDevice::NoError) {
        WarnOnce(path, u"cannot be read (%1)"_s.arg(file.errorString()));
        return Load::Unusable;
    }
    if (bytes.size() > MaxFileSize) {
        WarnOnce(path, u"is larger than %1 bytes"_s.arg(MaxFileSize));
        return Load::Unusable;
    }
    QString problem;
    if (!document.Parse(bytes, problem)) {
        WarnOnce(path, problem);
        return Load::Unusable;
    }
    return Load::Loaded;
}

// A file as `stat` sees it: which file it is, how long, and when it was last written and changed.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileStamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

std::optional<FileStamp> StampOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

// The clock that stamps files moves in steps of a few milliseconds: a file written twice within
// one step can look unchanged. A file untouched for this long is past that.
bool Settled(const FileStamp& stamp) {
    constexpr time_t settleSeconds = 2;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return stamp.modified.tv_sec + settleSeconds < now.tv_sec &&
           stamp.changed.tv_sec + settleSeconds < now.tv_sec;
}

// The files as last read for reading a key, by path. Start-up reads a dozen values, each in a
// call of its own; a file whose stamp is still the one it was read with is not read and parsed
// again. Only a settled file is kept, so a file replaced since reads anew.
class ReadCache {
public:
    bool Find(const QString& path, const FileStamp& stamp, IniDocument& document) {
        QMutexLocker locker(&FMutex);
        const auto found = FEntries.constFind(path);
        if (found == FEntries.cend() || !(found->stamp == stamp))
            return false;
        document = found->document;
        return true;
    }
    void Keep(const QString& path, const FileStamp& stamp, const IniDocument& document) {
        QMutexLocker locker(&FMutex);
        FEntries.insert(path, Entry{stamp, document});
    }

private:
    struct Entry {
        FileStamp stamp;
        IniDocument document;
    };
    QMutex FMutex;
    QHash<QString, Entry> FEntries;
};

ReadCache& SettledFiles() {
    static ReadCache cache;
    return cache;
}

// LoadDocument for reading only: a settled file unchanged since it was last read is not read again.
Load LoadDocumentToRead(const QString& path, IniDocument& document) {
    const std::optional<FileStamp> before = StampOf(path);
    if (before && Settled(*before) && SettledFiles().Find(path, *before, document))
        return Load::Loaded;
    const Load load = LoadDocument(path, document);
    // Kept only when the file did not change while it was read.
    if (load == Load::Loaded && before && Settled(*before) && StampOf(path) == before)
        SettledFiles().Keep(path, *before, document);
    return load;
}

// QLockFile does not exclude threads of one process; this does.
QMutex& WriteMutex() {
    static QMutex mutex;
    return mutex;
}

// Reads the root's file under its lock, lets `edit` change it, and when it changed replaces
// the file atomically. False when the file cannot be locked, read or replaced; the file is
// then exactly as it was.
template <typename Edit> bool ModifyDocument(RegistryRoot root, IniDocument& document, Edit&& edit) {
    QMutexLocker locker(&WriteMutex());
    const QString path = SettingsLocation(root);
    {
        // An edit that changes nothing in the file as it is now needs neither the lock file nor
        // a new file, both of which go to the disk. Files are only ever replaced whole, so this
        // reading is one the locked path could have made too.
        IniDocument unchanged;
        if (LoadDocument(path, unchanged) == Load::Loaded && QFileInfo(path).isWritable() &&
            !edit(unchanged)) {
            document = std::move(unchanged);
            return true;
        }
    }
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    if (!QFileInfo::exists(folder)) {
        if (!QDir().mkpath(folder))
            return false;
        // Every user reads the machine's settings, whatever the creator's umask.
        if (root == RegistryRoot::LocalMachine)
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                              QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                              QFileDevice::ExeOther);
    }
    QLockFile lock(path + u".lock"_s);
    if (!lock.tryLock(LockWaitMs))
        return false;
    IniDocument current;
    const Load load = LoadDocument(path, current);
    // A file this user may not write is not opened for writing, as a registry key is not.
    if (load == Load::Unusable || (load == Load::Loaded && !QFileInfo(path).isWritable()))
        return false;
    if (!edit(current)) {
        document = std::move(current);
        return true;
    }
    QSaveFile file(path);
    file.setDirectWriteFallback(false); // never write over the old file in place
    if (!file.open(QIODevice::WriteOnly))
        return false;
    if (load == Load::Missing && root == RegistryRoot::LocalMachine)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                            QFileDevice::ReadOther);
    const QByteArray bytes = current.Serialize();
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    if (!file.commit())
        return false;
    document = std::move(current);
    return true;
}

} // namespace

struct SettingsKey::Private {
    RegistryRoot root = RegistryRoot::CurrentUser;
    QStringList path;
    bool writable = false;
    IniDocument document; // the file as read when opened, or as last written through this key
};

QString SettingsLocation(RegistryRoot root) {
    const QString folder = qEnvironmentVariable("ZEVRA_REGISTRY_DIR");
    if (!folder.isEmpty())
        return QDir::cleanPath(QDir(folder).absoluteFilePath(
            root == RegistryRoot::CurrentUser ? u"user.ini"_s : u"machine.ini"_s));
    if (root == RegistryRoot::LocalMachine)
        return u"/etc/xdg/zevra/registry.ini"_s;
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty() || QDir::isRelativePath(config)) // relative values are to be ignored
        config = QDir::homePath() + u"/.config"_s;
    return QDir::cleanPath(config + u"/zevra/registry.ini"_s);
}

std::optional<SettingsKey> SettingsKey::OpenForRead(RegistryRoot root, const QString& keyPath) {
    auto d = std::make_unique<Private>();
    d->root = root;
    d->path = SplitKeyPath(keyPath);
    LoadDocumentToRead(SettingsLocation(root), d->document);
    if (!d->document.KeyExists(d->path))
        return std::nullopt;
    return SettingsKey(std::move(d));
}

std::optional<SettingsKey> SettingsKey::OpenForWrite(RegistryRoot root, const QString& keyPath) {
    auto d = std::make_unique<Private>();
    d->root = root;
    d->path = SplitKeyPath(keyPath);
    d->writable = true;
    if (!ModifyDocument(root, d->document, [&](IniDocument& doc) { return doc.CreateKey(d->path); }))
        return std::nullopt;
    return SettingsKey(std::move(d));
}

QStringList SettingsKey::ValueNames() const {
    return d->document.ValueNames(d->path);
}

std::optional<QString> SettingsKey::ReadText(const QString& name) const {
    return d->document.Value(d->path, name);
}

bool SettingsKey::WriteText(const QString& name, const QString& text) {
    if (!d->writable || name.isEmpty())
        return false;
    return ModifyDocument(d->root, d->document,
                          [&](IniDocument& doc) { return doc.SetValue(d->path, name, text); });
}

bool SettingsKey::RemoveValue(const QString& name) {
    if (!d->writable)
        return false;
    return ModifyDocument(d->root, d->document, [&](IniDocument& doc) {
        bool changed = doc.RemoveValue(d->path, name);
        // The key stays, even when that value was all that made it exist in the file.
        changed = doc.CreateKey(d->path) || changed;
        return changed;
    });
}

#endif // Q_OS_WIN

SettingsKey::SettingsKey(std::unique_ptr<Private> dd) : d(std::move(dd)) {}
SettingsKey::SettingsKey(SettingsKey&&) noexcept = default;
SettingsKey& SettingsKey::operator=(SettingsKey&&) noexcept = default;
SettingsKey::~SettingsKey() = default;

} // namespace zevra
