#pragma once

// The lasting record of the activity log: every entry the order engine adds is also appended to
// a journal file, one per day, in $XDG_DATA_HOME/zevra/activity/ (by default
// ~/.local/share/zevra/activity/), named YYYY-MM-DD.log. Each entry starts with a stamp line:
// the time, the signed-on user's name and DUZ, the server and port. The log page is emptied when
// the order dates change; the journal never is.
//
// The files hold patient names: the folders are made for the owner only (0700) and the files
// are created 0600, never through a link. A folder (or the one above it) or a day file that
// another user owns or others may write to is refused: the journal is then off for the session,
// with the reason in ErrorText, and the work goes on without it. Entries are handed to the system as they are
// written (a killed program loses none; an entry of more than a megabyte goes in appends of
// whole lines), and Sync writes them through to the disk.

#include <QDate>
#include <QFile>
#include <QString>
#include <QStringList>

#include <functional>

namespace zevra {

// Who did it, and where, for the stamp line.
struct tJournalStamp {
    QString userName;
    QString duz;
    QString server;
    int port = 0;
};

// The stamp of the shared broker's signed-on user and server (empty texts when there is none).
tJournalStamp SharedBrokerStamp();

class tActivityJournal {
public:
    using StampSource = std::function<tJournalStamp()>;

    explicit tActivityJournal(QString folder, StampSource stamp = SharedBrokerStamp);
    tActivityJournal(const tActivityJournal&) = delete;
    tActivityJournal& operator=(const tActivityJournal&) = delete;

    // $XDG_DATA_HOME/zevra/activity, or ~/.local/share/zevra/activity when it is not set.
    static QString DefaultFolder();

    // One entry: a stamp line, then `text` line by line (CR LF, CR or LF end a line). A long
    // text goes out in appends of whole lines, so it is never converted whole.
    void Append(QStringView text);
    // One entry of many lines, without joining them first.
    void AppendLines(const QStringList& lines);
    // Writes everything through to the disk; false when that failed (ErrorText says why).
    bool Sync();

    const QString& Folder() const { return FFolder; }
    // The file of one day.
    QString FilePath(QDate day) const;
    // Why a write failed; empty while every write succeeded.
    const QString& ErrorText() const { return FErrorText; }

private:
    // The stamp line of an entry made now, with today's file open; false when it cannot be.
    bool BeginEntry(QByteArray& out);
    void Write(const QByteArray& bytes);
    // `line` onto `out`, and `out` written once it holds a batch.
    void AppendBatched(QByteArray& out, QStringView line);
    // Makes the folder and opens the day's file, checking both are the user's alone.
    bool OpenDayFile(QDate day);
    QString FolderProblem() const;
    void Fail(const QString& what);
    // Fails for good: no later entry tries the folder again.
    void TurnOff(const QString& why);

    QString FFolder;
    StampSource FStamp;
    QFile FFile;
    QDate FFileDay;
    QString FErrorText;
    bool FOff = false;
};

} // namespace zevra
