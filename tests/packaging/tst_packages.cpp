// The Debian packages made from this build tree, and the programs as installed: the packages
// pass lintian and carry the version, dependencies and settings files they should; the desktop
// entry, the AppStream data and the service unit pass their validators; and the programs run
// from the packages unpacked into an empty folder, the server there serving a sign-on to the
// client there.

#include "ServerProcess.h"
#include "fixtures/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using zevra::testing::ServerProcess;

namespace {

// Each name serves as a package name, a program under usr/bin and a folder under share/doc, and
// the tests build their paths from it. Packages is initialised from this list, so it has to stay
// below it.
const QStringList Programs{u"reassign-orders"_s, u"zevra-rpc"_s, u"zevra-server"_s};
// The packages: one a program and the clients' token transport module.
const QStringList Packages = Programs + QStringList{u"zevra-token-transport"_s};
// Relative to the installation prefix: looked up below "usr/" in the unpacked packages and
// directly below the prefix after `cmake --install`.
const QString ModuleFile = QStringLiteral(ZEVRA_MODULE_RELATIVE_DIR "/zevra-token-transport.so");

using Ran = zevra::testing::ProgramRun;
using zevra::testing::PlainEnvironment;

// Making and checking packages takes longer than a program's usual answer.
Ran RunProgram(const QString& program, const QStringList& arguments,
               const QProcessEnvironment& env = PlainEnvironment(), const QString& folder = {}) {
    return zevra::testing::RunProgram(program, arguments, env, folder, {}, 240000);
}

// Empty when the tool is not in the PATH, which the tests turn into a skip instead of a failure.
QString Found(const QString& tool) {
    return QStandardPaths::findExecutable(tool);
}

// A file that cannot be opened reads as empty, just as an empty file does. Callers rely on their
// check of the content to notice it.
QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The lines of `text` that start with one of lintian's tag letters for `severity` ("E", "W").
QStringList TagLines(const QString& text, const QString& severity) {
    // Takes whole lines in the order of the report: for "E", a line "E: zevra-rpc: some-tag" is
    // kept and "W: zevra-rpc: some-tag" is not. The colon and blank keep out ordinary words with
    // the same first letter.
    QStringList lines;
    for (const QString& line : text.split(u'\n'))
        if (line.startsWith(severity + u": "_s))
            lines << line;
    return lines;
}

} // namespace

// Packages are made and unpacked once, by initTestCase, and the other tests read that one result;
// if it skips or fails, Qt Test runs none of them. Since the unpacked tree is shared, a test that
// has to alter a file works on a copy, as serviceUnitVerifies does. Tests that need a further tool
// skip on their own when it is absent.
class TestPackages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void lintianFindsNoError();
    void controlCarriesVersionAndDependencies_data();
    void controlCarriesVersionAndDependencies();
    void settingsInEtcAreConffiles_data();
    void settingsInEtcAreConffiles();
    void desktopEntryValidates();
    void appstreamDataValidates();
    void serviceUnitVerifies();
    void serviceRunsHardenedAsItsOwnUser();
    void serviceOptionsAreTheServersOwn();
    void unpackedProgramsAnswer_data();
    void unpackedProgramsAnswer();
    void unpackedServerServesSignOnToUnpackedClient();
    void installPutsEveryFileInItsPlace();
    void clientsLinkNoNetworkLibrary();

private:
    // Pass paths without a leading slash: QDir::filePath hands an absolute path back unchanged, so
    // "/etc/zevra" would mean the machine's own folder. Without an argument it is the root itself.
    QString Root(const QString& path = {}) const { return QDir(FWork.filePath(u"root"_s)).filePath(path); }
    // The package's own file listing and control file `name`.
    QString Deb(const QString& program) const { return FDebs.value(program); }
    QByteArray ControlFile(const QString& program, const QString& name) const;
    QString ServiceOptions() const;

    // Holds all that the tests produce, in subfolders: packages, root, control, verify and prefix.
    // QTemporaryDir removes the lot when the test object is destroyed.
    QTemporaryDir FWork;
    // Package name to the path of its .deb, filled by initTestCase. A name that is not in it gives
    // an empty path.
    QHash<QString, QString> FDebs;
};

void TestPackages::initTestCase() {
    QVERIFY(FWork.isValid());
    if (Found(u"dpkg-deb"_s).isEmpty() || Found(u"dpkg-shlibdeps"_s).isEmpty())
        QSKIP("dpkg-deb and dpkg-shlibdeps (dpkg-dev) are needed to make packages: run scripts/setup");
    // The packages go to a fresh folder, not the build tree, so that a package left from an
    // earlier build cannot be counted below.
    const QString packages = FWork.filePath(u"packages"_s);
    const Ran made =
        RunProgram(QStringLiteral(ZEVRA_CPACK),
                   {u"--config"_s, QStringLiteral(ZEVRA_BINARY_DIR "/CPackConfig.cmake"), u"-B"_s, packages},
                   PlainEnvironment(), QStringLiteral(ZEVRA_BINARY_DIR));
    QVERIFY2(made.exitCode == 0, qPrintable(made.Text()));
    QVERIFY(QDir().mkpath(Root()));
    for (const QString& program : Packages) {
        // The underscore ends the package name in a Debian file name, so "zevra-rpc_*.deb" does
        // not take in a package called zevra-rpc-extra. Exactly one match is asked for: none means
        // the package was not made, two would leave it open which one is tested.
        const QStringList debs = QDir(packages).entryList({program + u"_*.deb"_s}, QDir::Files);
        QVERIFY2(debs.size() == 1, qPrintable(program + u": "_s + debs.join(u' ')));
        FDebs.insert(program, QDir(packages).filePath(debs.first()));
        // "-x" only extracts the files: nothing is installed or configured, and no root rights are
        // needed. All packages share one root, so the clients and the token transport module lie
        // there as they would on an installed system. Deb() needs the entry inserted just above.
        const Ran unpacked = RunProgram(u"dpkg-deb"_s, {u"-x"_s, Deb(program), Root()});
        QVERIFY2(unpacked.exitCode == 0, qPrintable(unpacked.Text()));
    }
}

// The control files are extracted on the first request for a package and reused afterwards, with
// the folder's existence as the mark. A file the package does not have comes back empty, which is
// how a package without conffiles is recognised.
QByteArray TestPackages::ControlFile(const QString& program, const QString& name) const {
    const QString folder = FWork.filePath(u"control/"_s + program);
    if (!QFileInfo::exists(folder) && QDir().mkpath(folder))
        RunProgram(u"dpkg-deb"_s, {u"-e"_s, Deb(program), folder});
    return ReadFile(QDir(folder).filePath(name));
}

void TestPackages::lintianFindsNoError() {
    if (Found(u"lintian"_s).isEmpty())
        QSKIP("lintian is not installed: run scripts/setup");
    QStringList debs;
    for (const QString& program : Packages)
        debs << Deb(program);
    // Without the first option lintian cuts short the list of a tag that occurs often. "--fail-on
    // error" makes errors alone decide the exit code, so warnings still end with 0.
    const Ran checked =
        RunProgram(u"lintian"_s, QStringList{u"--no-tag-display-limit"_s, u"--fail-on"_s, u"error"_s} + debs);
    const QString report = checked.Text();
    // Errors are looked at before the exit code so that a failure shows just their lines; the
    // whole report is printed only when the exit code has no such line to explain it.
    const QStringList errors = TagLines(report, u"E"_s);
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));
    // Not 0: an error tag, or lintian itself failed.
    QVERIFY2(checked.exitCode == 0, qPrintable(report));
    // The warnings left are shown with the test's output.
    for (const QString& warning : TagLines(report, u"W"_s))
        qInfo("%s", qPrintable(warning));
}

void TestPackages::controlCarriesVersionAndDependencies_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("needs");
    // The needs are looked for as parts of the Depends line, not as whole entries: "libssl3" is
    // also found in "libssl3t64". The open "(= " demands a dependency on one exact version without
    // repeating the version here.
    QTest::newRow("reassign-orders") << u"reassign-orders"_s
                                     << QStringList{u"libqt6widgets6"_s, u"qt6-qpa-plugins"_s, u"libc6"_s,
                                                    u"zevra-token-transport (= "_s};
    QTest::newRow("zevra-rpc") << u"zevra-rpc"_s
                               << QStringList{u"libqt6core6"_s, u"libc6"_s, u"zevra-token-transport (= "_s};
    QTest::newRow("zevra-token-transport")
        << u"zevra-token-transport"_s << QStringList{u"libqt6network6"_s, u"libqt6core6"_s};
    QTest::newRow("zevra-server") << u"zevra-server"_s
                                  << QStringList{u"libsqlite3-0"_s, u"libxmlsec1-openssl"_s, u"libssl3"_s};
}

// The one version of the build in the control file, the changelog and the program's answer;
// the dependencies worked out from the binary.
void TestPackages::controlCarriesVersionAndDependencies() {
    QFETCH(QString, program);
    QFETCH(QStringList, needs);
    const QString control = QString::fromUtf8(ControlFile(program, u"control"_s));
    // MultilineOption lets ^ and $ match at each line, since Version is one field among several in
    // the control file.
    const QRegularExpressionMatch version =
        QRegularExpression(u"^Version: (\\S+)$"_s, QRegularExpression::MultilineOption).match(control);
    QVERIFY2(version.hasMatch(), qPrintable(control));
    // The hyphen has to follow the build's version directly, before the package revision. For a
    // build 1.2, "1.2-1" passes while "1.20-1" does not.
    QVERIFY2(version.captured(1).startsWith(QStringLiteral(ZEVRA_VERSION_TEXT "-")), qPrintable(control));

    const Ran changelog =
        RunProgram(u"gzip"_s, {u"-dc"_s, Root(u"usr/share/doc/%1/changelog.Debian.gz"_s.arg(program))});
    QCOMPARE(changelog.exitCode, 0);
    // The newest entry stands first in a Debian changelog, so comparing the start holds the latest
    // entry to the full package version, revision included.
    QVERIFY2(changelog.out.startsWith((program + u" ("_s + version.captured(1) + u") "_s).toUtf8()),
             changelog.out.constData());

    const QRegularExpressionMatch depends =
        QRegularExpression(u"^Depends: (.+)$"_s, QRegularExpression::MultilineOption).match(control);
    QVERIFY2(depends.hasMatch(), qPrintable(control));
    for (const QString& need : needs)
        QVERIFY2(depends.captured(1).contains(need),
                 qPrintable(need + u" missing from: "_s + depends.captured(1)));

    // The token transport package has no program to ask, so its row ends after the package checks.
    if (!Programs.contains(program))
        return;
    const Ran answer =
        RunProgram(Root(u"usr/bin/"_s + program), {u"--version"_s}, PlainEnvironment(), FWork.path());
    // The whole output is compared, line end included, so a stray extra line fails too.
    QCOMPARE(QString::fromUtf8(answer.out), program + QStringLiteral(" (Zevra) " ZEVRA_VERSION_TEXT "\n"));
}

void TestPackages::settingsInEtcAreConffiles_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("conffiles");
    QTest::newRow("reassign-orders") << u"reassign-orders"_s << QStringList{u"/etc/xdg/zevra/registry.ini"_s};
    // An empty list is a check as well: this package must put nothing under /etc and mark nothing
    // as a conffile.
    QTest::newRow("zevra-rpc") << u"zevra-rpc"_s << QStringList{};
    QTest::newRow("zevra-server") << u"zevra-server"_s << QStringList{u"/etc/zevra/zevra-server.conf"_s};
}

// Every file a package puts under /etc is the administrator's: an upgrade keeps their changes.
void TestPackages::settingsInEtcAreConffiles() {
    QFETCH(QString, program);
    QFETCH(QStringList, conffiles);
    // The listing comes from the package itself because the unpacked root mixes the files of all
    // packages and could not tell whose a file is. dpkg-deb writes the contents as a plain tar
    // archive, which is then fed to tar for its names.
    const Ran listing = RunProgram(u"dpkg-deb"_s, {u"--fsys-tarfile"_s, Deb(program)});
    QCOMPARE(listing.exitCode, 0);
    QProcess tar;
    tar.start(u"tar"_s, {u"-t"_s});
    QVERIFY(tar.waitForStarted());
    tar.write(listing.out);
    // Signals the end of the input, so that tar does not wait for more.
    tar.closeWriteChannel();
    QVERIFY(tar.waitForFinished());
    QStringList inEtc;
    // Folders end in a slash and are left out. Dropping the first character turns
    // "./etc/zevra/zevra-server.conf" into "/etc/zevra/zevra-server.conf", the form used in the
    // conffiles list.
    for (const QString& line : QString::fromUtf8(tar.readAllStandardOutput()).split(u'\n'))
        if (line.startsWith(u"./etc/"_s) && !line.endsWith(u'/'))
            inEtc << line.mid(1);
    QCOMPARE(inEtc, conffiles);
    const QStringList marked =
        QString::fromUtf8(ControlFile(program, u"conffiles"_s)).split(u'\n', Qt::SkipEmptyParts);
    // Together with the comparison above, this catches both a file shipped under /etc without
    // being marked and a marked path that is not shipped.
    QCOMPARE(marked, conffiles);
    for (const QString& file : conffiles)
        QVERIFY2(QFileInfo(Root(file.mid(1))).isFile(), qPrintable(file));
}

void TestPackages::desktopEntryValidates() {
    if (Found(u"desktop-file-validate"_s).isEmpty())
        QSKIP("desktop-file-validate (desktop-file-utils) is not installed: run scripts/setup");
    const QString entry = Root(u"usr/share/applications/org.example.zevra.ReassignOrders.desktop"_s);
    QVERIFY(QFileInfo(entry).isFile());
    const Ran checked = RunProgram(u"desktop-file-validate"_s, {entry});
    // Output counts as a failure even with exit code 0, so the validator's warnings and hints are
    // not passed over.
    QVERIFY2(checked.exitCode == 0 && checked.out.isEmpty() && checked.err.isEmpty(),
             qPrintable(checked.Text()));
    // The program and icon it names are in the package.
    const QString text = QString::fromUtf8(ReadFile(entry));
    // The line ends on both sides make this a match of the full line: an Exec with added arguments
    // would fail.
    QVERIFY(text.contains(u"\nExec=reassign-orders\n"_s));
    QVERIFY(QFileInfo(Root(u"usr/bin/reassign-orders"_s)).isExecutable());
    QVERIFY(text.contains(u"\nIcon=org.example.zevra.ReassignOrders\n"_s));
    QVERIFY(QFileInfo(Root(u"usr/share/icons/hicolor/scalable/apps/org.example.zevra.ReassignOrders.svg"_s))
                .isFile());
    for (const char* size : {"16x16", "32x32", "48x48", "64x64", "128x128", "256x256"})
        QVERIFY2(QFileInfo(Root(u"usr/share/icons/hicolor/%1/apps/org.example.zevra.ReassignOrders.png"_s.arg(
                               QLatin1String(size))))
                     .isFile(),
                 size);
}

void TestPackages::appstreamDataValidates() {
    if (Found(u"appstreamcli"_s).isEmpty())
        QSKIP("appstreamcli (appstream) is not installed: run scripts/setup");
    const QString data = Root(u"usr/share/metainfo/org.example.zevra.ReassignOrders.metainfo.xml"_s);
    const Ran alone = RunProgram(u"appstreamcli"_s, {u"validate"_s, u"--no-net"_s, data});
    QVERIFY2(alone.exitCode == 0, qPrintable(alone.Text()));
    // With the tree: the desktop entry it launches and the icon are found beside it.
    const Ran tree = RunProgram(u"appstreamcli"_s, {u"validate-tree"_s, u"--no-net"_s, Root()});
    QVERIFY2(tree.exitCode == 0, qPrintable(tree.Text()));
    // Warnings need not change the exit code, so the text is searched for them too.
    QVERIFY2(!tree.Text().contains(u"W: "_s) && !tree.Text().contains(u"E: "_s), qPrintable(tree.Text()));

    // The screenshots are the pictures of docs/.
    const QString text = QString::fromUtf8(ReadFile(data));
    // The first part runs up to the last slash, leaving the bare file name:
    // "<image>a/b/main.png</image>" captures "main.png", which is then looked for in docs/.
    const QRegularExpression image(u"<image>[^<]*/([^/<]+)</image>"_s);
    int pictures = 0;
    for (const QRegularExpressionMatch& m : image.globalMatch(text)) {
        ++pictures;
        QVERIFY2(QFileInfo::exists(QStringLiteral(ZEVRA_SOURCE_DIR "/docs/") + m.captured(1)),
                 qPrintable(m.captured(1)));
    }
    // Without a lower limit the loop would pass when the expression matches nothing at all.
    QVERIFY(pictures >= 2);
}

void TestPackages::serviceUnitVerifies() {
    if (Found(u"systemd-analyze"_s).isEmpty())
        QSKIP("systemd-analyze (systemd) is not installed: run scripts/setup");
    // The unit is verified inside the unpacked tree (so its program and manual page are found
    // there), with the system's own units beside it for the targets it refers to.
    QString systemUnits;
    // If both folders qualify, the later one is used; on systems where /lib is a link to /usr/lib
    // they are the same folder.
    for (const char* folder : {"/usr/lib/systemd/system", "/lib/systemd/system"})
        if (QFileInfo::exists(QString::fromLatin1(folder) + u"/multi-user.target"_s))
            systemUnits = QString::fromLatin1(folder);
    if (systemUnits.isEmpty())
        QSKIP("this system has no systemd unit folder with multi-user.target: nothing to verify against");
    // A copy, because the system's units are added to it and the service unit is spoilt further
    // down; the shared root must stay as it was unpacked for the other tests.
    const QString tree = FWork.filePath(u"verify"_s);
    const Ran copied = RunProgram(u"cp"_s, {u"-a"_s, Root(), tree});
    QVERIFY2(copied.exitCode == 0, qPrintable(copied.Text()));
    // The parent has to exist first: cp then creates "system" inside it. The packaged unit lies
    // under usr/lib/systemd/system, so the two sets stay apart.
    QVERIFY(QDir().mkpath(tree + u"/lib/systemd"_s));
    const Ran units = RunProgram(u"cp"_s, {u"-a"_s, systemUnits, tree + u"/lib/systemd/"_s});
    QVERIFY2(units.exitCode == 0, qPrintable(units.Text()));
    QProcessEnvironment env = PlainEnvironment();
    env.insert(u"MANPATH"_s, tree + u"/usr/share/man"_s);
    const Ran verified =
        RunProgram(u"systemd-analyze"_s, {u"--root="_s + tree, u"verify"_s, u"zevra-server.service"_s}, env);
    // Lines it cannot read are only warned about: any output is a fault.
    QVERIFY2(verified.exitCode == 0 && verified.Text().trimmed().isEmpty(), qPrintable(verified.Text()));

    // A setting systemd cannot read is caught.
    const QString unit = tree + u"/usr/lib/systemd/system/zevra-server.service"_s;
    QByteArray text = ReadFile(unit);
    // A replacement that finds nothing leaves the text unchanged without a word, so the line's
    // presence is established first.
    QVERIFY(text.contains("\nProtectSystem=strict\n"));
    text.replace("\nProtectSystem=strict\n", "\nProtectSystem=stricter\n");
    QFile broken(unit);
    QVERIFY(broken.open(QIODevice::WriteOnly | QIODevice::Truncate));
    broken.write(text);
    // Closing writes out what is still buffered, before systemd-analyze reads the file.
    broken.close();
    const Ran caught =
        RunProgram(u"systemd-analyze"_s, {u"--root="_s + tree, u"verify"_s, u"zevra-server.service"_s}, env);
    // Only the output is examined: a value systemd cannot read is warned about and need not change
    // the exit code. This run shows that the demand for empty output above does notice a bad
    // setting.
    QVERIFY2(caught.Text().contains(u"stricter"_s), qPrintable(caught.Text()));
}

void TestPackages::serviceRunsHardenedAsItsOwnUser() {
    const QString unit = QString::fromUtf8(ReadFile(Root(u"usr/lib/systemd/system/zevra-server.service"_s)));
    // Matched as full lines, so a setting that is commented out or has something appended does not
    // count. This part comes before the skip and therefore also runs where systemd-analyze is
    // absent.
    for (const char* line :
         {"DynamicUser=yes", "StateDirectory=zevra-server", "EnvironmentFile=/etc/zevra/zevra-server.conf",
          "ExecStart=/usr/bin/zevra-server $ZEVRA_SERVER_OPTIONS", "NoNewPrivileges=yes",
          "ProtectSystem=strict", "PrivateTmp=yes", "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX",
          "SystemCallFilter=@system-service"})
        QVERIFY2(unit.contains(u'\n' + QString::fromLatin1(line) + u'\n'), line);
    if (Found(u"systemd-analyze"_s).isEmpty())
        QSKIP("systemd-analyze (systemd) is not installed: run scripts/setup");
    // systemd's own reckoning of the unit's exposure, from 0 (none) to 10 (none of it
    // restricted): the hardening keeps it under 2.
    QProcessEnvironment env = PlainEnvironment();
    env.insert(u"MANPATH"_s, Root(u"usr/share/man"_s));
    // "--offline=yes" rates the unit file itself instead of a unit loaded in a running systemd.
    // The threshold is given in tenths of the level, so 20 stands for 2.0, and a higher level
    // makes the exit code non-zero.
    const Ran rated = RunProgram(u"systemd-analyze"_s,
                                 {u"security"_s, u"--offline=yes"_s, u"--threshold=20"_s, u"--no-pager"_s,
                                  Root(u"usr/lib/systemd/system/zevra-server.service"_s)},
                                 env);
    QVERIFY2(rated.exitCode == 0, qPrintable(rated.Text()));
    // The level is read only to show it in the test's output; the limit has already been enforced
    // through the exit code.
    const QRegularExpressionMatch level =
        QRegularExpression(u"exposure level for \\S+: ([0-9.]+)"_s).match(rated.Text());
    QVERIFY2(level.hasMatch(), qPrintable(rated.Text()));
    qInfo("exposure level %s", qPrintable(level.captured(1)));
}

// Returns what stands between the quotes. The pattern is tied to the start of a line, so a
// commented-out "#ZEVRA_SERVER_OPTIONS=" is not taken. An absent line gives an empty string, which
// the caller reports as a failure.
QString TestPackages::ServiceOptions() const {
    const QString conf = QString::fromUtf8(ReadFile(Root(u"etc/zevra/zevra-server.conf"_s)));
    const QRegularExpressionMatch m =
        QRegularExpression(u"^ZEVRA_SERVER_OPTIONS=\"([^\"]*)\"$"_s, QRegularExpression::MultilineOption)
            .match(conf);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The shipped command line is one the server takes, without the demo data, its database in the
// service's state folder.
void TestPackages::serviceOptionsAreTheServersOwn() {
    // Split at blanks, as systemd splits an unbraced $ZEVRA_SERVER_OPTIONS that stands as a word
    // of its own in ExecStart.
    const QStringList options = ServiceOptions().split(u' ', Qt::SkipEmptyParts);
    QVERIFY2(!options.isEmpty(), "no ZEVRA_SERVER_OPTIONS line in /etc/zevra/zevra-server.conf");
    QVERIFY(!options.contains(u"--demo"_s));
    const qsizetype db = options.indexOf(u"--db"_s);
    // indexOf gives -1 when the option is absent, and an option at the very end has no value after
    // it. Both are ruled out here, before at(db + 1) is used.
    QVERIFY(db >= 0 && db + 1 < options.size());
    QVERIFY2(options.at(db + 1).startsWith(u"/var/lib/zevra-server/"_s), qPrintable(options.at(db + 1)));
    // A wrong option would be refused before --help is looked at.
    const Ran parsed = RunProgram(Root(u"usr/bin/zevra-server"_s), options + QStringList{u"--help"_s});
    QVERIFY2(parsed.exitCode == 0, qPrintable(parsed.Text()));
    // The counter-check to the run above: one bad option in the same command line ends with exit
    // code 64 although --help follows it, so the earlier 0 does say something about the shipped
    // options.
    const Ran refused =
        RunProgram(Root(u"usr/bin/zevra-server"_s), options + QStringList{u"--demo=yes"_s, u"--help"_s});
    QCOMPARE(refused.exitCode, 64);
}

void TestPackages::unpackedProgramsAnswer_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("option");
    // Two options for each of the three programs make six rows, named like the command they run,
    // such as "zevra-rpc --help".
    for (const QString& program : Programs)
        for (const QString& option : {u"--version"_s, u"--help"_s})
            QTest::addRow("%s %s", qPrintable(program), qPrintable(option)) << program << option;
}

// From the unpacked packages, with no display: each program answers and ends.
void TestPackages::unpackedProgramsAnswer() {
    QFETCH(QString, program);
    QFETCH(QString, option);
    const Ran answer = RunProgram(Root(u"usr/bin/"_s + program), {option}, PlainEnvironment(), FWork.path());
    QVERIFY2(answer.exitCode == 0, qPrintable(answer.Text()));
    // Nothing may appear on the error output either, so a complaint about a library or display
    // fails even if the program ends with 0.
    QVERIFY2(answer.err.isEmpty(), answer.err.constData());
    const QString out = QString::fromUtf8(answer.out);
    if (option == u"--version") {
        QCOMPARE(out, program + QStringLiteral(" (Zevra) " ZEVRA_VERSION_TEXT "\n"));
    } else {
        QVERIFY2(out.startsWith(u"usage: "_s + program, Qt::CaseInsensitive), qPrintable(out));
        QVERIFY2(out.contains(u"--version"_s), qPrintable(out));
    }
}

void TestPackages::unpackedServerServesSignOnToUnpackedClient() {
    ServerProcess server;
    ServerProcess::Options options;
    // Points the server helper at the unpacked program, so that both ends of the connection come
    // from the packages.
    options.program = Root(u"usr/bin/zevra-server"_s);
    QVERIFY2(server.Start(options), qPrintable(server.ErrorText()));
    QProcessEnvironment env = PlainEnvironment();
    // The client takes its access and verify codes from the environment, which leaves them out of
    // its argument list and needs no sign-on window.
    env.insert(u"ZEVRA_ACCESS_VERIFY"_s, u"DEMO1ADMIN;DEMO1ADMIN!"_s);
    const Ran call = RunProgram(
        Root(u"usr/bin/zevra-rpc"_s),
        {u"S="_s + server.Host(), u"P="_s + QString::number(server.Port()), u"JMS GET USER INFO"_s}, env,
        FWork.path());
    QVERIFY2(call.exitCode == 0, qPrintable(call.Text() + u"\nserver log:\n"_s + server.Log()));
    const QStringList lines = QString::fromUtf8(call.out).split(u'\n');
    // The text after the final line end counts as one more, empty, piece: "a\nb\n" splits into
    // three. More than two pieces therefore means at least two complete lines, and it is tested
    // first so that at(1) is in range.
    QVERIFY2(lines.size() > 2 && lines.at(1) == u"BRENNAN,CLAIRE M"_s, call.out.constData());
    QVERIFY(server.Stop());
}

// `cmake --install` into a prefix of its own: every file in its GNU place, the settings under
// the prefix's etc, and the service started from the prefix's program.
void TestPackages::installPutsEveryFileInItsPlace() {
    const QString prefix = FWork.filePath(u"prefix"_s);
    const Ran installed =
        RunProgram(QStringLiteral(ZEVRA_CMAKE),
                   {u"--install"_s, QStringLiteral(ZEVRA_BINARY_DIR), u"--prefix"_s, prefix});
    QVERIFY2(installed.exitCode == 0, qPrintable(installed.Text()));
    // These paths are relative to the prefix, so unlike those in the unpacked packages they have
    // no "usr/" in front.
    QStringList files{ModuleFile, u"share/doc/zevra-token-transport/copyright"_s};
    for (const QString& program : Programs)
        files << u"bin/"_s + program << u"share/man/man1/%1.1.gz"_s.arg(program)
              << u"share/doc/%1/copyright"_s.arg(program)
              << u"share/doc/%1/changelog.Debian.gz"_s.arg(program)
              << u"share/doc/%1/README.md"_s.arg(program);
    files << u"share/applications/org.example.zevra.ReassignOrders.desktop"_s
          << u"share/metainfo/org.example.zevra.ReassignOrders.metainfo.xml"_s
          << u"share/icons/hicolor/scalable/apps/org.example.zevra.ReassignOrders.svg"_s
          << u"share/icons/hicolor/48x48/apps/org.example.zevra.ReassignOrders.png"_s
          << u"share/bash-completion/completions/zevra-rpc"_s << u"share/doc/zevra-server/SECURITY.md"_s
          << u"etc/xdg/zevra/registry.ini"_s << u"etc/zevra/zevra-server.conf"_s
          << u"lib/systemd/system/zevra-server.service"_s;
    for (const QString& file : files)
        QVERIFY2(QFileInfo(QDir(prefix).filePath(file)).isFile(), qPrintable(file));
    const QString unit = QString::fromUtf8(ReadFile(prefix + u"/lib/systemd/system/zevra-server.service"_s));
    // The packaged unit names /usr/bin and /etc; here both paths have to follow the chosen prefix,
    // otherwise the service would start another installation's program or read its settings.
    QVERIFY2(unit.contains(u"\nExecStart=%1/bin/zevra-server $ZEVRA_SERVER_OPTIONS\n"_s.arg(prefix)),
             qPrintable(unit));
    QVERIFY2(unit.contains(u"\nEnvironmentFile=%1/etc/zevra/zevra-server.conf\n"_s.arg(prefix)),
             qPrintable(unit));
    const Ran answer = RunProgram(prefix + u"/bin/zevra-server"_s, {u"--version"_s});
    QCOMPARE(QString::fromUtf8(answer.out), QStringLiteral("zevra-server (Zevra) " ZEVRA_VERSION_TEXT "\n"));
}

// The clients start without the network library and what it brings (TLS, Kerberos, proxies):
// only their token transport module, loaded when a token is fetched, links it.
void TestPackages::clientsLinkNoNetworkLibrary() {
    if (Found(u"readelf"_s).isEmpty())
        QSKIP("readelf (binutils) is needed to read the libraries a program links");
    // readelf lists the libraries a file names itself, not those that these bring in turn. If it
    // fails, the result is empty.
    const auto needed = [this](const QString& file) {
        const Ran read = RunProgram(u"readelf"_s, {u"-d"_s, file});
        return read.exitCode == 0 ? QString::fromUtf8(read.out) : QString();
    };
    for (const QString& program : {u"reassign-orders"_s, u"zevra-rpc"_s}) {
        const QString linked = needed(Root(u"usr/bin/"_s + program));
        // This has to come before the check for the network library: an empty listing contains
        // nothing unwanted and would pass that one. Finding libQt6Core shows that there was a
        // listing to search.
        QVERIFY2(linked.contains(u"libQt6Core"_s), qPrintable(program + u":\n"_s + linked));
        QVERIFY2(!linked.contains(u"libQt6Network"_s), qPrintable(program + u":\n"_s + linked));
    }
    // The other half of the arrangement: the network library must be linked by the module, or the
    // clients' lack of it would prove little.
    const QString module = needed(Root(u"usr/"_s + ModuleFile));
    QVERIFY2(module.contains(u"libQt6Network"_s), qPrintable(module));
}

// Runs the tests under a QCoreApplication, so the suite itself needs no display.
QTEST_GUILESS_MAIN(TestPackages)
#include "tst_packages.moc"
