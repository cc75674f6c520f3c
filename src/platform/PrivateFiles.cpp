/*
 * Makes private folders, checks who owns and may write to a path, and opens or writes private
 * files. The checks return the reason as text, and an empty text means no objection.
 * PrivateFolderProblem and OpenPrivateFileToAppend share OwnerProblem, while ParentFolderProblem
 * applies a looser rule of its own. Making a folder does not check its owner or rights, so a
 * caller that needs this asks PrivateFolderProblem as well.
 */
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace zevra {

namespace {

QString Native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// Reads errno, so it has to run before another system call can overwrite the failure's code.
QString SystemReason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// What is wrong with the owner and rights of `info` for a private file or folder; empty when
// nothing is.
QString OwnerProblem(const QString& path, const struct stat& info) {
    if (info.st_uid != ::geteuid())
        return u"%1 belongs to another user"_s.arg(Native(path));
    // Reading by others is no objection here: 0644 passes, 0664 does not.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return u"others may write to %1"_s.arg(Native(path));
    return {};
}

} // namespace

QString MakePrivateFolder(const QString& path) {
    const QString clean = QDir::cleanPath(QDir(path).absolutePath());
    // Each folder from the top down; only those missing are made, so the rights of folders that
    // are already there stay the owner's business.
    qsizetype at = clean.startsWith(u'/') ? 1 : 0;
    // For /a/b the steps are /a and /a/b; starting past the leading slash avoids an empty first
    // step.
    for (;;) {
        const qsizetype slash = clean.indexOf(u'/', at);
        const QString step = slash < 0 ? clean : clean.left(slash);
        const QByteArray local = QFile::encodeName(step);
        // EEXIST also comes back for a plain file of that name, which the stat after the loop
        // catches for the last step.
        if (::mkdir(local.constData(), 0700) != 0 && errno != EEXIST)
            return u"the folder %1 cannot be made: %2"_s.arg(Native(step), SystemReason());
        if (slash < 0)
            break;
        at = slash + 1;
    }
    struct stat info {};
    if (::stat(QFile::encodeName(clean).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return u"%1 is not a folder"_s.arg(Native(clean));
    return {};
}

QString PrivateFolderProblem(const QString& path) {
    struct stat info {};
    // lstat looks at a link itself, so a link to a folder fails the test below.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return u"%1: %2"_s.arg(Native(path), SystemReason());
    if (!S_ISDIR(info.st_mode))
        return u"%1 is not a folder"_s.arg(Native(path));
    return OwnerProblem(path, info);
}

QString ParentFolderProblem(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return u"%1: %2"_s.arg(Native(path), SystemReason());
    if (info.st_uid != ::geteuid() && info.st_uid != 0)
        return u"%1 belongs to another user"_s.arg(Native(path));
    // Mode 1777 passes, 0777 does not.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0)
        return u"others may write to %1"_s.arg(Native(path));
    return {};
}

int OpenPrivateFileToAppend(const QString& path, QString& why) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = errno == ELOOP ? u"%1 is a link"_s.arg(Native(path))
                             : u"%1: %2"_s.arg(Native(path), SystemReason());
        return -1;
    }
    struct stat info {};
    // Asks about the open descriptor, not the path, which may name another file by now.
    if (::fstat(fd, &info) != 0)
        why = u"%1: %2"_s.arg(Native(path), SystemReason());
    else if (!S_ISREG(info.st_mode))
        why = u"%1 is not a plain file"_s.arg(Native(path));
    else
        why = OwnerProblem(path, info);
    // A file of the owner's that others may read is made private again.
    if (why.isEmpty() && (info.st_mode & 0077) != 0 && ::fchmod(fd, 0600) != 0)
        why = u"%1: %2"_s.arg(Native(path), SystemReason());
    if (!why.isEmpty()) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool WritePrivateFile(const QString& path, const QByteArray& bytes, QString* why) {
    QSaveFile file(path);
    // The rights are set before any byte is written, and the new content takes the place of the
    // old only at commit.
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
