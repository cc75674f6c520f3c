/*
 * Exercises the registry-like settings store against real INI files, checking both what its API
 * returns and the exact bytes it leaves on disk. Each test runs in a folder of its own, which init
 * names in ZEVRA_REGISTRY_DIR, so the per-user root is user.ini and the per-machine root is
 * machine.ini there. Tests mostly go through small helpers that open a key, do one operation and
 * let the handle go, then compare the results with raw file contents or with what QSettings reads
 * from the same file. Tests that change the process environment or umask put it back before
 * asserting, because a failing Qt Test macro returns from the function at once. The program has
 * its own main because the multi-process test starts this same executable again as a writer.
 */
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace zevra;
using namespace Qt::Literals::StringLiterals;

namespace {

// ServersKey lies directly below BrokerKey, so tests that fill both can check that a key does not
// report values of the keys below it.
const QString BrokerKey = u"Software\\Zevra\\Broker"_s;
const QString ServersKey = u"Software\\Zevra\\Broker\\Servers"_s;
// Used by the writer branch in main and by the test that counts the results. Both run from the
// same executable, so they agree on the number: three writers of 30 values must leave 90.
constexpr int WriterValues = 30;

// A file that cannot be opened gives a marker instead of empty bytes, so a missing file does not
// compare equal to an empty one.
QByteArray FileBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray("<unreadable>");
    return file.readAll();
}

// Opens without text translation, so CRLF, NUL and invalid UTF-8 bytes reach the disk as given.
// Any old content is truncated. The file is closed on return, which changedFileIsReadAnew needs:
// it sets the file times afterwards, and a later flush would stamp them again.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Opens the key anew for each value, so successive calls each go through the store's whole open
// and write path. False means either that the key could not be opened for writing or that the
// write itself failed.
bool Write(RegistryRoot root, const QString& key, const QString& name, const QString& text) {
    std::optional<SettingsKey> opened = SettingsKey::OpenForWrite(root, key);
    return opened && opened->WriteText(name, text);
}

// A missing key and a missing value both give nullopt. Tests that must tell them apart use Names
// or call OpenForRead themselves.
std::optional<QString> Read(RegistryRoot root, const QString& key, const QString& name) {
    const std::optional<SettingsKey> opened = SettingsKey::OpenForRead(root, key);
    return opened ? opened->ReadText(name) : std::nullopt;
}

// The one-element "<no key>" list keeps a key that does not exist distinct from a key that exists
// without values, which gives an empty list. Several tests rely on that difference.
QStringList Names(RegistryRoot root, const QString& key) {
    const std::optional<SettingsKey> opened = SettingsKey::OpenForRead(root, key);
    return opened ? opened->ValueNames() : QStringList{u"<no key>"_s};
}

// File modes do not bind the super-user; the tests that rely on them find out by trying.
bool CanCreateFileIn(const QString& folder) {
    QFile probe(folder + u"/probe"_s);
    const bool created = probe.open(QIODevice::WriteOnly);
    if (created)
        probe.remove();
    return created;
}

} // namespace

// Qt Test calls the private slots in the order of declaration, with init and cleanup around each
// test and each data row; a slot ending in _data fills the table for the slot of the same name.
// The state they share is the temporary root, the current case folder and the process environment.
class TestSettingsStore : public QObject {
    Q_OBJECT
private:
    // Deletes the whole tree, with all case folders in it, when the test object is destroyed. That
    // needs writable folders, which is why cleanup gives the owner's rights back.
    QTemporaryDir FRoot;
    QString FDir; // this test's registry folder
    // Incremented before use, so the folders are case1, case2 and so on, with one number for each
    // data row as well as for each plain test.
    int FCase = 0;

    // Built from FDir and not from the environment, so a test that points the store elsewhere can
    // still check that nothing was written here.
    QString UserFile() const { return FDir + u"/user.ini"_s; }
    QString MachineFile() const { return FDir + u"/machine.ini"_s; }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(FRoot.isValid());
        // Runs once before the first init. From here on the store is directed into the temporary
        // tree and not at the settings of the user who runs the tests.
        qputenv("ZEVRA_REGISTRY_DIR", FRoot.path().toLocal8Bit());
    }

    // A fresh folder for every test and data row, so none sees another's files.
    void init() {
        FDir = FRoot.path() + u"/case"_s + QString::number(++FCase);
        QVERIFY(QDir().mkpath(FDir));
        qputenv("ZEVRA_REGISTRY_DIR", FDir.toLocal8Bit());
    }

    void cleanup() {
        // Runs after failed and skipped tests too. unwritableMachineFileWritesNothing can end
        // early with the folder still read-only, and its files could then not be deleted.
        QFile::setPermissions(FDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("ZEVRA_REGISTRY_DIR", FRoot.path().toLocal8Bit());
    }

    void keyPathLevelsAreGroupsInTheFile() {
        // The deeper key is written first, so the expected bytes also show that a new section is
        // added at the end, after a blank line, and not sorted or placed above its child.
        QVERIFY(Write(RegistryRoot::CurrentUser, ServersKey, u"host,9200"_s, u"zuser"_s));
        QVERIFY(Write(RegistryRoot::CurrentUser, BrokerKey, u"ListenerPort"_s, u"9200"_s));
        QCOMPARE(FileBytes(UserFile()), QByteArray("[Software\\Zevra\\Broker\\Servers]\n"
                                                   "host,9200=zuser\n"
                                                   "\n"
                                                   "[Software\\Zevra\\Broker]\n"
                                                   "ListenerPort=9200\n"));

        // QSettings sees the levels as nested groups, not one group with "\" in its name.
        QSettings settings(UserFile(), QSettings::IniFormat);
        QCOMPARE(settings.childGroups(), QStringList{u"Software"_s});
        settings.beginGroup(u"Software"_s);
        QCOMPARE(settings.childGroups(), QStringList{u"Zevra"_s});
        settings.beginGroup(u"Zevra"_s);
        QCOMPARE(settings.childGroups(), QStringList{u"Broker"_s});
        settings.beginGroup(u"Broker"_s);
        QCOMPARE(settings.childGroups(), QStringList{u"Servers"_s});
        // Only the value directly in Broker is a child key; "host,9200" is found one group further
        // down, through the Servers group.
        QCOMPARE(settings.childKeys(), QStringList{u"ListenerPort"_s});
        QCOMPARE(settings.value(u"Servers/host,9200"_s).toString(), u"zuser"_s);
    }

    void rootsLiveInSeparateFiles() {
        QCOMPARE(SettingsLocation(RegistryRoot::CurrentUser), UserFile());
        QCOMPARE(SettingsLocation(RegistryRoot::LocalMachine), MachineFile());
        // Both roots get the same key and value name with different texts, so a mix-up between the
        // files would show in the text read back.
        QVERIFY(Write(RegistryRoot::CurrentUser, ServersKey, u"a,1"_s, u"user"_s));
        // Writing to one root must not create the other root's file.
        QVERIFY(!QFile::exists(MachineFile()));
        QVERIFY(Write(RegistryRoot::LocalMachine, ServersKey, u"a,1"_s, u"machine"_s));
        QCOMPARE(Read(RegistryRoot::CurrentUser, ServersKey, u"a,1"_s), u"user"_s);
        QCOMPARE(Read(RegistryRoot::LocalMachine, ServersKey, u"a,1"_s), u"machine"_s);
        QVERIFY(FileBytes(UserFile()).contains("a,1=user"));
        QVERIFY(!FileBytes(UserFile()).contains("machine"));
        QVERIFY(FileBytes(MachineFile()).contains("a,1=machine"));
    }

    void locationFollowsTheEnvironment_data() {
        QTest::addColumn<QString>("registryDir");
        QTest::addColumn<QString>("configHome");
        QTest::addColumn<QString>("home");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("machine");
        // The rows go down the order of precedence: the registry folder wins over XDG_CONFIG_HOME,
        // which wins over HOME. The paths need not exist, because only the location is asked for.
        QTest::newRow("registry folder")
            << u"/r/dir"_s << u"/x/cfg"_s << u"/h"_s << u"/r/dir/user.ini"_s << u"/r/dir/machine.ini"_s;
        // Without the registry folder the machine's path stays under /etc/xdg whatever the user's
        // variables say. A null QString in a row means that the variable is unset.
        QTest::newRow("config home") << QString() << u"/x/cfg"_s << u"/h"_s << u"/x/cfg/zevra/registry.ini"_s
                                     << u"/etc/xdg/zevra/registry.ini"_s;
        // The XDG rules accept only absolute paths, so "rel/cfg" must be passed over and the
        // result comes from HOME: /h/.config/zevra/registry.ini.
        QTest::newRow("relative config home is ignored")
            << QString() << u"rel/cfg"_s << u"/h"_s << u"/h/.config/zevra/registry.ini"_s
            << u"/etc/xdg/zevra/registry.ini"_s;
        QTest::newRow("home") << QString() << QString() << u"/h"_s << u"/h/.config/zevra/registry.ini"_s
                              << u"/etc/xdg/zevra/registry.ini"_s;
    }
    void locationFollowsTheEnvironment() {
        QFETCH(QString, registryDir);
        QFETCH(QString, configHome);
        QFETCH(QString, home);
        QFETCH(QString, user);
        QFETCH(QString, machine);
        // Saved because the rows overwrite variables that belong to the whole process.
        // ZEVRA_REGISTRY_DIR needs no saving here, since cleanup and the next init set it again.
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        const auto set = [](const char* name, const QString& value) {
            // Null, not merely empty, selects unsetting, so that the store meets a variable that
            // is really absent.
            if (value.isNull())
                qunsetenv(name);
            else
                qputenv(name, value.toLocal8Bit());
        };
        set("ZEVRA_REGISTRY_DIR", registryDir);
        set("XDG_CONFIG_HOME", configHome);
        set("HOME", home);
        // The answers are kept in locals and compared only after the environment is restored. A
        // QCOMPARE failing before that would return and leave HOME at "/h" for the tests that
        // follow.
        const QString userSeen = SettingsLocation(RegistryRoot::CurrentUser);
        const QString machineSeen = SettingsLocation(RegistryRoot::LocalMachine);
        qputenv("HOME", oldHome);
        if (oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
        QCOMPARE(userSeen, user);
        QCOMPARE(machineSeen, machine);
    }

    // Without ZEVRA_REGISTRY_DIR the user's values go to the XDG file, folder created on demand.
    void userValuesGoToTheConfigHome() {
        const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
        qunsetenv("ZEVRA_REGISTRY_DIR");
        qputenv("XDG_CONFIG_HOME", (FDir + u"/xdg"_s).toLocal8Bit());
        // Both calls happen while the environment is redirected, and their results are checked
        // after it is restored, so a failure cannot leak the changed variables.
        const bool written = Write(RegistryRoot::CurrentUser, BrokerKey, u"Server"_s, u"here"_s);
        const std::optional<QString> readBack = Read(RegistryRoot::CurrentUser, BrokerKey, u"Server"_s);
        if (oldConfig.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", oldConfig);
        qputenv("ZEVRA_REGISTRY_DIR", FDir.toLocal8Bit());
        QVERIFY(written);
        QCOMPARE(readBack, u"here"_s);
        QVERIFY(FileBytes(FDir + u"/xdg/zevra/registry.ini"_s).contains("Server=here"));
        // FDir is the folder the variable named before it was unset, so a file here would mean the
        // store still used the earlier location.
        QVERIFY(!QFile::exists(UserFile()));
    }

    void textsSurviveARoundTrip_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("equals signs") << u"host,9200"_s << u"a=b=c"_s;
        QTest::newRow("semicolon") << u"semi;colon"_s << u"x;y ; z"_s;
        // Left unquoted, QSettings would take "a,b" for a list of two strings; the type check in
        // the test catches that.
        QTest::newRow("comma") << u"list"_s << u"a,b"_s;
        QTest::newRow("non-ASCII") << u"Ünï Zürich"_s << u"Zürich ☃ 😀 ĳ"_s;
        // The format drops unquoted spaces at either end, so both the name and the text need
        // protection to come back whole.
        QTest::newRow("leading and trailing spaces") << u"  spaced name "_s << u"  both  "_s;
        QTest::newRow("tab and spaces") << u"tab"_s << u"\t x \t"_s;
        QTest::newRow("only spaces") << u"blank"_s << u"   "_s;
        QTest::newRow("quotes") << u"\"q\""_s << u"\"quoted\" and \"more"_s;
        QTest::newRow("backslashes") << u"dir"_s << u"C:\\Program Files\\Zevra\\"_s;
        QTest::newRow("backslash in the name") << u"back\\slash"_s << u"v"_s;
        QTest::newRow("slash in the name") << u"slash/name"_s << u"/usr/share/zevra"_s;
        QTest::newRow("at sign") << u"at"_s << u"@at"_s;
        // QSettings marks typed values with a leading "@", as in @String(...). A plain text of
        // that shape must come back as the text itself and not be decoded to "x".
        QTest::newRow("type marker look-alike") << u"marker"_s << u"@String(x)"_s;
        // A raw line end would split the value over several lines of the file, so it has to be
        // stored as an escape. The mix of "\n" and "\r\n" checks that neither is normalised.
        QTest::newRow("line ends") << u"lines"_s << u"one\ntwo\r\nthree"_s;
        // Hex escapes in the INI format take as many digits as follow. U+0001 written as \x1 and
        // followed by a plain "1f" would read back as \x11f, a single different character, so the
        // digit after the escape has to be protected too.
        QTest::newRow("control character before a hex digit") << u"ctl"_s << (QString(QChar(1)) + u"1f"_s);
        QTest::newRow("comment and section look-alikes") << u"#[x]"_s << u"# not [a] comment"_s;
        // In names, %41 and %U0042 are escapes for "A" and "B", so the name must be stored with
        // its percent signs escaped or it would come back as "AB". In the text, a percent sign has
        // no such meaning.
        QTest::newRow("percent escapes") << u"%41%U0042"_s << u"%41"_s;
        // "General" is special only as a section name, where it stands for the root; as a value
        // name it must stay ordinary.
        QTest::newRow("section name General") << u"General"_s << u"general"_s;
    }
    void textsSurviveARoundTrip() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        // The neighbours written before and after show that an awkward name or text neither
        // damages the lines next to it nor changes the order of the values.
        QVERIFY(Write(RegistryRoot::CurrentUser, BrokerKey, u"before"_s, u"1"_s));
        QVERIFY(Write(RegistryRoot::CurrentUser, BrokerKey, name, text));
        QVERIFY(Write(RegistryRoot::CurrentUser, BrokerKey, u"after"_s, u"2"_s));
        QCOMPARE(Names(RegistryRoot::CurrentUser, BrokerKey), (QStringList{u"before"_s, name, u"after"_s}));
        QCOMPARE(Read(RegistryRoot::CurrentUser, BrokerKey, name), text);
        QCOMPARE(Read(RegistryRoot::CurrentUser, BrokerKey, u"after"_s), u"2"_s);

        // The file stays readable by QSettings, text for text.
        if (name.contains(u'/') || name.contains(u'\\'))
            return; // separators to QSettings' key API
        QSettings settings(UserFile(), QSettings::IniFormat);
        settings.beginGroup(u"Software/Zevra/Broker"_s);
        QVERIFY2(settings.childKeys().contains(name), qPrintable(settings.childKeys().join(u'|')));
        const QVariant value = settings.value(name);
        // Checked before the text because a badly quoted value could arrive as a list or another
        // type.
        QCOMPARE(value.typeId(), int(QMetaType::QString));
        QCOMPARE(value.toString(), text);
    }

    void emptyTextIsAValue() {
        // A null QString is stored as an empty text and equals QString() when read, while a name
        // that was never written gives nullopt. The two cases must stay distinct.
        QVERIFY(Write(RegistryRoot::CurrentUser, BrokerKey, u"empty"_s, QString()));
        QCOMPARE(Names(RegistryRoot::CurrentUser, BrokerKey), QStringList{u"empty"_s});
        QCOMPARE(Read(RegistryRoot::CurrentUser, BrokerKey, u"empty"_s), QString());
        QCOMPARE(Read(RegistryRoot::CurrentUser, BrokerKey, u"other"_s), std::nullopt);
    }

    void namesEnumerateInCreationOrder() {
        // The names are chosen so that creation order differs from a sorted order, both with case
        // (Mid, alpha, zeta) and without it (alpha, Mid, zeta).
        for (const QString& name : {u"zeta"_s, u"alpha"_s, u"Mid"_s})
            QVERIFY(Write(RegistryRoot::CurrentUser, ServersKey, name, name.toUpper()));
        // Overwriting a value must keep its place; removing it and adding it again would move
        // "alpha" to the end.
        QVERIFY(Write(RegistryRoot::CurrentUser, ServersKey, u"alpha"_s, u"changed"_s));
        QCOMPARE(Names(RegistryRoot::CurrentUser, ServersKey),
                 (QStringList{u"zeta"_s, u"alpha"_s, u"Mid"_s}));
        QCOMPARE(Read(RegistryRoot::CurrentUser, ServersKey, u"alpha"_s), u"changed"_s);
    }

    // A file arranged by hand keeps its order, comments and layout; a new value goes after the
    // key's last one.
    // A file read once is not read again while it is unchanged; every way of changing it shows,
    // even with the length and the modification time it had.
    void changedFileIsReadAnew() {
        const QString key = u"Software\\Zevra\\Signon"_s;
        // Both contents have the same length, so the file size cannot give the change away.
        const QByteArray before = "[Software\\Zevra\\Signon]\nSignonPos=aaaa\n";
        const QByteArray after = "[Software\\Zevra\\Signon]\nSignonPos=bbbb\n";
        // One fixed time for all files, so the modification time of a changed file equals that of
        // the file it stands for.
        const timespec hourAgo{::time(nullptr) - 3600, 0};
        const auto writeOld = [&](const QString& path, const QByteArray& bytes) {
            // Sets the access and modification times after the file is closed. The system stamps
            // the change time itself at this moment, and no call can set it back.
            const timespec times[2] = {hourAgo, hourAgo};
            return WriteFile(path, bytes) &&
                   ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0) == 0;
        };
        const QStringList changes{u"rewritten in place"_s, u"replaced by another file"_s, u"removed"_s};
        for (const QString& change : changes) {
            // One folder for each kind of change, so all three files age during the same wait
            // instead of each needing its own.
            QVERIFY(QDir().mkpath(FDir + u'/' + change));
            QVERIFY(writeOld(FDir + u'/' + change + u"/user.ini"_s, before));
        }
        // UNAVOIDABLE: only a file untouched for two seconds by the clock that stamps files is
        // kept; a file's change time cannot be set back.
        QThread::msleep(3100);
        const auto readIn = [&](const QString& change) {
            // Moves the store to that change's folder for the read. The variable stays there
            // afterwards, until the next call or cleanup.
            qputenv("ZEVRA_REGISTRY_DIR", (FDir + u'/' + change).toLocal8Bit());
            return Read(RegistryRoot::CurrentUser, key, u"SignonPos"_s);
        };
        for (const QString& change : changes) {
            // The first read takes the text from the file and gives the store the chance to keep
            // it; the second must give the same answer when served from what was kept.
            QCOMPARE(readIn(change), u"aaaa"_s);
            QCOMPARE(readIn(change), u"aaaa"_s);
            const QString folder = FDir + u'/' + change;
            const QString file = folder + u"/user.ini"_s;
            if (change == changes.at(0)) {
                // Truncates and rewrites the same file, so the inode, length and modification time
                // all stay the same and only the change time tells.
                QVERIFY(writeOld(file, after));
            } else if (change == changes.at(1)) {
                QVERIFY(writeOld(folder + u"/other.ini"_s, after));
                // The rename puts a different file under the old name, again with the same length
                // and modification time.
                QCOMPARE(::rename(QFile::encodeName(folder + u"/other.ini"_s).constData(),
                                  QFile::encodeName(file).constData()),
                         0);
            } else {
                QVERIFY(QFile::remove(file));
            }
        }
        // UNAVOIDABLE: read once the changed files have settled too.
        QThread::msleep(3100);
        // Removal has to show as well: the text read earlier must not be returned for a file that
        // is gone.
        for (const QString& change : changes) {
            const std::optional<QString> expected =
                change == changes.at(2) ? std::nullopt : std::optional<QString>(u"bbbb"_s);
            QVERIFY2(readIn(change) == expected, qPrintable(change));
        }
    }

    // Edits must touch only the lines they concern. Order, spacing, comments and blank lines
    // written by hand have to survive byte for byte.
    void handWrittenFileIsEditedInPlace() {
        const QByteArray original = "; servers of this site\n"
                                    "[Software\\Zevra\\Broker\\Servers]\n"
                                    "second,9200 = u2\n"
                                    "first,9200=u1   ; main server\n"
                                    "# retired: old,9200=\n"
                                    "\n"
                                    "[Software\\Zevra\\Signon]\n"
                                    "SignonPos=0\n";
        QVERIFY(WriteFile(UserFile(), original));
        QCOMPARE(Names(RegistryRoot::CurrentUser, ServersKey),
                 (QStringList{u"second,9200"_s, u"first,9200"_s}));
        // The spaces and the "; main server" comment after the value are not part of the text, and
        // the spaces around "=" in the other line belong to neither its name nor its text.
        QCOMPARE(Read(RegistryRoot::CurrentUser, ServersKey, u"first,9200"_s), u"u1"_s);
        QCOMPARE(Read(RegistryRoot::CurrentUser, ServersKey, u"second,9200"_s), u"u2"_s);

        QVERIFY(Write(RegistryRoot::CurrentUser, ServersKey, u"new,9300"_s, u"u3"_s));
        QVERIFY(Write(RegistryRoot::CurrentUser, u"Software\\Zevra\\Signon"_s, u"SignonPos"_s, u"2^10^20"_s));
        // Only two lines differ from the original. The new value follows "first,9200", the last
        // real value of its section, and so stands above the commented-out entry; SignonPos is
        // replaced where it stood.
        QCOMPARE(FileBytes(UserFile()), QByteArray("; servers of this site\n"
                                                   "[Software\\Zevra\\Broker\\Servers]\n"
                                                   "second,9200 = u2\n"
                                                   "first,9200=u1   ; main server\n"
                                                   "new,9300=u3\n"
                                                   "# retired: old,9200=\n"
                                                   "\n"
                                                   "[Software\\Zevra\\Signon]\n"
                                                   "SignonPos=2^10^20\n"));
        QCOMPARE(Names(RegistryRoot::CurrentUser, ServersKey),
                 (QStringList{u"second,9200"_s, u"first,9200"_s, u"new,9300"_s}));
    }

    void keyAndValueNamesIgnoreCase() {
        QVERIFY(Write(RegistryRoot::CurrentUser, BrokerKey, u"Server"_s, u"a"_s));
        // Another spelling must find the existing section and value. The file keeps the spelling
        // first used, so the bytes expected below hold one section and one "Server" with the new
        // text.
        QVERIFY(Write(RegistryRoot::CurrentUser, u"SOFTWARE\\zevra\\broker"_s, u"SERVER"_s, u"b"_s));
        QCOMPARE(Names(RegistryRoot::CurrentUser, BrokerKey), QStringList{u"Server"_s});
        QCOMPARE(Read(RegistryRoot::CurrentUser, u"software\\Zevra\\BROKER"_s, u"server"_s), u"b"_s);
        QCOMPARE(FileBytes(UserFile()), QByteArray("[Software\\Zevra\\Broker]\nServer=b\n"));
    }

    void fileWrittenByQSettingsIsRead() {
        {
            // The inner scope matters: QSettings writes its pending changes to the file when it is
            // destroyed, and the store reads the file right after.
            QSettings settings(UserFile(), QSettings::IniFormat);
            settings.beginGroup(u"Software"_s);
            settings.beginGroup(u"Zevra"_s);
            settings.beginGroup(u"Broker"_s);
            settings.setValue(u"Server"_s, u"alpha"_s);
            settings.setValue(u"Servers/host,9200"_s, u"x, y"_s);
            settings.endGroup();
            settings.endGroup();
            settings.endGroup();
            settings.setValue(u"top"_s, u"root value"_s);
        }
        // QSettings puts only the first level in the section header and the rest in the names, so
        // Server is stored as Zevra\Broker\Server under [Software]. The store must find the same
        // key in either layout.
        QVERIFY(FileBytes(UserFile()).contains("[Software]")); // QSettings' own layout
        QCOMPARE(Read(RegistryRoot::CurrentUser, BrokerKey, u"Server"_s), u"alpha"_s);
        QCOMPARE(Read(RegistryRoot::CurrentUser, ServersKey, u"host,9200"_s), u"x, y"_s);
        // The empty key path is the root, where QSettings' values outside any group belong.
        QCOMPARE(Read(RegistryRoot::CurrentUser, QString(), u"top"_s), u"root value"_s);
        QCOMPARE(Names(RegistryRoot::CurrentUser, BrokerKey), QStringList{u"Server"_s});

        // Adding to a file in the other layout must not hide what is there: the key then lists the
        // old value and the new one together, and QSettings still finds them all.
        QVERIFY(Write(RegistryRoot::CurrentUser, BrokerKey, u"ListenerPort"_s, u"9200"_s));
        QVERIFY(Write(RegistryRoot::CurrentUser, u"Software\\Zevra\\Signon"_s, u"SignonSiz"_s, u"0"_s));
        QCOMPARE(Names(RegistryRoot::CurrentUser, BrokerKey), (QStringList{u"Server"_s, u"ListenerPort"_s}));
        QSettings settings(UserFile(), QSettings::IniFormat);
        QCOMPARE(settings.value(u"Software/Zevra/Broker/Server"_s).toString(), u"alpha"_s);
        QCOMPARE(settings.value(u"Software/Zevra/Broker/ListenerPort"_s).toString(), u"9200"_s);
        QCOMPARE(settings.value(u"Software/Zevra/Signon/SignonSiz"_s).toString(), u"0"_s);
        QCOMPARE(settings.value(u"top"_s).toString(), u"root value"_s);
    }

    void keysOpenForReadOnlyWhenTheyExist() {
        QVERIFY(!SettingsKey::OpenForRead(RegistryRoot::CurrentUser, BrokerKey));
        QVERIFY(!QFile::exists(UserFile())); // reading creates nothing
        QVERIFY(Write(RegistryRoot::CurrentUser, ServersKey, u"h,1"_s, u"u"_s));
        QVERIFY(Write(RegistryRoot::CurrentUser, BrokerKey, u"Server"_s, u"s"_s));
        // A key holds its own values, not those of the keys below it.
        QCOMPARE(Names(RegistryRoot::CurrentUser, BrokerKey), QStringList{u"Server"_s});
        QCOMPARE(Names(RegistryRoot::CurrentUser, ServersKey), QStringList{u"h,1"_s});
        // This key exists only because there are keys below it. It opens and has no values, hence
        // an empty list and not "<no key>".
        QCOMPARE(Names(RegistryRoot::CurrentUser, u"Software\\Zevra"_s), QStringList());
        QVERIFY(!SettingsKey::OpenForRead(RegistryRoot::CurrentUser, u"Software\\Zevra\\Signon"_s));
        QVERIFY(!SettingsKey::OpenForRead(RegistryRoot::LocalMachine, BrokerKey));
        QVERIFY(!QFile::exists(MachineFile()));
    }

    void openForWriteCreatesTheKey() {
        // Opening for writing is enough to put the section header in the file, without any value
        // being written. The key then opens for reading with an empty list of names.
        QVERIFY(SettingsKey::OpenForWrite(RegistryRoot::CurrentUser, u"Software\\Zevra\\Common\\IAM"_s));
        QCOMPARE(FileBytes(UserFile()), QByteArray("[Software\\Zevra\\Common\\IAM]\n"));
        QCOMPARE(Names(RegistryRoot::CurrentUser, u"Software\\Zevra\\Common\\IAM"_s), QStringList());
    }

    // A value that was all that made its key exist (QSettings' layout) leaves the key behind.
    void removingTheLastValueKeepsTheKey() {
        // In the file the line reads Zevra\Broker\Server=s under [Software], so no section header
        // names the Broker key and this one value is its only trace.
        QVERIFY(WriteFile(UserFile(), "[Software]\nZevra\\Broker\\Server=s\nOther=o\n"));
        std::optional<SettingsKey> key = SettingsKey::OpenForWrite(RegistryRoot::CurrentUser, BrokerKey);
        QVERIFY(key);
        QVERIFY(key->RemoveValue(u"SERVER"_s));
        // Asked through the handle that did the removal, which must see its own change and not an
        // earlier state.
        QCOMPARE(key->ReadText(u"Server"_s), std::nullopt);
        // An empty list, not "<no key>", shows that the key outlived its last value.
        QCOMPARE(Names(RegistryRoot::CurrentUser, BrokerKey), QStringList());
        QCOMPARE(Read(RegistryRoot::CurrentUser, u"Software"_s, u"Other"_s), u"o"_s);
        const QByteArray after = FileBytes(UserFile());
        // Removing a value that is not there counts as success.
        QVERIFY(key->RemoveValue(u"Server"_s)); // nothing left to remove: the file is not touched
        QCOMPARE(FileBytes(UserFile()), after);
    }

    void readHandleDoesNotWrite() {
        QVERIFY(Write(RegistryRoot::CurrentUser, BrokerKey, u"Server"_s, u"s"_s));
        std::optional<SettingsKey> key = SettingsKey::OpenForRead(RegistryRoot::CurrentUser, BrokerKey);
        QVERIFY(key);
        // Both changes must be refused by their return value, and the text is read again to show
        // that nothing reached the file.
        QVERIFY(!key->WriteText(u"Server"_s, u"t"_s));
        QVERIFY(!key->RemoveValue(u"Server"_s));
        QCOMPARE(Read(RegistryRoot::CurrentUser, BrokerKey, u"Server"_s), u"s"_s);
    }

    void wellFormedVariantsAreRead_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("CRLF line ends") << QByteArray("[Software\\Zevra\\Broker]\r\nServer=crlf\r\n")
                                        << BrokerKey << u"Server"_s << u"crlf"_s;
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[Software\\Zevra\\Broker]\nServer=bom\n")
                                         << BrokerKey << u"Server"_s << u"bom"_s;
        QTest::newRow("no final line end")
            << QByteArray("[Software\\Zevra\\Broker]\nServer=last") << BrokerKey << u"Server"_s << u"last"_s;
        QTest::newRow("spaces around")
            << QByteArray("  [ Software\\Zevra\\Broker ]  \n  Server  =  sp ace  \n") << BrokerKey
            << u"Server"_s << u"sp ace"_s;
        QTest::newRow("comment after the value")
            << QByteArray("[Software\\Zevra\\Broker]\nServer=host ; the main one\n") << BrokerKey
            << u"Server"_s << u"host"_s;
        QTest::newRow("comment after the section")
            << QByteArray("[Software\\Zevra\\Broker] # broker\nServer=host\n") << BrokerKey << u"Server"_s
            << u"host"_s;
        QTest::newRow("unquoted comma is text") << QByteArray("[Software\\Zevra\\Broker\\Servers]\nh,1=a,b\n")
                                                << ServersKey << u"h,1"_s << u"a,b"_s;
        // Slashes and backslashes both separate levels, in section headers and in names.
        // [Software/Zevra] with Broker/Server gives the value Server of Software\Zevra\Broker.
        QTest::newRow("slash levels") << QByteArray("[Software/Zevra]\nBroker/Server=slash\n") << BrokerKey
                                      << u"Server"_s << u"slash"_s;
        QTest::newRow("values before any section are the root's")
            << QByteArray("top=1\n[Software]\nx=2\n") << QString() << u"top"_s << u"1"_s;
        QTest::newRow("General is the root")
            << QByteArray("[General]\ntop=g\n") << QString() << u"top"_s << u"g"_s;
        // [General] stands for the root, so a key really called General is written with a percent
        // sign in front.
        QTest::newRow("%General is a key")
            << QByteArray("[%General]\nname=k\n") << u"General"_s << u"name"_s << u"k"_s;
        QTest::newRow("later duplicate wins") << QByteArray("[Software\\Zevra\\Broker]\nServer=a\nServer=b\n")
                                              << BrokerKey << u"Server"_s << u"b"_s;
        // The file holds C:\Data with a single backslash. \D is not an escape of the format, so
        // both characters stay in the text, which lets hand-typed paths work.
        QTest::newRow("unknown escape kept") << QByteArray("[Software\\Zevra\\Broker]\nBrokerDr=C:\\Data\n")
                                             << BrokerKey << u"BrokerDr"_s << u"C:\\Data"_s;
    }
    void wellFormedVariantsAreRead() {
        QFETCH(QByteArray, content);
        QFETCH(QString, key);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QVERIFY(WriteFile(UserFile(), content));
        QCOMPARE(Read(RegistryRoot::CurrentUser, key, name), text);
        // Each variant must also survive an edit: the value is read once more after another one is
        // added to the same key.
        QVERIFY(Write(RegistryRoot::CurrentUser, key, u"added"_s, u"new"_s));
        QCOMPARE(Read(RegistryRoot::CurrentUser, key, name), text);
        QCOMPARE(Read(RegistryRoot::CurrentUser, key, u"added"_s), u"new"_s);
        const QByteArray after = FileBytes(UserFile());
        // An edit keeps the file's own conventions. A byte order mark and CRLF line ends are there
        // afterwards exactly when they were there before.
        QCOMPARE(after.startsWith("\xEF\xBB\xBF"), content.startsWith("\xEF\xBB\xBF"));
        QCOMPARE(after.contains("\r\n"), content.contains("\r\n"));
    }

    void malformedFileReadsAsEmptyAndIsKept_data() {
        QTest::addColumn<QByteArray>("content");
        // Most rows put this well-formed section before the bad line, so the test shows that one
        // bad line rejects the whole file and not just itself.
        const QByteArray good = "[Software\\Zevra\\Broker]\nServer=good\n";
        QTest::newRow("line without =") << good + "just some words\n";
        QTest::newRow("unclosed section") << good + "[Software\\Zevra\n";
        QTest::newRow("text after a section") << good + "[Software] trailing\n";
        QTest::newRow("unterminated quote") << good + "x=\"open\n";
        QTest::newRow("backslash at line end") << good + "x=abc\\\n";
        QTest::newRow("value without a name") << good + "=value\n";
        QTest::newRow("name of separators only") << good + "a\\=value\n";
        // The length is given because a QByteArray built from a plain literal would end at the
        // NUL. The six bytes are x, =, a, NUL, b and the line end.
        QTest::newRow("NUL byte") << good + QByteArray("x=a\0b\n", 6);
        QTest::newRow("not UTF-8") << good + "x=Z\xFCrich\n";
        // The literal is split because E is a hex digit and would otherwise join the \x7f escape.
        // Twelve bytes are the eleven written here and the literal's own terminating NUL.
        QTest::newRow("binary") << QByteArray("\x7f"
                                              "ELF\x02\x01\x01\x00\x00\x00\x00",
                                              12);
        // Well-formed throughout, so only its size can reject it. The loop stops with the first
        // line that takes it past 4 MiB, that is 4194304 bytes.
        QByteArray huge = good;
        while (huge.size() <= 4 * 1024 * 1024)
            huge += "filler=0123456789012345678901234567890123456789012345678901234567890123456789\n";
        QTest::newRow("oversized") << huge;
    }
    void malformedFileReadsAsEmptyAndIsKept() {
        QFETCH(QByteArray, content);
        QVERIFY(WriteFile(UserFile(), content));
        // This also demands the warning: Qt Test fails the test if no matching message arrives.
        QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(u"Registry file .*user\\.ini .*reads as empty and is not rewritten"_s));
        QVERIFY_THROWS_NO_EXCEPTION(QVERIFY(!SettingsKey::OpenForRead(RegistryRoot::CurrentUser, BrokerKey)));
        // Opening for writing must fail too, even for a key the file does not mention, because a
        // rewrite starting from "empty" would destroy what an administrator could still repair.
        QVERIFY(!SettingsKey::OpenForWrite(RegistryRoot::CurrentUser, BrokerKey));
        QVERIFY(!SettingsKey::OpenForWrite(RegistryRoot::CurrentUser, u"Software\\Other"_s));
        QCOMPARE(FileBytes(UserFile()), content);
        // The other root is untouched by it.
        QVERIFY(Write(RegistryRoot::LocalMachine, BrokerKey, u"Server"_s, u"m"_s));
        QCOMPARE(Read(RegistryRoot::LocalMachine, BrokerKey, u"Server"_s), u"m"_s);
    }

    // The per-machine file of an ordinary user: nothing written, nothing raised, the user's own
    // file unaffected.
    void unwritableMachineFileWritesNothing_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("read-only folder") << u"folder"_s;
        QTest::newRow("read-only file") << u"file"_s;
        // A folder called machine.ini blocks the path without relying on file modes, so this row
        // also runs for the super-user.
        QTest::newRow("folder in place of the file") << u"directory"_s;
    }
    void unwritableMachineFileWritesNothing() {
        QFETCH(QString, how);
        const QByteArray good = "[Software\\Zevra\\Broker]\nServer=machine\n";
        QVERIFY(Write(RegistryRoot::CurrentUser, BrokerKey, u"Server"_s, u"user"_s));
        // The execute bit stays so that a read-only folder can still be entered and the file in it
        // read.
        const QFileDevice::Permissions readOnly = QFileDevice::ReadOwner | QFileDevice::ExeOwner;
        if (how == u"directory"_s) {
            QVERIFY(QDir().mkdir(MachineFile()));
            QTest::ignoreMessage(QtWarningMsg,
                                 QRegularExpression(u"Registry file .*machine\\.ini cannot be read"_s));
        } else {
            QVERIFY(WriteFile(MachineFile(), good));
            // For the "file" row the folder stays writable. Replacing a file by rename needs
            // rights on the folder only, so the file system would allow it; the store has to
            // respect the file's own mode.
            QVERIFY(QFile::setPermissions(how == u"folder"_s ? FDir : MachineFile(), readOnly));
            // The file is tried with Append because that does not truncate it, so the trial leaves
            // the content as it was.
            if (how == u"folder"_s ? CanCreateFileIn(FDir) : QFile(MachineFile()).open(QIODevice::Append))
                QSKIP("file modes do not bind this user");
        }
        // Taken after the setup and compared again at the end, hidden entries included, so a lock
        // or temporary file left by a refused write would show.
        const QStringList before =
            QDir(FDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

        // Declared outside the macro so that the result of the call can still be checked after it.
        std::optional<SettingsKey> key;
        QVERIFY_THROWS_NO_EXCEPTION(key = SettingsKey::OpenForWrite(RegistryRoot::LocalMachine, BrokerKey));
        QVERIFY(!key);
        QVERIFY(!SettingsKey::OpenForWrite(RegistryRoot::LocalMachine, u"Software\\Zevra\\New"_s));

        QFile::setPermissions(FDir, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QCOMPARE(QDir(FDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
        if (how != u"directory"_s) {
            // A file that cannot be written must still be readable, so the machine's value is
            // found as before.
            QCOMPARE(FileBytes(MachineFile()), good);
            QCOMPARE(Read(RegistryRoot::LocalMachine, BrokerKey, u"Server"_s), u"machine"_s);
        }
        QCOMPARE(Read(RegistryRoot::CurrentUser, BrokerKey, u"Server"_s), u"user"_s);
    }

    // A folder that cannot even be created (a file stands in the way): both roots read as empty.
    void storeFolderThatCannotExist() {
        // A path below a regular file cannot be created by anyone, whatever the file modes, so
        // this test needs no skip for the super-user.
        QVERIFY(WriteFile(FDir + u"/plain"_s, "x"));
        qputenv("ZEVRA_REGISTRY_DIR", (FDir + u"/plain/registry"_s).toLocal8Bit());
        QVERIFY(!SettingsKey::OpenForWrite(RegistryRoot::CurrentUser, BrokerKey));
        QVERIFY(!SettingsKey::OpenForWrite(RegistryRoot::LocalMachine, BrokerKey));
        QVERIFY(!SettingsKey::OpenForRead(RegistryRoot::CurrentUser, BrokerKey));
        QCOMPARE(FileBytes(FDir + u"/plain"_s), QByteArray("x"));
    }

    // A write replaces the file by renaming a complete new one over it: a link to the old file
    // still shows the old text, and no temporary file is left behind.
    void writeReplacesTheFileAtomically() {
        QVERIFY(Write(RegistryRoot::CurrentUser, BrokerKey, u"Server"_s, u"old"_s));
        const QByteArray old = FileBytes(UserFile());
        const QString snapshot = FDir + u"/snapshot"_s;
        // A hard link shares the file itself, not its name. Writing in place would change the
        // bytes seen through the snapshot; a rename leaves the old file to it.
        QCOMPARE(::link(QFile::encodeName(UserFile()).constData(), QFile::encodeName(snapshot).constData()),
                 0);
        QVERIFY(Write(RegistryRoot::CurrentUser, BrokerKey, u"Server"_s, u"new"_s));
        QCOMPARE(FileBytes(snapshot), old);
        QCOMPARE(Read(RegistryRoot::CurrentUser, BrokerKey, u"Server"_s), u"new"_s);
        // entryList sorts by name, hence this order. Hidden entries are included so that leftover
        // temporary or lock files would be seen.
        QCOMPARE(QDir(FDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{u"snapshot"_s, u"user.ini"_s}));
    }

    // Whoever creates the machine's file, every user must be able to read it.
    void newMachineFileIsReadableByAll() {
        // Neither level of this path exists yet, so the store has to create the folders as well as
        // the file.
        const QString folder = FDir + u"/etc/zevra"_s;
        qputenv("ZEVRA_REGISTRY_DIR", folder.toLocal8Bit());
        // This mask strips all rights of group and others from newly created files, so the checks
        // pass only if the store sets the modes itself. It is put back before the first assertion
        // because it holds for the whole process.
        const mode_t oldMask = ::umask(077);
        const bool written = Write(RegistryRoot::LocalMachine, BrokerKey, u"ListenerPort"_s, u"9200"_s);
        ::umask(oldMask);
        QVERIFY(written);
        QVERIFY(QFile::permissions(folder + u"/machine.ini"_s).testFlag(QFileDevice::ReadOther));
        // Others need the execute right on the folder to reach the file; a readable file alone
        // would not help them.
        QVERIFY(QFile::permissions(folder).testFlag(QFileDevice::ExeOther));
    }

    // Writers in other processes take turns through the lock file: no value is lost.
    void concurrentProcessesKeepEveryValue() {
        const QStringList prefixes{u"p"_s, u"q"_s, u"r"_s};
        std::vector<std::unique_ptr<QProcess>> writers;
        for (const QString& prefix : prefixes) {
            auto process = std::make_unique<QProcess>();
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            // A non-empty value turns the child into a writer (see main). The registry folder is
            // passed along so that all the children work on the same user.ini.
            environment.insert(u"ZEVRA_TEST_WRITER"_s, prefix);
            environment.insert(u"ZEVRA_REGISTRY_DIR"_s, FDir);
            process->setProcessEnvironment(environment);
            // All writers are started before any is waited for, so that their writes overlap.
            process->start(QCoreApplication::applicationFilePath(), QStringList());
            writers.push_back(std::move(process));
        }
        for (const auto& process : writers) {
            QVERIFY(process->waitForFinished(60000));
            QCOMPARE(process->exitStatus(), QProcess::NormalExit);
            // A writer ends with 1 at its first failed write, so a store that gives up on a busy
            // lock fails here and not only in the count.
            QCOMPARE(process->exitCode(), 0);
        }
        const QStringList names = Names(RegistryRoot::CurrentUser, ServersKey);
        for (const QString& prefix : prefixes)
            for (int i = 0; i < WriterValues; ++i)
                QVERIFY2(names.contains(prefix + QString::number(i)),
                         qPrintable(prefix + QString::number(i)));
        // The exact count, 3 * 30 = 90, also rules out duplicated or damaged names, which the
        // search above would not notice.
        QCOMPARE(names.size(), prefixes.size() * WriterValues);
    }

    // The same contest inside one process. File locks owned by a process do not keep its own
    // threads apart, so this case needs a test besides the one with processes.
    void concurrentWritersKeepEveryValue() {
        const auto writer = [](const QString& prefix) {
            // The result of Write is not checked in the thread; a lost value shows as a missing
            // name below. The 40 here, the 40 in the check and the 80 in the count belong
            // together.
            for (int i = 0; i < 40; ++i)
                Write(RegistryRoot::CurrentUser, ServersKey, prefix + QString::number(i), prefix);
        };
        std::unique_ptr<QThread> a(QThread::create(writer, u"a"_s));
        std::unique_ptr<QThread> b(QThread::create(writer, u"b"_s));
        a->start();
        b->start();
        QVERIFY(a->wait(60000));
        QVERIFY(b->wait(60000));
        const QStringList names = Names(RegistryRoot::CurrentUser, ServersKey);
        for (int i = 0; i < 40; ++i) {
            QVERIFY(names.contains(u"a"_s + QString::number(i)));
            QVERIFY(names.contains(u"b"_s + QString::number(i)));
        }
        QCOMPARE(names.size(), 80);
    }
};

// Run with ZEVRA_TEST_WRITER=<prefix>, the program is one of the concurrent writer processes.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QString prefix = qEnvironmentVariable("ZEVRA_TEST_WRITER");
    // The writer branch must return before the test object exists: initTestCase would point
    // ZEVRA_REGISTRY_DIR at another folder, and the child would run the tests and start writers of
    // its own.
    if (!prefix.isEmpty()) {
        for (int i = 0; i < WriterValues; ++i)
            if (!Write(RegistryRoot::CurrentUser, ServersKey, prefix + QString::number(i), prefix))
                return 1;
        return 0;
    }
    TestSettingsStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}
#include "tst_settingsstore.moc"
