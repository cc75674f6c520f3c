// The shared broker's life with the application object, each test with an application object of
// its own: destroying the application disconnects the broker (the close command reaches the
// server) and empties the unit state; a lost connection under the default terminate hook ends
// the application's event loop with a non-zero exit code, whether the loop runs already or
// starts later.

#include "NetPeer.h"
#include "broker/TCallport.h"
#include "net/ConnectionBootstrap.h"
#include "net/QXNet.h"
#include "platform/UserInterface.h"

#include <QCoreApplication>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace zevra;
using namespace Qt::StringLiterals;
using zevra::testing::NetPeer;
using zevra::testing::ScriptedPeer;
using zevra::testing::ScriptedUserInterface;

namespace {

// An application object for one test.
struct App {
    App() : app(argc, argv) {}
    int argc = 1;
    char name[16] = "tst_qxnetlife";
    char* argv[2] = {name, nullptr};
    QCoreApplication app;
};

} // namespace

class TestQXNetLifetime : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        InitializeQXNet();
        SetTerminateHook({});
        TCallport::SetSignOnEntry([](TCallport&) {});
        InstallUserInterface(&FUi);
        FUi.Boxes.clear();
    }
    void cleanup() {
        InstallUserInterface(nullptr);
        TCallport::SetSignOnEntry({});
    }

    void destroyingTheApplicationSaysGoodbye();
    void lostConnectionEndsTheRunningLoop();
    void lostConnectionBeforeTheLoopEndsItWhenItStarts();

private:
    ScriptedUserInterface FUi;
};

void TestQXNetLifetime::destroyingTheApplicationSaysGoodbye() {
    NetPeer peer;
    peer.SetDefault("ZZ ECHO", ScriptedPeer::Reply("x"));
    {
        App app;
        ConnectBroker(peer.Peer.Host(), peer.Peer.Port(), false);
        QVERIFY(OpenAppContext(u"QX KOLT GUI CHART"_s));
        CallRemote(u"ZZ ECHO"_s, {1});
        QVERIFY(SharedBroker()->Connected());
        QCOMPARE(SharedBroker()->parent(), &app.app);
        QCOMPARE(CallLog().size(), std::size_t(1));
        QVERIFY(!peer.Names().contains("#BYE#"));
    }
    QVERIFY(peer.Peer.WaitDone());
    QCOMPARE(peer.Peer.Failures(), QStringList());
    QCOMPARE(peer.Names().last(), QByteArray("#BYE#"));
    QCOMPARE(SharedBroker(), nullptr);
    QVERIFY(CallLog().empty());
    QCOMPARE(LastCallStatus(), QString());
    QCOMPARE(BaseContext(), QString());
    QCOMPARE(ActiveContext(), QString());
    QCOMPARE(TCallport::BrokerConnections(), nullptr);
}

void TestQXNetLifetime::lostConnectionEndsTheRunningLoop() {
    NetPeer peer;
    peer.LoseConnectionOn("ZZ GONE");
    int code = 0;
    {
        App app;
        ConnectBroker(peer.Peer.Host(), peer.Peer.Port(), false);
        QVERIFY(SharedBroker()->Connected());
        QTimer::singleShot(0, &app.app, [] { CallRemote(u"ZZ GONE"_s); });
        QTimer::singleShot(20000, &app.app, [] { QCoreApplication::exit(99); }); // never hang
        code = app.app.exec();
    }
    QCOMPARE(code, 1);
    QCOMPARE(FUi.BoxTexts(), QStringList{u"Application must shutdown due to lost Zevra Connection."_s});
}

void TestQXNetLifetime::lostConnectionBeforeTheLoopEndsItWhenItStarts() {
    NetPeer peer;
    peer.LoseConnectionOn("ZZ GONE");
    int code = 0;
    {
        App app;
        ConnectBroker(peer.Peer.Host(), peer.Peer.Port(), false);
        CallRemote(u"ZZ GONE"_s);
        QCOMPARE(FUi.Boxes.size(), 1);
        QTimer::singleShot(20000, &app.app, [] { QCoreApplication::exit(99); });
        code = app.app.exec();
    }
    QCOMPARE(code, 1);
}

QTEST_APPLESS_MAIN(TestQXNetLifetime)
#include "tst_qxnetlifetime.moc"
