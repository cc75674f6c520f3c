// The activity journal on a real folder: the layout of its entries and stamps, one file per day
// kept by every session that writes to it, owner-only rights, where it lives, and a folder that
// cannot be written (a clear reason, no crash).

#include "app/ActivityJournal.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace zevra;

namespace {

// Passed to each journal under test as the callable that supplies its stamp. The values are
// spelled out again in StampEnd, so a change here has to be made there too.
tJournalStamp Clinician() {
    return {u"OKAFOR,DANIEL"_s, u"42"_s, u"clinical.example.org"_s, 9200};
}

// Reads today's file back from disk rather than asking the journal. A file that cannot be opened
// gives the single line "(no file)", so a failing comparison shows the cause instead of an empty
// list.
QStringList FileLines(const tActivityJournal& journal) {
    QFile file(journal.FilePath(QDate::currentDate()));
    if (!file.open(QIODevice::ReadOnly))
        return {u"(no file)"_s};
    // Split at LF only: a CR left in the file would stay on its line and fail the comparison.
    QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // "a\nb\n" splits into "a", "b" and an empty string. Just that one is dropped, so an empty
    // line that ends an entry still counts.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast(); // the break that ends the last line
    return lines;
}

// What another user made, or may change, in the journal's place.
enum class Foreign {
    WritableFolder,
    WritableParent,
    FolderOfAnother,
    DayFileOfAnother,
    WritableDayFile,
    DayFileLink
};
// It has to differ from the user running the test, who is root in the rows that use it.
constexpr uid_t AnotherUser = 65534;

// Everything in the stamp after the time, with its two leading spaces. stampLine() uses its length
// to cut out the time, so the spacing matters as much as the words.
const QString StampEnd = u"  OKAFOR,DANIEL (DUZ 42)  clinical.example.org:9200"_s;

} // namespace

// Needed by addColumn<Foreign>() and QFETCH, which carry the value through the test table. The
// macro has to stand at global scope, hence after the unnamed namespace.
Q_DECLARE_METATYPE(Foreign)

class TestActivityJournal : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds the rows for entryLines() by the _data ending, so the two names have to change
    // together.
    void entryLines_data();
    void entryLines();
    void manyLinesAsGiven();
    void gatheredLinesAsListed_data();
    void gatheredLinesAsListed();
    void stampLine();
    void sessionsShareTheDayFile();
    void ownerOnly();
    void defaultFolder_data();
    void defaultFolder();
    void unwritableFolder();
    void foldersPrivateWhateverTheUmask();
    void foreignPlacesRefused_data();
    void foreignPlacesRefused();
};

void TestActivityJournal::entryLines_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("one line") << u"Reassigning Orders..."_s << QStringList{u"Reassigning Orders..."_s};
    QTest::newRow("CR LF between") << u"a\r\nb"_s << QStringList{u"a"_s, u"b"_s};
    // A break at the end closes the last line and does not open another: two lines, not three.
    QTest::newRow("ending break") << u"a\r\nb\r\n"_s << QStringList{u"a"_s, u"b"_s};
    QTest::newRow("empty line kept") << u"a\r\n\r\nb"_s << QStringList{u"a"_s, QString(), u"b"_s};
    // CR and LF each end a line alone, yet side by side they count as one break, as the CR LF rows
    // show.
    QTest::newRow("CR and LF alone") << u"a\rb\nc"_s << QStringList{u"a"_s, u"b"_s, u"c"_s};
    // An empty text still makes an entry: the stamp is written with no line below it.
    QTest::newRow("nothing") << QString() << QStringList{};
    QTest::newRow("not ASCII") << u"MÜLLER,JÖRG^5^125"_s << QStringList{u"MÜLLER,JÖRG^5^125"_s};
}

void TestActivityJournal::entryLines() {
    QFETCH(QString, text);
    QFETCH(QStringList, lines);
    QTemporaryDir folder;
    tActivityJournal journal(folder.path(), Clinician);
    journal.Append(text);
    const QStringList written = FileLines(journal);
    QVERIFY(!written.isEmpty());
    QVERIFY2(written.first().startsWith(u"--- "_s) && written.first().endsWith(StampEnd),
             qPrintable(written.first()));
    QCOMPARE(written.mid(1), lines);
    QVERIFY(journal.ErrorText().isEmpty());
    QVERIFY(journal.Sync());
}

void TestActivityJournal::manyLinesAsGiven() {
    QTemporaryDir folder;
    tActivityJournal journal(folder.path(), Clinician);
    const QStringList lines{u"4567^1"_s, QString(), u"4568^0^no such order"_s};
    journal.AppendLines(lines);
    journal.Append(u"next"_s);
    const QStringList written = FileLines(journal);
    // Stamp, three lines, stamp, one line: the empty line in the middle is counted, and the second
    // stamp lands at index 4.
    QCOMPARE(written.size(), 6);
    QCOMPARE(written.mid(1, 3), lines);
    QVERIFY(written.at(4).startsWith(u"--- "_s));
    QCOMPARE(written.at(5), u"next"_s);
}

void TestActivityJournal::gatheredLinesAsListed_data() {
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("none") << QStringList{};
    QTest::newRow("empty and not ASCII")
        << QStringList{u"4567^1"_s, QString(), u"MÜLLER,JÖRG^5^125"_s, u"4568^0^no such order"_s};
    // More than one append's worth, and one line longer than an append.
    QStringList many;
    // The first arg() fills both %1 and the second fills %2, so i = 3 gives "PATIENT,NUMBER
    // 3^3^21". All the lines together come to a little over a million characters.
    for (int i = 0; i < 40000; ++i)
        many << u"PATIENT,NUMBER %1^%1^%2"_s.arg(i).arg(i * 7);
    QTest::newRow("several appends") << many;
    // The short lines on both sides show whether the long one swallows or cuts into its
    // neighbours.
    QTest::newRow("a line longer than an append")
        << QStringList{u"before"_s, QString(1536 * 1024, u'x'), u"after"_s};
}

// An answer's lines as the log holds them (each ended by CR LF) make the entry their list would,
// also when the text takes several appends.
void TestActivityJournal::gatheredLinesAsListed() {
    QFETCH(QStringList, lines);
    QTemporaryDir folder;
    tActivityJournal journal(folder.path(), Clinician);
    QString logText;
    for (const QString& line : std::as_const(lines))
        logText += line + u"\r\n"_s;
    // The same lines go in twice, first as one text and then as a list, so one file holds both
    // entries to compare.
    journal.Append(logText);
    journal.AppendLines(lines);
    const QStringList written = FileLines(journal);
    QCOMPARE(written.size(), 2 * (lines.size() + 1));
    QVERIFY(written.first().endsWith(StampEnd));
    QCOMPARE(written.mid(1, lines.size()), lines);
    QVERIFY(written.at(lines.size() + 1).endsWith(StampEnd));
    QCOMPARE(written.mid(lines.size() + 2), lines);
    QVERIFY(journal.ErrorText().isEmpty());
}

void TestActivityJournal::stampLine() {
    QTemporaryDir folder;
    tActivityJournal journal(folder.path(), Clinician);
    // The span is widened by a millisecond on each side, so that rounding to whole milliseconds
    // cannot put the stamp outside it.
    const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
    journal.Append(u"x"_s);
    const QDateTime after = QDateTime::currentDateTime().addMSecs(1);
    const QString stamp = FileLines(journal).value(0);
    QVERIFY(stamp.endsWith(StampEnd));
    // Skips the four characters of "--- " and leaves off StampEnd; what remains has to be an ISO
    // time with milliseconds.
    const QDateTime when =
        QDateTime::fromString(stamp.mid(4, stamp.size() - 4 - StampEnd.size()), Qt::ISODateWithMs);
    QVERIFY2(when.isValid(), qPrintable(stamp));
    QVERIFY(when >= before && when <= after);

    // No one signed on: the stamp still has its place for each part.
    tActivityJournal anonymous(folder.path(), [] { return tJournalStamp{}; });
    // Goes into the same folder, so it follows the first entry: stamp, "x", stamp, "y". Its stamp
    // is therefore at index 2.
    anonymous.Append(u"y"_s);
    QVERIFY(FileLines(journal).at(2).endsWith(u"   (DUZ )  :0"_s));
}

void TestActivityJournal::sessionsShareTheDayFile() {
    QTemporaryDir folder;
    {
        // This journal is destroyed before the next one is made, so the second has to add to a
        // file that already exists and not start it afresh.
        tActivityJournal first(folder.path(), Clinician);
        first.Append(u"first session"_s);
    }
    tActivityJournal second(folder.path(), Clinician);
    second.Append(u"second session"_s);
    const QStringList written = FileLines(second);
    QCOMPARE(written.size(), 4);
    QCOMPARE(written.at(1), u"first session"_s);
    QCOMPARE(written.at(3), u"second session"_s);
    QCOMPARE(QFileInfo(second.FilePath(QDate::currentDate())).fileName(),
             QDate::currentDate().toString(u"yyyy-MM-dd"_s) + u".log"_s);

    // Two sessions open at once: their entries follow each other whole, in the order written.
    tActivityJournal third(folder.path(), Clinician);
    second.AppendLines({u"second 1"_s, u"second 2"_s});
    third.AppendLines({u"third 1"_s, u"third 2"_s});
    // Written by the older journal after the newer one has added its entry, so it must go to the
    // file's present end and not to where this journal last stopped.
    second.Append(u"second 3"_s);
    const QStringList all = FileLines(third);
    QCOMPARE(all.size(), 4 + 3 + 3 + 2);
    QCOMPARE(all.mid(5, 2), (QStringList{u"second 1"_s, u"second 2"_s}));
    QCOMPARE(all.mid(8, 2), (QStringList{u"third 1"_s, u"third 2"_s}));
    QCOMPARE(all.at(11), u"second 3"_s);
}

void TestActivityJournal::ownerOnly() {
    QTemporaryDir base;
    const QString folder = base.filePath(u"zevra/activity"_s);
    tActivityJournal journal(folder, Clinician);
    journal.Append(u"patients' names"_s);
    // The rights of group and others only; foldersPrivateWhateverTheUmask() checks the exact
    // modes, the owner's included.
    const QFileDevice::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                            QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    QCOMPARE(QFileInfo(folder).permissions() & others, QFileDevice::Permissions());
    QCOMPARE(QFileInfo(journal.FilePath(QDate::currentDate())).permissions() & others,
             QFileDevice::Permissions());
}

void TestActivityJournal::defaultFolder_data() {
    QTest::addColumn<QByteArray>("xdgDataHome");
    QTest::addColumn<QString>("expected");
    QTest::newRow("set") << QByteArray("/srv/data") << u"/srv/data/zevra/activity"_s;
    QTest::newRow("empty") << QByteArray() << QDir::homePath() + u"/.local/share/zevra/activity"_s;
    QTest::newRow("relative, so ignored")
        << QByteArray("data") << QDir::homePath() + u"/.local/share/zevra/activity"_s;
}

void TestActivityJournal::defaultFolder() {
    QFETCH(QByteArray, xdgDataHome);
    QFETCH(QString, expected);
    const QByteArray saved = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", xdgDataHome);
    const QString folder = tActivityJournal::DefaultFolder();
    // Put back before the comparison, because a failing QCOMPARE returns from the function at
    // once.
    qputenv("XDG_DATA_HOME", saved);
    QCOMPARE(folder, expected);
}

void TestActivityJournal::unwritableFolder() {
    QTemporaryDir base;
    // A plain file where a parent folder is needed stops root too, whom missing write permission
    // would not.
    QFile blocker(base.filePath(u"not a folder"_s));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    tActivityJournal journal(blocker.fileName() + u"/activity"_s, Clinician);
    journal.Append(u"lost?"_s);
    journal.AppendLines({u"a"_s});
    QVERIFY2(journal.ErrorText().contains(u"not a folder"_s), qPrintable(journal.ErrorText()));
    QVERIFY(!journal.Sync());
}

void TestActivityJournal::foldersPrivateWhateverTheUmask() {
    QTemporaryDir base;
    // With a umask of 0 nothing is masked out, so private modes can only come from the journal
    // itself. The old mask is restored before the first check that could return early.
    const mode_t saved = ::umask(0);
    tActivityJournal journal(base.filePath(u"share/zevra/activity"_s), Clinician);
    journal.Append(u"patients' names"_s);
    ::umask(saved);
    QVERIFY2(journal.ErrorText().isEmpty(), qPrintable(journal.ErrorText()));
    // The folders made on the way count as well, not just the last one.
    for (const QString& made : {u"share"_s, u"share/zevra"_s, u"share/zevra/activity"_s}) {
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(base.filePath(made)).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0700));
    }
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(journal.FilePath(QDate::currentDate())).constData(), &info), 0);
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
}

void TestActivityJournal::foreignPlacesRefused_data() {
    QTest::addColumn<Foreign>("foreign");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<bool>("needsRoot");
    QTest::newRow("folder others may write") << Foreign::WritableFolder << u"others may write to"_s << false;
    // Whoever may write to the parent can rename or replace the journal's folder, even if that
    // folder's own mode is strict.
    QTest::newRow("folder above others may write")
        << Foreign::WritableParent << u"others may write to"_s << false;
    QTest::newRow("folder of another user")
        << Foreign::FolderOfAnother << u"belongs to another user"_s << true;
    QTest::newRow("day file of another user")
        << Foreign::DayFileOfAnother << u"belongs to another user"_s << true;
    QTest::newRow("day file others may write")
        << Foreign::WritableDayFile << u"others may write to"_s << false;
    QTest::newRow("day file a link") << Foreign::DayFileLink << u"is a link"_s << false;
}

// Whatever another user made, or may change, gets no line: the journal says why once and is off
// for the session.
void TestActivityJournal::foreignPlacesRefused() {
    QFETCH(Foreign, foreign);
    QFETCH(QString, reason);
    QFETCH(bool, needsRoot);
    if (needsRoot && ::geteuid() != 0)
        QSKIP("giving a folder to another user needs root");
    QTemporaryDir base;
    const QString parent = base.filePath(u"zevra"_s);
    const QString folder = parent + u"/activity"_s;
    // Made beforehand, so the journal meets existing folders and cannot set their rights by
    // creating them.
    QVERIFY(QDir().mkpath(folder));
    const QByteArray dayFile =
        QFile::encodeName(folder + QDate::currentDate().toString(u"/yyyy-MM-dd.log"_s));
    // The test never creates this file. If it exists at the end, something was written through the
    // link.
    const QByteArray elsewhere = QFile::encodeName(base.filePath(u"elsewhere.log"_s));
    switch (foreign) {
    case Foreign::WritableFolder:
        QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0777), 0);
        break;
    case Foreign::WritableParent:
        QCOMPARE(::chmod(QFile::encodeName(parent).constData(), 0777), 0);
        break;
    case Foreign::FolderOfAnother:
        QCOMPARE(::chown(QFile::encodeName(folder).constData(), AnotherUser, AnotherUser), 0);
        break;
    case Foreign::DayFileOfAnother:
    // Both rows start from an empty file already in place and differ only in what is then changed,
    // its owner or its mode.
    case Foreign::WritableDayFile: {
        QFile planted(QFile::decodeName(dayFile));
        QVERIFY(planted.open(QIODevice::WriteOnly));
        planted.close();
        if (foreign == Foreign::DayFileOfAnother)
            QCOMPARE(::chown(dayFile.constData(), AnotherUser, AnotherUser), 0);
        else
            QCOMPARE(::chmod(dayFile.constData(), 0666), 0);
        break;
    }
    case Foreign::DayFileLink:
        QCOMPARE(::symlink(elsewhere.constData(), dayFile.constData()), 0);
        break;
    }
    tActivityJournal journal(folder, Clinician);
    journal.Append(u"PATIENT,ONE^7001"_s);
    QVERIFY2(journal.ErrorText().contains(reason), qPrintable(journal.ErrorText()));
    const QString firstReason = journal.ErrorText();
    journal.AppendLines({u"PATIENT,TWO^7002"_s});
    // The second attempt must neither replace the reason nor add to it.
    QCOMPARE(journal.ErrorText(), firstReason);
    QVERIFY(!journal.Sync());
    // A path that cannot be opened passes, since nothing was written there. A planted day file
    // must still be empty.
    for (const QByteArray& path : {dayFile, elsewhere}) {
        QFile written(QFile::decodeName(path));
        if (written.open(QIODevice::ReadOnly))
            QCOMPARE(written.readAll(), QByteArray());
    }
}

QTEST_GUILESS_MAIN(TestActivityJournal)
#include "tst_activityjournal.moc"
