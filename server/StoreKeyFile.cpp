/*
 * Makes, reads and writes the text file that holds a store's secrets, and creates or checks files
 * meant for their owner alone. Writing goes through a temporary file that is flushed, linked to
 * its final name and then removed; reading takes `name=value` lines in any order and accepts the
 * result once the set is complete. Errors in reading, writing and creating are raised as
 * EZevraError, while the permission check logs and goes on.
 */
#include "StoreKeyFile.h"

#include "ServerLog.h"
#include "handlers/Credentials.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zevra::server {

namespace {

constexpr char kHeading[] = "# zevra-server keys: whoever reads this file can sign tokens for this server;"
                            " keep it readable by the server's account only\n";

QString Errno() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The context passcode: printable, no caret (it travels in result lines).
QString NewPasscode() {
    const QByteArray raw = RandomBytes(24);
    QString passcode;
    // One character per random byte: the cast keeps the index from going negative where char is
    // signed, and the remainder picks one of 57 characters (byte 60 gives index 3, "D").
    for (char c : raw)
        passcode += QLatin1Char("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789"[quint8(c) % 57]);
    return passcode;
}

bool WriteAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    // write() may take fewer bytes than asked, so the loop goes on from `done`; an interrupted
    // call is repeated without moving it. On false, errno still tells the caller why.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

StoreKeys NewStoreKeys() {
    return StoreKeys{RandomBytes(32), RandomBytes(32), NewPasscode()};
}

std::optional<StoreKeys> ReadKeyFile(const QString& path) {
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw EZevraError(QStringLiteral("Cannot read the key file %1: %2").arg(path, file.errorString()));
    StoreKeys keys;
    // Reads at most 64 KiB, so a wrong path to a huge file does not fill memory.
    const QByteArray all = file.read(64 * 1024);
    for (const QByteArray& raw : all.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        // A line without "=" gives -1 and one beginning with "=" gives 0; the `equals > 0` tests
        // drop both. Unknown names are passed over, and of a repeated name the last line counts.
        const qsizetype equals = line.indexOf('=');
        const QByteArray name = line.left(equals);
        const QByteArray value = line.mid(equals + 1);
        if (equals > 0 && name == "lookup_salt")
            keys.lookupSalt = QByteArray::fromHex(value);
        else if (equals > 0 && name == "token_key")
            keys.tokenKey = QByteArray::fromHex(value);
        else if (equals > 0 && name == "context_passcode")
            keys.contextPasscode = QString::fromLatin1(value);
    }
    if (!keys.IsComplete())
        throw EZevraError(
            QStringLiteral("The key file %1 is damaged: it lacks some of the store's keys.").arg(path));
    return keys;
}

void WriteKeyFile(const QString& path, const StoreKeys& keys) {
    if (QFileInfo::exists(path))
        throw EZevraError(QStringLiteral("The key file %1 exists already; it is never replaced.").arg(path));
    // Written whole under a temporary name, then linked to its name: the name never shows half a
    // file, and link() refuses to replace one that appeared meanwhile.
    QByteArray temporary = QFile::encodeName(path) + ".XXXXXX";
    // mkstemp() fills in the X's in place, so `temporary` holds the real name for link() and
    // unlink(). It lies in the same folder because link() cannot cross file systems.
    const int fd = ::mkstemp(temporary.data()); // mode 0600
    if (fd < 0)
        throw EZevraError(QStringLiteral("Cannot create the key file %1: %2").arg(path, Errno()));
    const QByteArray text = QByteArray(kHeading) + "lookup_salt=" + keys.lookupSalt.toHex() +
                            "\ntoken_key=" + keys.tokenKey.toHex() +
                            "\ncontext_passcode=" + keys.contextPasscode.toLatin1() + '\n';
    // Flushed before it is linked, so the final name does not appear ahead of the contents on
    // disk.
    const bool written = WriteAll(fd, text) && ::fsync(fd) == 0;
    // Kept now, since close() and unlink() may change errno.
    const QString failure = written ? QString() : Errno();
    ::close(fd);
    const bool linked = written && ::link(temporary.constData(), QFile::encodeName(path).constData()) == 0;
    const QString linkFailure = written && !linked ? Errno() : QString();
    ::unlink(temporary.constData());
    if (!written)
        throw EZevraError(QStringLiteral("Cannot write the key file %1: %2").arg(path, failure));
    if (!linked)
        throw EZevraError(QStringLiteral("Cannot create the key file %1: %2").arg(path, linkFailure));
    // The new name must survive a power cut before the keys leave the database.
    const int folder = ::open(QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                              O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

void CreatePrivateFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
        return;
    }
    // An existing file counts as success, and its contents and mode stay as they were.
    if (errno != EEXIST)
        throw EZevraError(QStringLiteral("Cannot create %1: %2").arg(path, Errno()));
}

void WarnIfNotPrivate(const QString& path, const QString& what) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return;
    // Any group or other bit is enough: mode 0640 leaves 040 under this mask and is logged as
    // "0640".
    if ((info.st_mode & 077) == 0)
        return;
    LogLine(QStringLiteral("warning: %1 %2 can be read or written by other users (mode %3); "
                           "make it readable by the server's account only (chmod 600)")
                .arg(what, path)
                .arg(info.st_mode & 0777, 4, 8, QLatin1Char('0')));
}

} // namespace zevra::server
