#include "app/ActivityJournal.h"

#include "broker/TCallport.h"
#include "broker/TZevraUser.h"
#include "net/QXNet.h"
#include "platform/PrivateFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace zevra {

namespace {

constexpr QFileDevice::Permissions OwnerOnlyFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// An entry longer than this goes to the file in appends of about this size, each of whole
// lines, so that a list of a million lines is never held a second time as one buffer.
constexpr qsizetype JournalBatchBytes = 1 << 20;

void AppendLine(QByteArray& out, QStringView line) {
    // Most lines are plain ASCII: copied straight in, without a converted copy of each line.
    const qsizetype at = out.size();
    out.resize(at + line.size() + 1);
    char* const bytes = out.data() + at;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const char16_t c = line[i].unicode();
        if (c >= 0x80) {
            out.truncate(at);
            out += line.toUtf8();
            out += '\n';
            return;
        }
        bytes[i] = static_cast<char>(c);
    }
    bytes[line.size()] = '\n';
}

// Calls `take` with each line of `text` as the log keeps them (CR LF, CR or LF between them); an
// ending break ends the last line instead of starting an empty one.
template <typename Take> void ForEachTextLine(QStringView text, Take take) {
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        take(text.sliced(start, i - start));
        if (c == u'\r' && i + 1 < size && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < size)
        take(text.sliced(start));
}

} // namespace

tJournalStamp SharedBrokerStamp() {
    tJournalStamp stamp;
    if (const TCallport* broker = SharedBroker()) {
        stamp.userName = broker->User().Name();
        stamp.duz = broker->User().DUZ();
        stamp.server = broker->Server();
        stamp.port = broker->ListenerPort();
    }
    return stamp;
}

tActivityJournal::tActivityJournal(QString folder, StampSource stamp)
    : FFolder(std::move(folder)), FStamp(std::move(stamp)) {}

QString tActivityJournal::DefaultFolder() {
    // XDG_DATA_HOME is read by hand: QStandardPaths adds the application's name.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + u"/.local/share"_s;
    return base + u"/zevra/activity"_s;
}

QString tActivityJournal::FilePath(QDate day) const {
    return FFolder + u'/' + day.toString(u"yyyy-MM-dd"_s) + u".log"_s;
}

void tActivityJournal::Fail(const QString& what) {
    FErrorText = what;
}

void tActivityJournal::TurnOff(const QString& why) {
    Fail(why);
    FOff = true;
}

QString tActivityJournal::FolderProblem() const {
    // The folder above is checked too: whoever may write there may put a folder of their own
    // in the journal's place.
    if (QString problem = ParentFolderProblem(QFileInfo(FFolder).absolutePath()); !problem.isEmpty())
        return problem;
    return PrivateFolderProblem(FFolder);
}

bool tActivityJournal::OpenDayFile(QDate day) {
    if (QString why = MakePrivateFolder(FFolder); !why.isEmpty()) {
        TurnOff(why);
        return false;
    }
    if (QString why = FolderProblem(); !why.isEmpty()) {
        TurnOff(why);
        return false;
    }
    QFile::setPermissions(FFolder, OwnerOnlyFolder);
    FFile.setFileName(FilePath(day));
    QString why;
    const int fd = OpenPrivateFileToAppend(FFile.fileName(), why);
    // Unbuffered: each entry is one append of its own, whole even when two sessions of the tool
    // write to the day's file at once.
    if (fd < 0 || !FFile.open(fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                              QFileDevice::AutoCloseHandle)) {
        if (fd >= 0) {
            why = u"%1: %2"_s.arg(QDir::toNativeSeparators(FFile.fileName()), FFile.errorString());
            ::close(fd);
        }
        TurnOff(why);
        return false;
    }
    return true;
}

bool tActivityJournal::BeginEntry(QByteArray& out) {
    if (FOff)
        return false;
    const QDateTime now = QDateTime::currentDateTime();
    if (!FFile.isOpen() || FFileDay != now.date()) {
        FFile.close();
        if (!OpenDayFile(now.date()))
            return false;
        FFileDay = now.date();
    }
    const tJournalStamp stamp = FStamp ? FStamp() : tJournalStamp();
    AppendLine(out, u"--- %1  %2 (DUZ %3)  %4:%5"_s
                        .arg(now.toString(Qt::ISODateWithMs), stamp.userName, stamp.duz, stamp.server)
                        .arg(stamp.port));
    return true;
}

void tActivityJournal::Write(const QByteArray& bytes) {
    // Handed to the system at once: what is written survives the program being killed.
    if (FFile.write(bytes) != bytes.size() || !FFile.flush())
        Fail(u"%1: %2"_s.arg(QDir::toNativeSeparators(FFile.fileName()), FFile.errorString()));
}

void tActivityJournal::Append(QStringView text) {
    QByteArray out;
    if (!BeginEntry(out))
        return;
    out.reserve(std::min<qsizetype>(JournalBatchBytes + 4096, out.size() + text.size() + 64));
    ForEachTextLine(text, [&](QStringView line) { AppendBatched(out, line); });
    if (!out.isEmpty())
        Write(out);
}

void tActivityJournal::AppendBatched(QByteArray& out, QStringView line) {
    AppendLine(out, line);
    if (out.size() >= JournalBatchBytes) {
        Write(out);
        out.truncate(0); // the room stays for the next batch
    }
}

void tActivityJournal::AppendLines(const QStringList& lines) {
    QByteArray out;
    if (!BeginEntry(out))
        return;
    out.reserve(std::min<qsizetype>(JournalBatchBytes + 4096, 64 * (lines.size() + 1)));
    for (const QString& line : lines)
        AppendBatched(out, line);
    if (!out.isEmpty())
        Write(out);
}

bool tActivityJournal::Sync() {
    if (!FFile.isOpen())
        return FErrorText.isEmpty();
    if (!FFile.flush() || ::fsync(FFile.handle()) != 0) {
        Fail(u"%1 cannot be written to the disk: %2"_s.arg(QDir::toNativeSeparators(FFile.fileName()),
                                                           QString::fromLocal8Bit(strerror(errno))));
        return false;
    }
    return true;
}

} // namespace zevra
