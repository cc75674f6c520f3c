// The real reassign-orders program, run as a child process on the offscreen platform and worked
// by the test driver plugin (tests/app/driver) against a real zevra-server: it signs on, moves
// the start date, lists a provider's patients, places two of them and applies; the moment the
// result box is up the program is killed with SIGKILL. The activity journal it leaves holds the
// date change, the fetches, the transfer's requests and results, each entry stamped with the
// time, the user and the server, and no access or verify code; the server holds the transfer.
// And the server killed before "Apply Changes": the program shows that it must shut down, and
// ends by itself with exit code 1, claiming nothing.

#include "ServerProcess.h"
#include "e2e/E2eDatabase.h"

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace Qt::StringLiterals;
using namespace zevra::testing;

class TestToolKilled : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void journalSurvivesKillAfterResultBox();
    void lostServerEndsTheProgram();

private:
    // Starts the program against `server`, worked by the driver, its journal under `home`.
    static void StartTool(QProcess& tool, const ServerProcess& server, const QTemporaryDir& home,
                          const QString& applyWhen = QString());
    // The driver's steps until `last` (a step's first words) or the end of the program.
    static QStringList StepsUntil(QProcess& tool, const QString& last);
};

void TestToolKilled::StartTool(QProcess& tool, const ServerProcess& server, const QTemporaryDir& home,
                               const QString& applyWhen) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    env.insert(u"QT_PLUGIN_PATH"_s, QStringLiteral(ZEVRA_BINARY_DIR "/tests/plugins"));
    env.insert(u"QT_QPA_GENERIC_PLUGINS"_s, u"zevra-tool-driver"_s);
    env.insert(u"ZEVRA_TOOL_DRIVER_CODES"_s, u"DEMO1ADMIN;DEMO1ADMIN!"_s);
    env.insert(u"ZEVRA_TOOL_DRIVER_CURRENT"_s, u"CHEN,WEI"_s);
    env.insert(u"ZEVRA_TOOL_DRIVER_NEW"_s, u"DELACROIX,MARIE A"_s);
    if (!applyWhen.isEmpty())
        env.insert(u"ZEVRA_TOOL_DRIVER_APPLY_WHEN"_s, applyWhen);
    env.insert(u"XDG_DATA_HOME"_s, home.filePath(u"data"_s));
    env.insert(u"ZEVRA_REGISTRY_DIR"_s, home.filePath(u"registry"_s));
    tool.setProcessEnvironment(env);
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(QStringLiteral(ZEVRA_BINARY_DIR "/src/app/reassign-orders"),
               {u"S="_s + server.Host(), u"P="_s + QString::number(server.Port())});
}

QStringList TestToolKilled::StepsUntil(QProcess& tool, const QString& last) {
    QStringList steps;
    const QDeadlineTimer deadline(150000);
    while (!deadline.hasExpired() && tool.state() == QProcess::Running) {
        if (!tool.canReadLine() && !tool.waitForReadyRead(1000))
            continue;
        while (tool.canReadLine()) {
            const QString line = QString::fromUtf8(tool.readLine()).trimmed();
            if (!line.startsWith(u"zevra-tool-driver: "_s))
                continue;
            steps << line.mid(19);
            if (steps.last().startsWith(last))
                return steps;
        }
    }
    return steps;
}

void TestToolKilled::journalSurvivesKillAfterResultBox() {
    ServerProcess server;
    QVERIFY2(server.Start(), qPrintable(server.ErrorText()));
    QTemporaryDir home;
    QVERIFY(home.isValid());

    QProcess tool;
    StartTool(tool, server, home);
    QVERIFY2(tool.waitForStarted(10000), qPrintable(tool.errorString()));

    // The driver's steps, up to the result box.
    const QStringList steps = StepsUntil(tool, u"result box "_s);
    QVERIFY2(!steps.isEmpty() && steps.last().startsWith(u"result box "_s), qPrintable(steps.join(u", "_s)));
    const QString resultBox = steps.last().mid(11);
    QCOMPARE(resultBox, u"Order Reassigment Successful"_s);
    ::kill(static_cast<pid_t>(tool.processId()), SIGKILL);
    QVERIFY(tool.waitForFinished(10000));
    QCOMPARE(tool.exitStatus(), QProcess::CrashExit);
    QCOMPARE(steps, (QStringList{u"signed on"_s, u"start date moved"_s, u"current provider chosen"_s,
                                 u"patients listed"_s, u"new provider added"_s, u"patients placed"_s,
                                 u"preview OK"_s, u"result box Order Reassigment Successful"_s}));

    // The journal of today, as the killed program left it.
    QFile file(home.filePath(u"data"_s) + u"/zevra/activity/"_s +
               QDate::currentDate().toString(u"yyyy-MM-dd"_s) + u".log"_s);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    QCOMPARE(file.permissions() &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFileDevice::Permissions());
    const QString journal = QString::fromUtf8(file.readAll());
    const QStringList lines = journal.split(u'\n');

    // Every entry starts with its stamp: time, user and DUZ, server and port.
    static const QRegularExpression stampLine(
        u"^--- (\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\S*)  BRENNAN,CLAIRE M \\(DUZ (\\d+)\\)  (\\S+):(\\d+)$"_s);
    QStringList entries; // the first line after each stamp
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        if (!lines.at(i).startsWith(u"--- "_s))
            continue;
        const QRegularExpressionMatch match = stampLine.match(lines.at(i));
        QVERIFY2(match.hasMatch(), qPrintable(lines.at(i)));
        QCOMPARE(match.captured(3), server.Host());
        QCOMPARE(match.captured(4).toInt(), int(server.Port()));
        QVERIFY(QDateTime::fromString(match.captured(1), Qt::ISODateWithMs).isValid());
        entries << lines.at(i + 1);
    }
    const qsizetype dates = entries.indexOf(QRegularExpression(
        u"^Order dates changed to \\S+ - "_s + QDate::currentDate().toString(Qt::ISODate) + u";.*"_s));
    const qsizetype fetch = entries.indexOf(u"Calling server to get list of qualifying orders"_s);
    const qsizetype reassigning = entries.indexOf(u"Reassigning Orders..."_s);
    const qsizetype results = entries.indexOf(u"QXQ3 XFER results"_s);
    const qsizetype refresh = entries.lastIndexOf(u"Calling server to get list of qualifying orders"_s);
    QVERIFY2(dates >= 0 && dates < fetch && fetch < reassigning && reassigning < results && results < refresh,
             qPrintable(entries.join(u'\n')));

    // The requests (CHEN,WEI 7 to DELACROIX,MARIE A 8) and one result line for each, all moved.
    const qsizetype requestsAt = lines.indexOf(u"Reassigning Orders..."_s) + 2; // after the next stamp
    QStringList requests;
    for (qsizetype i = requestsAt; i < lines.size() && !lines.at(i).startsWith(u"--- "_s); ++i)
        requests << lines.at(i);
    QVERIFY(requests.size() >= 2);
    const qsizetype resultsAt = lines.indexOf(u"QXQ3 XFER results"_s) + 2;
    e2e::ReadOnlyDatabase db(server.DatabasePath());
    for (qsizetype i = 0; i < requests.size(); ++i) {
        QCOMPARE(requests.at(i).section(u'^', 1, 2), u"7^8"_s);
        QCOMPARE(lines.at(resultsAt + i).section(u'^', 1, 1), u"1"_s);
        QCOMPARE(db.Scalar("SELECT provider FROM clinical_order WHERE ien = ?1",
                           {requests.at(i).section(u'^', 0, 0).toLongLong()}),
                 std::optional<qint64>(8));
    }

    // No code, in clear or in any case.
    QVERIFY(!journal.contains(u"DEMO1ADMIN"_s, Qt::CaseInsensitive));
}

void TestToolKilled::lostServerEndsTheProgram() {
    ServerProcess server;
    QVERIFY2(server.Start(), qPrintable(server.ErrorText()));
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString go = home.filePath(u"apply now"_s);
    QProcess tool;
    StartTool(tool, server, home, go);
    QVERIFY2(tool.waitForStarted(10000), qPrintable(tool.errorString()));
    QStringList steps = StepsUntil(tool, u"ready to apply"_s);
    QVERIFY2(!steps.isEmpty() && steps.last() == u"ready to apply"_s, qPrintable(steps.join(u", "_s)));
    const std::map<qint64, qint64> before = [&] {
        std::map<qint64, qint64> providers;
        e2e::ReadOnlyDatabase db(server.DatabasePath());
        for (const QVariantList& row : db.Rows("SELECT ien, provider FROM clinical_order"))
            providers[row.at(0).toLongLong()] = row.at(1).toLongLong();
        return providers;
    }();

    server.Kill();
    QFile flag(go);
    QVERIFY(flag.open(QIODevice::WriteOnly));
    flag.close();
    steps = StepsUntil(tool, u"shutdown box "_s);
    QCOMPARE(steps.value(steps.size() - 1),
             u"shutdown box Application must shutdown due to lost Zevra Connection."_s);
    QVERIFY(tool.waitForFinished(30000));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tool.exitCode(), 1);
    steps += StepsUntil(tool, u"result box "_s);
    QVERIFY2(!steps.join(u'\n').contains(u"result box"_s), qPrintable(steps.join(u", "_s)));

    // Nothing moved, and the journal says the transfer was asked for but never answered.
    std::map<qint64, qint64> after;
    e2e::ReadOnlyDatabase db(server.DatabasePath());
    for (const QVariantList& row : db.Rows("SELECT ien, provider FROM clinical_order"))
        after[row.at(0).toLongLong()] = row.at(1).toLongLong();
    QCOMPARE(after, before);
    QFile file(home.filePath(u"data"_s) + u"/zevra/activity/"_s +
               QDate::currentDate().toString(u"yyyy-MM-dd"_s) + u".log"_s);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString journal = QString::fromUtf8(file.readAll());
    QVERIFY(journal.contains(u"\nReassigning Orders...\n"_s));
    QVERIFY(!journal.contains(u"QXQ3 XFER results"_s));
}

QTEST_GUILESS_MAIN(TestToolKilled)
#include "tst_tool_killed.moc"
