/*
 * Runs the registry helpers against real ini files, in a folder they find through the environment
 * variable ZEVRA_REGISTRY_DIR. init() points that variable at a new empty folder before each test
 * row, so no row sees values left by another. The tests write through the helpers and read back
 * through them. Where a call must not write, they also look past the helpers, at the file's bytes,
 * its inode or the time stamp of its folder. Listings are compared as whole lists, in which a
 * missing key shows as one empty line and an existing key without values as no lines.
 */
#include "common/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace zevra;
using namespace Qt::Literals::StringLiterals;

namespace {

const QString BrokerKey = u"Software\\Zevra\\Broker"_s;
const QString ServersKey = u"Software\\Zevra\\Broker\\Servers"_s;

// A file that cannot be opened and an empty file both give an empty array, so a before-and-after
// comparison says something only when the file is known to hold data.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Tells a replaced file from an untouched one: a new file renamed over the old one brings its own
// inode number, even if the bytes are the same. 0 stands for a file that cannot be examined.
ino_t Inode(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// When something was last made or removed in the folder (a lock file, a new file).
qint64 FolderChanged(const QString& folder) {
    struct stat info {};
    // -1 marks a folder that cannot be examined.
    if (::stat(QFile::encodeName(folder).constData(), &info) != 0)
        return -1;
    // Joins both parts into one count of nanoseconds, so that a plain comparison sees a change
    // within the same second: 5 s and 20 ms give 5020000000. Rewriting a file in place does not
    // move this stamp, which is why the inode is checked as well.
    return qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// The key's lines as ListRegistryValues gives them into an empty list.
QStringList Lines(RegistryRoot root, const QString& key) {
    QStringList lines;
    ListRegistryValues(root, key, lines);
    return lines;
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot it is named after, which then runs once for each row.
class TestRegistry : public QObject {
    Q_OBJECT
private:
    // Owns the parent of all case folders and deletes it with its contents when the test object is
    // destroyed.
    QTemporaryDir FRoot;
    QString FDir;
    // Counts up over the whole run and is not reset, which keeps the folder names distinct: case1,
    // case2 and so on.
    int FCase = 0;

    QString MachineFile() const { return FDir + u"/machine.ini"_s; }

private Q_SLOTS:
    void initTestCase() {
        // A failure here stops the whole run, since no case folder could be made.
        QVERIFY(FRoot.isValid());
        qputenv("ZEVRA_REGISTRY_DIR", FRoot.path().toLocal8Bit());
    }

    // A fresh registry for every test and data row.
    void init() {
        FDir = FRoot.path() + u"/case"_s + QString::number(++FCase);
        QVERIFY(QDir().mkpath(FDir));
        // The tests count on the helpers following this change from row to row.
        qputenv("ZEVRA_REGISTRY_DIR", FDir.toLocal8Bit());
    }

    // "present" separates a value stored as empty text from one that was never stored. "stored" is
    // not used when it is false.
    void readOrCreateValue_data() {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("defaultText");
        QTest::addColumn<QString>("result");
        QTest::newRow("missing, default 9200") << false << QString() << u"9200"_s << u"9200"_s;
        QTest::newRow("missing, empty default") << false << QString() << QString() << QString();
        QTest::newRow("stored value wins") << true << u"9300"_s << u"9200"_s << u"9300"_s;
        QTest::newRow("empty value counts as missing") << true << QString() << u"1"_s << u"1"_s;
        QTest::newRow("empty value, empty default") << true << QString() << QString() << QString();
        // Just the empty text counts as missing. The text 0 is kept, although it would be false as
        // a number.
        QTest::newRow("0 is a value") << true << u"0"_s << u"1"_s << u"0"_s;
    }
    void readOrCreateValue() {
        // The name and type given to QFETCH must match the column declared in the _data slot.
        QFETCH(bool, present);
        QFETCH(QString, stored);
        QFETCH(QString, defaultText);
        QFETCH(QString, result);
        // Both roots run in the same row and folder, so the second pass also shows that the values
        // written for LocalMachine do not appear under CurrentUser.
        for (RegistryRoot root : {RegistryRoot::LocalMachine, RegistryRoot::CurrentUser}) {
            if (present)
                WriteRegistryText(root, BrokerKey, u"ListenerPort"_s, stored);
            QCOMPARE(ReadOrCreateValue(root, BrokerKey, u"ListenerPort"_s, defaultText), result);
            // The value is left behind in the registry, even when it is empty.
            QCOMPARE(Lines(root, BrokerKey), QStringList{u"ListenerPort="_s + result});
            QCOMPARE(ReadRegistryText(root, BrokerKey, u"ListenerPort"_s), result);
            // A second call reads it back; an empty one is replaced by the new default.
            const QString second = result.isEmpty() ? u"later"_s : result;
            // With 9200 left by the first call, the default "later" is ignored and 9200 comes
            // back. With an empty value left behind, "later" is returned and stored.
            QCOMPARE(ReadOrCreateValue(root, BrokerKey, u"ListenerPort"_s, u"later"_s), second);
            QCOMPARE(Lines(root, BrokerKey), QStringList{u"ListenerPort="_s + second});
        }
    }

    // Reading a value that is there, empty or not, writes nothing: the file is not replaced and
    // no lock file is taken (each of which goes to the disk).
    void readOrCreateValueOfAStoredValueWritesNothing_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("defaultText");
        QTest::newRow("empty value, empty default") << QString() << QString();
        QTest::newRow("stored value") << u"9300"_s << u"9200"_s;
    }
    void readOrCreateValueOfAStoredValueWritesNothing() {
        QFETCH(QString, stored);
        QFETCH(QString, defaultText);
        WriteRegistryText(RegistryRoot::CurrentUser, BrokerKey, u"ListenerPort"_s, stored);
        const QString path = SettingsLocation(RegistryRoot::CurrentUser);
        const ino_t before = Inode(path);
        // Without this check a missing file would give 0 both times and the comparison below would
        // pass for nothing.
        QVERIFY(before != 0);
        // Taken after the first write, so that the file made by the setup does not count as a
        // change.
        const qint64 folderBefore = FolderChanged(FDir);
        QTest::qSleep(20); // UNAVOIDABLE: a change of the folder must show in its time stamp
        QCOMPARE(ReadOrCreateValue(RegistryRoot::CurrentUser, BrokerKey, u"ListenerPort"_s, defaultText),
                 stored);
        WriteRegistryText(RegistryRoot::CurrentUser, BrokerKey, u"ListenerPort"_s, stored); // the same again
        QCOMPARE(Inode(path), before);
        QCOMPARE(FolderChanged(FDir), folderBefore);
        // A value that does change is written.
        WriteRegistryText(RegistryRoot::CurrentUser, BrokerKey, u"ListenerPort"_s, u"9400"_s);
        // Shows that both probes do notice a real write, which gives the equal results above their
        // meaning.
        QVERIFY(Inode(path) != before);
        QVERIFY(FolderChanged(FDir) != folderBefore);
        QCOMPARE(ReadRegistryText(RegistryRoot::CurrentUser, BrokerKey, u"ListenerPort"_s), u"9400"_s);
    }

    // names and texts belong together by index and are written in that order. lines is the listing
    // expected from them.
    void listRegistryValues_data() {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("a=1, b=empty") << QStringList{u"a"_s, u"b"_s} << QStringList{u"1"_s, QString()}
                                      << QStringList{u"a=1"_s, u"b="_s};
        QTest::newRow("creation order, not sorted")
            << QStringList{u"zeta,9200"_s, u"alpha,9200"_s} << QStringList{u"z"_s, u"a"_s}
            << QStringList{u"zeta,9200=z"_s, u"alpha,9200=a"_s};
        // The text is listed as it stands, so a reader of the line has to split it at the first =
        // to get STS and the full address.
        QTest::newRow("= inside the text") << QStringList{u"STS"_s} << QStringList{u"https://h:9301/x=y"_s}
                                           << QStringList{u"STS=https://h:9301/x=y"_s};
        QTest::newRow("key without values") << QStringList() << QStringList() << QStringList();
    }
    void listRegistryValues() {
        QFETCH(QStringList, names);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, lines);
        // Removing a value that is not there still creates the key. Otherwise the row without
        // values would list one empty line.
        RemoveRegistryValue(RegistryRoot::LocalMachine, ServersKey, u"none"_s); // the key exists
        for (qsizetype i = 0; i < names.size(); ++i)
            WriteRegistryText(RegistryRoot::LocalMachine, ServersKey, names.at(i), texts.at(i));
        // The entry already in the list shows that listing appends and does not clear.
        QStringList destination{u"kept"_s};
        ListRegistryValues(RegistryRoot::LocalMachine, ServersKey, destination);
        QCOMPARE(destination, QStringList{u"kept"_s} + lines);
    }

    void listOfAMissingKeyIsOneEmptyLine_data() {
        QTest::addColumn<QString>("key");
        QTest::newRow("no file") << ServersKey;
        QTest::newRow("key missing beside others") << u"Software\\Zevra\\Common\\IAM"_s;
    }
    void listOfAMissingKeyIsOneEmptyLine() {
        QFETCH(QString, key);
        // Gives the user's root a file with a different key in it. The CurrentUser listing then
        // meets a file without the key, and the LocalMachine listing meets no file at all.
        WriteRegistryText(RegistryRoot::CurrentUser, u"Software\\Zevra\\Signon"_s, u"SignonPos"_s, u"0"_s);
        QStringList destination{u"kept"_s};
        ListRegistryValues(RegistryRoot::CurrentUser, key, destination);
        // The extra parentheses keep the comma inside the braces from being read as a separator of
        // macro arguments.
        QCOMPARE(destination, (QStringList{u"kept"_s, QString()}));
        QCOMPARE(Lines(RegistryRoot::LocalMachine, key), QStringList{QString()});
        QVERIFY(!QFile::exists(MachineFile())); // listing creates nothing
    }

    // The server list reads the machine's servers and then the user's into one list.
    void twoKeysAppendIntoOneList_data() {
        QTest::addColumn<bool>("machineKey");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("both keys") << true << QStringList{u"m1,9200=u1"_s, u"m2,9201="_s, u"u1,9300=ssh"_s};
        // The missing machine key leaves an empty line ahead of the user's servers, so code that
        // walks the joined list must expect one.
        QTest::newRow("machine key missing") << false << QStringList{QString(), u"u1,9300=ssh"_s};
    }
    void twoKeysAppendIntoOneList() {
        QFETCH(bool, machineKey);
        QFETCH(QStringList, lines);
        if (machineKey) {
            WriteRegistryText(RegistryRoot::LocalMachine, ServersKey, u"m1,9200"_s, u"u1"_s);
            WriteRegistryText(RegistryRoot::LocalMachine, ServersKey, u"m2,9201"_s, QString());
        }
        WriteRegistryText(RegistryRoot::CurrentUser, ServersKey, u"u1,9300"_s, u"ssh"_s);
        QStringList pairs;
        ListRegistryValues(RegistryRoot::LocalMachine, ServersKey, pairs);
        ListRegistryValues(RegistryRoot::CurrentUser, ServersKey, pairs);
        QCOMPARE(pairs, lines);
    }

    void readRegistryText_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("stored text") << BrokerKey << u"Server"_s << u"broker.site"_s;
        // Names are matched without regard to case: a value stored as Server is found as SERVER.
        QTest::newRow("name in another case") << BrokerKey << u"SERVER"_s << u"broker.site"_s;
        QTest::newRow("empty value") << BrokerKey << u"BrokerDr"_s << QString();
        // A missing value, a missing key and a value stored empty all read as empty text, so the
        // result alone cannot tell them apart.
        QTest::newRow("missing value") << BrokerKey << u"ClearResults"_s << QString();
        QTest::newRow("missing key") << u"Software\\Zevra\\Common\\IAM"_s << u"Server"_s << QString();
    }
    void readRegistryText() {
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(QString, text);
        WriteRegistryText(RegistryRoot::LocalMachine, BrokerKey, u"Server"_s, u"broker.site"_s);
        WriteRegistryText(RegistryRoot::LocalMachine, BrokerKey, u"BrokerDr"_s, QString());
        const QByteArray before = FileBytes(MachineFile());
        QCOMPARE(ReadRegistryText(RegistryRoot::LocalMachine, key, name), text);
        QCOMPARE(ReadRegistryText(RegistryRoot::CurrentUser, key, name), QString()); // the other root
        QCOMPARE(FileBytes(MachineFile()), before); // reading neither creates nor changes
        QVERIFY(!QFile::exists(FDir + u"/user.ini"_s));
    }

    void writeRegistryTextCreatesAndReplaces() {
        const QString signon = u"Software\\Zevra\\Signon"_s;
        WriteRegistryText(RegistryRoot::CurrentUser, signon, u"SignonSiz"_s, u"2^640^480"_s);
        WriteRegistryText(RegistryRoot::CurrentUser, signon, u"SignonPos"_s, u"1^10^20"_s);
        // Replacing a value keeps its place: SignonSiz stays ahead of SignonPos and only its text
        // changes.
        WriteRegistryText(RegistryRoot::CurrentUser, signon, u"SignonSiz"_s, u"2^800^600"_s);
        QCOMPARE(Lines(RegistryRoot::CurrentUser, signon),
                 (QStringList{u"SignonSiz=2^800^600"_s, u"SignonPos=1^10^20"_s}));
    }

    void removeRegistryValue() {
        WriteRegistryText(RegistryRoot::CurrentUser, ServersKey, u"a,1"_s, u"x"_s);
        WriteRegistryText(RegistryRoot::CurrentUser, ServersKey, u"b,2"_s, u"y"_s);
        // The name differs in case from the stored a,1 and still removes it.
        RemoveRegistryValue(RegistryRoot::CurrentUser, ServersKey, u"A,1"_s);
        QCOMPARE(Lines(RegistryRoot::CurrentUser, ServersKey), QStringList{u"b,2=y"_s});
        RemoveRegistryValue(RegistryRoot::CurrentUser, ServersKey, u"c,3"_s); // not there: nothing changes
        QCOMPARE(Lines(RegistryRoot::CurrentUser, ServersKey), QStringList{u"b,2=y"_s});
        QCOMPARE(ReadRegistryText(RegistryRoot::CurrentUser, ServersKey, u"a,1"_s), QString());
    }

    void removeOnAMissingKeyCreatesTheKey() {
        // Listing must leave the key missing, so that its creation can be put down to the removal
        // that follows.
        QCOMPARE(Lines(RegistryRoot::CurrentUser, ServersKey), QStringList{QString()});
        RemoveRegistryValue(RegistryRoot::CurrentUser, ServersKey, u"a,1"_s);
        // The key now opens: it lists no lines at all instead of the one empty line.
        QCOMPARE(Lines(RegistryRoot::CurrentUser, ServersKey), QStringList());
        QCOMPARE(ReadRegistryText(RegistryRoot::CurrentUser, ServersKey, u"a,1"_s), QString());
    }

    // A per-machine file the user may not write (here a folder stands where it belongs): the
    // helpers write nothing and report nothing, and reading still answers.
    void unwritableStoreReportsNothing() {
        // A folder at this path cannot be opened as a file by any account, whereas permission bits
        // would not stop a superuser.
        QVERIFY(QDir().mkdir(MachineFile()));
        // Has to be set up before the calls that cause the warning. The test also fails if the
        // warning does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"machine\\.ini cannot be read"_s));
        QVERIFY_THROWS_NO_EXCEPTION(
            WriteRegistryText(RegistryRoot::LocalMachine, BrokerKey, u"Server"_s, u"s"_s));
        QVERIFY_THROWS_NO_EXCEPTION(RemoveRegistryValue(RegistryRoot::LocalMachine, BrokerKey, u"Server"_s));
        // Declared outside the macro, which puts its expression in a scope of its own, so that the
        // result can be checked afterwards.
        QString port;
        QVERIFY_THROWS_NO_EXCEPTION(
            port = ReadOrCreateValue(RegistryRoot::LocalMachine, BrokerKey, u"ListenerPort"_s, u"9200"_s));
        // The default is returned even though it could not be stored. The read and the listing
        // that follow then answer as for a missing key.
        QCOMPARE(port, u"9200"_s);
        QCOMPARE(ReadRegistryText(RegistryRoot::LocalMachine, BrokerKey, u"ListenerPort"_s), QString());
        QCOMPARE(Lines(RegistryRoot::LocalMachine, BrokerKey), QStringList{QString()});
        // The helpers must not have removed the folder to make room for their file.
        QVERIFY(QFileInfo(MachineFile()).isDir());
        // The user's own file is unaffected.
        QCOMPARE(ReadOrCreateValue(RegistryRoot::CurrentUser, BrokerKey, u"ListenerPort"_s, u"9200"_s),
                 u"9200"_s);
        QCOMPARE(ReadRegistryText(RegistryRoot::CurrentUser, BrokerKey, u"ListenerPort"_s), u"9200"_s);
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The moc file included after
// it is required because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
