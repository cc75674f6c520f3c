// Secret hygiene end to end: users sign on with known codes (one changes an expired verify code
// to a new one, one types wrong codes) through the tool's call layer and through zevra-rpc with
// --trace, against the real zevra-server. Then everything the system wrote is searched for the
// codes and for every scrambled form of them: the call log, the messages shown, both programs'
// output, the server's log, the settings folder, the data folder and every file of the server's
// folder (database, its log and shared-memory files, keys). None may appear.

#include "InstalledUserInterface.h"
#include "ServerProcess.h"
#include "net/NetPeer.h"
#include "tools/ZevraRpcRun.h"

#include "app/ActivityJournal.h"
#include "app/ProviderEngine.h"
#include "common/Pieces.h"
#include "common/cipher/Scramble.h"
#include "net/ConnectionBootstrap.h"
#include "net/QXNet.h"
#include "platform/UserInterface.h"
#include "signon/SignOn.h"

#include <QDate>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace zevra;
using namespace zevra::testing;
using namespace Qt::StringLiterals;

namespace {

const QString AppContextName = u"QX KOLT GUI CHART"_s;
const QString AdminAccess = u"DEMO1ADMIN"_s;
const QString AdminVerify = u"DEMO1ADMIN!"_s;
const QString ExpiredAccess = u"DEMO3EXPIRED"_s;
const QString ExpiredVerify = u"DEMO3EXPIRED!"_s;
const QString NewVerify = u"HYGIENE7#CODE"_s;
const QString WrongAccess = u"WRONG9ACCESS"_s;
const QString WrongVerify = u"WRONG9VERIFY!"_s;

// What must never be found: each code, each pair as the sign-on sends it, and the translated
// text of each of those under every pair of rows the scrambling may choose (the markers around
// it are single characters and tell nothing).
struct Needle {
    QByteArray bytes;
    QString what;
    bool anyCase;
};

QList<Needle> Needles() {
    QStringList secrets{AdminAccess, AdminVerify, ExpiredAccess, ExpiredVerify,
                        NewVerify,   WrongAccess, WrongVerify};
    for (const auto& [a, v] : {std::pair(AdminAccess, AdminVerify), std::pair(ExpiredAccess, ExpiredVerify),
                               std::pair(ExpiredAccess, NewVerify), std::pair(WrongAccess, WrongVerify)})
        secrets << a + u';' + v;
    QList<Needle> needles;
    for (const QString& s : secrets) {
        needles.append({s.toUpper().toUtf8(), s, true});
        for (int from = 0; from < CipherRowCount; ++from)
            for (int to = 0; to < CipherRowCount; ++to)
                if (from != to)
                    needles.append({TranslateChars(s, from, to).toUtf8(),
                                    u"%1 scrambled with rows %2, %3"_s.arg(s).arg(from).arg(to), false});
    }
    return needles;
}

// Every needle found in `haystack`, as "where: what".
QStringList Find(const QList<Needle>& needles, const QByteArray& haystack, const QString& where) {
    const QByteArray upper = haystack.toUpper();
    QStringList found;
    for (const Needle& n : needles) {
        // Text kept as UTF-16 (two bytes a character) is searched for too.
        const QByteArray asUtf16(reinterpret_cast<const char*>(QString::fromUtf8(n.bytes).utf16()),
                                 n.bytes.size() * 2);
        if ((n.anyCase ? upper : haystack).contains(n.bytes) || haystack.contains(asUtf16))
            found << where + u": "_s + n.what;
    }
    return found;
}

// zevra-rpc with its byte trace against `server`; what it printed on both channels.
QByteArray RunTraced(const ServerProcess& server, const QString& codes, const QStringList& arguments,
                     int* exitCode) {
    const Run run =
        RunRpc(QStringList{u"S="_s + server.Host(), u"P="_s + QString::number(server.Port()), u"--trace"_s} +
                   arguments,
               codes);
    *exitCode = run.exitCode;
    return run.out + run.err;
}

// Frees the call layer's shared broker (disconnecting it) at the end of a scope.
struct SharedBrokerEnd {
    SharedBrokerEnd() = default;
    SharedBrokerEnd(const SharedBrokerEnd&) = delete;
    SharedBrokerEnd& operator=(const SharedBrokerEnd&) = delete;
    ~SharedBrokerEnd() {
        FinalizeQXNet();
        InitializeQXNet();
    }
};

QList<SignonStep> TypeAndOk(const QString& access, const QString& verify) {
    return {SignonStep::TypeAccess(access), SignonStep::TypeVerify(verify), SignonStep::PressOk()};
}

} // namespace

class tst_E2eSecrets : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noCodeInAnythingWritten();
};

void tst_E2eSecrets::noCodeInAnythingWritten() {
    // The programs' data and configuration folders go to a folder of the test's own.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString dataHome = home.filePath(u"data"_s);
    const QString configHome = home.filePath(u"config"_s);
    qputenv("XDG_DATA_HOME", dataHome.toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", configHome.toLocal8Bit());
    const QString registry = qEnvironmentVariable("ZEVRA_REGISTRY_DIR");
    QVERIFY(!registry.isEmpty());

    ServerProcess server;
    QVERIFY2(server.Start(), qPrintable(server.ErrorText()));
    const QStringList arguments{u"S="_s + server.Host(), u"P="_s + QString::number(server.Port())};

    // The tool's call layer: a sign-on, calls that fill the call log, a verify code changed and
    // used, wrong codes refused.
    InstallSignOn();
    QStringList shown; // every text the user was shown, every call logged
    const auto takeWhatWasShown = [&shown](NetUserInterface& ui) {
        shown << ui.BoxTexts() << ui.Events;
        for (const CallLogEntry& entry : CallLog())
            shown << entry.Lines();
        if (TCallport* broker = SharedBroker())
            shown << broker->CallportError();
    };
    const auto signOn = [&](NetUserInterface& ui, const QString& access, const QString& verify) {
        ui.QueueSignonWindow(TypeAndOk(access, verify));
        return ConnectAndSignOn(AppContextName, arguments);
    };
    {
        InstalledUserInterface<NetUserInterface> ui;
        const SharedBrokerEnd end; // before `ui` goes, which the broker shows its cursor on
        QVERIFY(signOn(ui, AdminAccess, AdminVerify));
        CallRemote(u"QXWU NEWPERS"_s, {QString(), 1, u"PROVIDER"_s});
        const QStringList providers = SharedBroker()->Results();
        QVERIFY(providers.size() > 2);
        CallRemote(u"QXWU DT"_s, {u"T-7"_s});
        QCOMPARE(CallLog().size(), size_t(2));
        // The tool's order engine writes its activity journal: a fetch and a transfer request.
        tOrderEngine engine;
        engine.SetJournal(std::make_unique<tActivityJournal>(tActivityJournal::DefaultFolder()));
        engine.SetCurrentProvider({PieceOf(providers.first(), u'^', 2), PieceOf(providers.first(), u'^', 1)});
        engine.setDateStart(QDate::currentDate().addYears(-3));
        QVERIFY(engine.getProviderOrdersFromServer());
        const QString duz = SharedBroker()->User().DUZ();
        const QString from = engine.CurrentProvider().IEN;
        const QString to = PieceOf(providers.last(), u'^', 1);
        QCOMPARE(engine.reassignOrders({{engine.DateStop(), duz, u"999999999"_s, from, to, {}}}), 1);
        QVERIFY(engine.Journal()->Sync());
        shown << engine.ActivityLog(); // the Activity Log page
        takeWhatWasShown(ui);
    }
    {
        InstalledUserInterface<NetUserInterface> ui;
        const SharedBrokerEnd end; // before `ui` goes, which the broker shows its cursor on
        ui.QueueVerifyCodeChange(
            {VCStep::TypeNew(NewVerify), VCStep::TypeConfirm(NewVerify), VCStep::PressOk()});
        QVERIFY(signOn(ui, ExpiredAccess, ExpiredVerify));
        QVERIFY(ui.BoxTexts().contains(u"Your VERIFY CODE has been changed"_s));
        takeWhatWasShown(ui);
    }
    {
        InstalledUserInterface<NetUserInterface> ui;
        const SharedBrokerEnd end; // before `ui` goes, which the broker shows its cursor on
        QVERIFY(signOn(ui, ExpiredAccess, NewVerify));
        takeWhatWasShown(ui);
    }
    {
        InstalledUserInterface<NetUserInterface> ui;
        const SharedBrokerEnd end; // before `ui` goes, which the broker shows its cursor on
        // The window is offered again after the refusal: the second time it is cancelled.
        ui.QueueSignonWindow({SignonStep::PressCancel()});
        QVERIFY(!signOn(ui, WrongAccess, WrongVerify));
        QVERIFY2(!ui.BoxTexts().isEmpty() || !SharedBroker()->CallportError().isEmpty(),
                 "the refusal is shown");
        takeWhatWasShown(ui);
    }

    // zevra-rpc with its byte trace: a sign-on and a call, wrong codes.
    int exitCode = -1;
    const QByteArray good = RunTraced(server, AdminAccess + u';' + AdminVerify,
                                      {u"QXWU NEWPERS"_s, QString(), u"1"_s, u"PROVIDER"_s}, &exitCode);
    QVERIFY2(exitCode == 0, good.constData());
    QVERIFY2(good.contains("> ") && good.contains("JMS AV CODE"), "the trace shows the sign-on");
    const QByteArray again =
        RunTraced(server, ExpiredAccess + u';' + NewVerify, {u"QXWU DT"_s, u"NOW"_s}, &exitCode);
    QVERIFY2(exitCode == 0, again.constData());
    const QByteArray wrong =
        RunTraced(server, WrongAccess + u';' + WrongVerify, {u"QXWU DT"_s, u"NOW"_s}, &exitCode);
    QCOMPARE(exitCode, 2);

    // The server's log is complete once it has stopped; its files stay in its folder.
    QVERIFY(server.Stop());

    const QList<Needle> needles = Needles();
    QStringList found;
    found << Find(needles, shown.join(u'\n').toUtf8(), u"the call layer's log and messages"_s);
    found << Find(needles, good, u"zevra-rpc output"_s) << Find(needles, again, u"zevra-rpc output"_s)
          << Find(needles, wrong, u"zevra-rpc output (wrong codes)"_s);
    found << Find(needles, server.Log().toUtf8(), u"the server's log"_s);
    QStringList searched;
    for (const QString& folder : {server.Folder(), registry, dataHome, configHome}) {
        QDirIterator files(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
            found << Find(needles, file.readAll(), path);
            searched << path;
        }
    }
    qInfo("searched %lld texts and %lld files for %lld forms of the codes: %s", qlonglong(shown.size()) + 4,
          qlonglong(searched.size()), qlonglong(needles.size()), qPrintable(searched.join(u", "_s)));
    QVERIFY2(searched.contains(server.DatabasePath()), "the database is searched");
    QVERIFY2(std::any_of(searched.cbegin(), searched.cend(),
                         [&](const QString& f) { return f.startsWith(dataHome); }),
             "the activity journal is searched");
    QVERIFY2(found.isEmpty(), qPrintable(found.join(u'\n')));
}

QTEST_GUILESS_MAIN(tst_E2eSecrets)
#include "tst_e2e_secrets.moc"
