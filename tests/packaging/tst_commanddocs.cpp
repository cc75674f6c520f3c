// Each program's command line is written once, in packaging/man/<program>.md: its manual page,
// README's copies and zevra-rpc's bash completion are made from it. These tests hold the
// programs and the copies to that source: README's copies are the source's sections, each
// program's --help names every option of its manual page and nothing else, the manual pages
// render without a warning, and the completion offers the options and the very procedures the
// reference server answers.

#include "Dispatcher.h"
#include "ServerConfig.h"
#include "fixtures/ProgramRun.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

using Ran = zevra::testing::ProgramRun;

Ran RunProgram(const QString& program, const QStringList& arguments) {
    return zevra::testing::RunProgram(program, arguments, zevra::testing::PlainEnvironment());
}

QString Source(const QString& program) {
    return QStringLiteral(ZEVRA_SOURCE_DIR "/packaging/man/") + program + u".md"_s;
}

// The source's list (`what`: options or procedures) as the packaging's own script reads it.
QStringList Listed(const QString& what, const QString& program) {
    const Ran listed =
        RunProgram(QStringLiteral(ZEVRA_PYTHON),
                   {QStringLiteral(ZEVRA_SOURCE_DIR "/packaging/commanddocs.py"), what, Source(program)});
    if (listed.exitCode != 0)
        qWarning("%s", qPrintable(listed.Text()));
    return QString::fromUtf8(listed.out).split(u'\n', Qt::SkipEmptyParts);
}

} // namespace

class TestCommandDocs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readmeFollowsTheManualSources();
    void helpNamesTheOptionsOfItsManualPage_data();
    void helpNamesTheOptionsOfItsManualPage();
    void manualPagesRenderWithoutWarnings_data();
    void manualPagesRenderWithoutWarnings();
    void completionOffersWhatComesNext_data();
    void completionOffersWhatComesNext();
    void completionKnowsTheServersProcedures();
};

void TestCommandDocs::readmeFollowsTheManualSources() {
    const Ran checked = RunProgram(QStringLiteral(ZEVRA_PYTHON),
                                   {QStringLiteral(ZEVRA_SOURCE_DIR "/packaging/commanddocs.py"), u"readme"_s,
                                    QStringLiteral(ZEVRA_SOURCE_DIR "/README.md"), u"--check"_s});
    QVERIFY2(checked.exitCode == 0,
             qPrintable(checked.Text() + u"(run packaging/commanddocs.py readme README.md after editing "
                                         u"packaging/man)"_s));
}

void TestCommandDocs::helpNamesTheOptionsOfItsManualPage_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("executable");
    QTest::newRow("reassign-orders") << u"reassign-orders"_s << QStringLiteral(ZEVRA_TOOL_EXE);
    QTest::newRow("zevra-rpc") << u"zevra-rpc"_s << QStringLiteral(ZEVRA_RPC_EXE);
    QTest::newRow("zevra-server") << u"zevra-server"_s << QStringLiteral(ZEVRA_SERVER_EXE);
}

// The option names of --help ("--port", "SSHUSER=") are those of the manual page's OPTIONS, both
// ways: a switch added to one and not the other fails here.
void TestCommandDocs::helpNamesTheOptionsOfItsManualPage() {
    QFETCH(QString, program);
    QFETCH(QString, executable);
    const QStringList options = Listed(u"options"_s, program);
    QVERIFY(options.size() >= 5);
    const Ran help = RunProgram(executable, {u"--help"_s});
    QCOMPARE(help.exitCode, 0);
    const QString text = QString::fromUtf8(help.out);
    for (const QString& option : options)
        QVERIFY2(QRegularExpression(u"(?<![\\w-])"_s + QRegularExpression::escape(option) +
                                    (option.endsWith(u'=') ? QString() : u"(?![\\w-])"_s))
                     .match(text)
                     .hasMatch(),
                 qPrintable(option + u" is in the manual page, not in --help"_s));
    const QSet<QString> known(options.begin(), options.end());
    static const QRegularExpression named(u"(?<![\\w-])(--[a-z][a-z-]*|-h|[A-Z]+=)"_s);
    for (const QRegularExpressionMatch& m : named.globalMatch(text))
        QVERIFY2(known.contains(m.captured(1)),
                 qPrintable(m.captured(1) + u" is in --help, not in the manual page"_s));
}

void TestCommandDocs::manualPagesRenderWithoutWarnings_data() {
    QTest::addColumn<QString>("program");
    for (const char* program : {"reassign-orders", "zevra-rpc", "zevra-server"})
        QTest::newRow(program) << QString::fromLatin1(program);
}

void TestCommandDocs::manualPagesRenderWithoutWarnings() {
    QFETCH(QString, program);
    if (QStandardPaths::findExecutable(u"man"_s).isEmpty())
        QSKIP("man (man-db) is not installed");
    const QString page = QStringLiteral(ZEVRA_BINARY_DIR "/packaging/man/") + program + u".1.gz"_s;
    QVERIFY(QFileInfo(page).isFile());
    const Ran shown =
        RunProgram(u"man"_s, {u"--warnings"_s, u"-E"_s, u"UTF-8"_s, u"-l"_s, u"-Tutf8"_s, page});
    QCOMPARE(shown.exitCode, 0);
    QVERIFY2(shown.err.isEmpty(), shown.err.constData());
    const QString text = QString::fromUtf8(shown.out);
    // Overstriking aside, the page shows its name line and every option.
    QString plain = text;
    plain.remove(QRegularExpression(u".\b"_s));
    QVERIFY2(QRegularExpression(QRegularExpression::escape(program) + u"\\s+[-\u2212]\\s+\\S"_s)
                 .match(plain)
                 .hasMatch(),
             qPrintable(plain.left(400)));
    for (const QString& option : Listed(u"options"_s, program))
        QVERIFY2(plain.contains(option), qPrintable(option));
}

void TestCommandDocs::completionOffersWhatComesNext_data() {
    // The line typed so far, and the words bash hands the completion for it (split where bash
    // splits: at blanks outside quotes, and around "=").
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("words");
    QTest::addColumn<QStringList>("offered");
    QTest::newRow("an option") << u"zevra-rpc --ti"_s << u"zevra-rpc --ti"_s
                               << QStringList{u"--time-limit"_s};
    QTest::newRow("a switch in any case")
        << u"zevra-rpc deb"_s << u"zevra-rpc deb"_s << QStringList{u"DEBUG"_s};
    QTest::newRow("a switch that takes a value")
        << u"zevra-rpc SSHU"_s << u"zevra-rpc SSHU"_s << QStringList{u"SSHUSER="_s};
    QTest::newRow("a procedure after switches")
        << u"zevra-rpc S=host P=9200 QXWU\\ D"_s << u"zevra-rpc S = host P = 9200 'QXWU\\ D'"_s
        << QStringList{u"QXWU DT"_s};
    QTest::newRow("a procedure after an option's value")
        << u"zevra-rpc --context 'QX KOLT GUI CHART' JMS\\ DIV"_s
        << u"zevra-rpc --context \"'QX KOLT GUI CHART'\" 'JMS\\ DIV'"_s
        << QStringList{u"JMS DIVISION GET"_s, u"JMS DIVISION SET"_s};
    QTest::newRow("a procedure in quotes")
        << u"zevra-rpc \"QXQ3 "_s << u"zevra-rpc '\"QXQ3 '"_s << QStringList{u"QXQ3 EN"_s, u"QXQ3 XFER"_s};
    QTest::newRow("after --") << u"zevra-rpc -- ZPQ\\ I"_s << u"zevra-rpc -- 'ZPQ\\ I'"_s
                              << QStringList{u"ZPQ IM HERE"_s};
    QTest::newRow("an option's value")
        << u"zevra-rpc --repeat "_s << u"zevra-rpc --repeat ''"_s << QStringList{};
    QTest::newRow("a parameter") << u"zevra-rpc 'ZPQ IM HERE' ZPQ"_s << u"zevra-rpc \"'ZPQ IM HERE'\" ZPQ"_s
                                 << QStringList{};
}

void TestCommandDocs::completionOffersWhatComesNext() {
    QFETCH(QString, line);
    QFETCH(QString, words);
    QFETCH(QStringList, offered);
    const QString library = u"/usr/share/bash-completion/bash_completion"_s;
    if (!QFileInfo::exists(library))
        QSKIP("bash-completion is not installed: run scripts/setup");
    const QString script = uR"sh(source "$1" && source "$2" || exit 9
COMP_LINE=$3; COMP_POINT=${#COMP_LINE}
eval "COMP_WORDS=($4)"
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMPREPLY=()
_zevra_rpc zevra-rpc
printf '%s\n' "${COMPREPLY[@]}")sh"_s;
    const Ran completed = RunProgram(
        u"bash"_s, {u"-c"_s, script, u"bash"_s, library,
                    QStringLiteral(ZEVRA_BINARY_DIR "/packaging/completion/zevra-rpc"), line, words});
    QVERIFY2(completed.exitCode == 0, qPrintable(completed.Text()));
    QCOMPARE(QString::fromUtf8(completed.out).split(u'\n', Qt::SkipEmptyParts), offered);
}

// The completion's procedures are the source's; they are the reference server's, every one
// but the tests' own "ZZ" procedures.
void TestCommandDocs::completionKnowsTheServersProcedures() {
    zevra::server::Dispatcher dispatcher;
    zevra::server::ServerConfig config;
    config.faults = true;
    zevra::server::RegisterCoreHandlers(dispatcher, config);
    zevra::server::RegisterDataHandlers(dispatcher);
    QStringList served = dispatcher.Names();
    served.removeIf([](const QString& name) { return name.startsWith(u"ZZ "_s); });
    QVERIFY(served.size() > 10);
    QStringList listed = Listed(u"procedures"_s, u"zevra-rpc"_s);
    listed.sort();
    QCOMPARE(listed, served);

    const QString completion = [] {
        QFile f(QStringLiteral(ZEVRA_BINARY_DIR "/packaging/completion/zevra-rpc"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }();
    for (const QString& name : served)
        QVERIFY2(completion.contains(u'\n' + name + u'\n') || completion.contains(u'\'' + name + u'\n') ||
                     completion.contains(u'\n' + name + u'\''),
                 qPrintable(name));
}

QTEST_GUILESS_MAIN(TestCommandDocs)
#include "tst_commanddocs.moc"
