// A call that waits on the server keeps the windows alive without letting anything else run:
// real widgets on the offscreen platform, a real broker over loopback TCP to a scripted peer
// that answers late (or never).

#include "app/ActionList.h"
#include "broker/TCallport.h"
#include "broker/transport/BrokerError.h"
#include "common/ui/CallInputBlock.h"
#include "common/ui/CallProgress.h"
#include "common/ui/WidgetUserInterface.h"
#include "fixtures/ConnectWithoutSignOn.h"
#include "fixtures/ScriptedPeer.h"
#include "platform/CallActivity.h"
#include "platform/PosixSocket.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

using namespace zevra;
using namespace Qt::StringLiterals;
using zevra::testing::ScriptedPeer;

namespace {

// A widget that counts its paintings.
class PaintCounter : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// What happened while the call waited, noted by timers that run inside the wait.
struct DuringCall {
    int paintsBefore = -1;
    int paintsDuring = -1;
    bool busy = false;
    bool shown = false;
    bool buttonLookedDisabled = false;
    QString progress;
    QString statusText;
};

// The handshake and the empty context a connect without sign-on sends, answered.
ScriptedPeer& Connected(ScriptedPeer& peer) {
    return peer.Accept()
        .ReadMessage()
        .Send(ScriptedPeer::Reply("accept"))
        .ReadMessage()
        .Send(ScriptedPeer::Reply("1"));
}

// The close command, answered.
void Closes(ScriptedPeer& peer) {
    peer.ReadMessage().Send(ScriptedPeer::Reply("#BYE#"));
}

// The peer started with a connect, one call answered `answer` after `pauseMs`, and the close;
// a broker connected to it without a sign-on.
std::unique_ptr<TCallport> ServedOnce(ScriptedPeer& peer, const QByteArray& answer, int pauseMs) {
    Connected(peer).ReadMessage().Pause(pauseMs).Send(ScriptedPeer::Reply(answer));
    Closes(peer);
    peer.Start();
    auto broker = std::make_unique<TCallport>();
    broker->SetServer(peer.Host());
    broker->SetListenerPort(peer.Port());
    zevra::testing::ConnectWithoutSignOn(*broker);
    return broker;
}

} // namespace

class TestCallKeepAlive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void slowCallRepaintsAndDefersWork();
    void shortCallShowsNothing();
    void callFromInsideTheWaitIsRefused();
    void cancelledConnectToSilentPeer_data();
    void cancelledConnectToSilentPeer();
    void keptWorkRunsInOrderAfterTheCall();

private:
    WidgetUserInterface FUi;
};

void TestCallKeepAlive::initTestCase() {
    InstallUserInterface(&FUi);
}

void TestCallKeepAlive::cleanupTestCase() {
    InstallUserInterface(nullptr);
}

void TestCallKeepAlive::slowCallRepaintsAndDefersWork() {
    ScriptedPeer peer;
    const auto connected = ServedOnce(peer, "late answer", 1500);
    TCallport& broker = *connected;
    QVERIFY(broker.Connected());

    PaintCounter window;
    window.resize(200, 100);
    auto* button = new QPushButton(u"Apply"_s, &window);
    int clicks = 0;
    connect(button, &QPushButton::clicked, &window, [&] { ++clicks; });
    TActionList actions;
    QAction action(u"Act"_s);
    auto* bound = new QPushButton(&window);
    bound->move(0, 40);
    BindButtonToAction(bound, &action);
    auto* status = new TCallProgress(&window);
    status->move(0, 70);
    bool ranDuringCall = false;
    int ranAfterCall = 0;
    actions.Bind(&action, [&] {
        if (CallActivity::Busy())
            ranDuringCall = true;
        ++ranAfterCall;
    });
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    DuringCall seen;
    QTimer::singleShot(300, &window, [&] {
        seen.paintsBefore = window.paints;
        seen.busy = CallActivity::Busy();
        window.update();
        // A person's click and a posted action, both during the call.
        QTest::mouseClick(button, Qt::LeftButton);
        QMetaObject::invokeMethod(
            &action, [&action] { action.trigger(); }, Qt::QueuedConnection);
    });
    QTimer::singleShot(1200, &window, [&] {
        seen.paintsDuring = window.paints;
        seen.shown = CallActivity::Shown();
        seen.buttonLookedDisabled = !bound->isEnabled();
        seen.progress = CallActivity::ProgressText();
        seen.statusText = status->Text();
    });

    QElapsedTimer timer;
    timer.start();
    broker.SetRemoteProcedure(u"ZZ SLOW"_s);
    const QString answer = broker.strCall();
    QCOMPARE(answer, u"late answer"_s);
    QVERIFY(timer.elapsed() >= 1400);

    QVERIFY2(seen.busy, "the timer ran inside the call's wait");
    QVERIFY2(seen.paintsDuring > seen.paintsBefore, "the window repainted during the call");
    QVERIFY(seen.shown);
    QVERIFY2(seen.buttonLookedDisabled, "controls look disabled while the call is shown");
    QCOMPARE(seen.progress, u"Waiting for the server\u2026 1 s"_s);
    // The status refreshes a few times a second: it shows the text with the seconds waited.
    QVERIFY2(QRegularExpression(u"^Waiting for the server\u2026( 1 s)?$"_s).match(seen.statusText).hasMatch(),
             qPrintable(seen.statusText));
    QVERIFY(status->Text().isEmpty()); // and nothing once it has ended
    QCOMPARE(clicks, 0);               // input during the call is dropped
    QCOMPARE(ranAfterCall, 0);
    QTRY_COMPARE(ranAfterCall, 1);
    QVERIFY2(!ranDuringCall, "the posted action ran only after the call");
    QVERIFY(bound->isEnabled());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(clicks, 1); // and input after it is taken again
    broker.SetConnected(false);
    QVERIFY(peer.WaitDone());
}

void TestCallKeepAlive::shortCallShowsNothing() {
    ScriptedPeer peer;
    const auto connected = ServedOnce(peer, "quick", 0);
    TCallport& broker = *connected;
    int notices = 0;
    bool shown = false;
    const int id = CallActivity::Subscribe([&] {
        ++notices;
        shown = shown || CallActivity::Shown();
    });
    broker.SetRemoteProcedure(u"ZZ QUICK"_s);
    QCOMPARE(broker.strCall(), u"quick"_s);
    CallActivity::Unsubscribe(id);
    QCOMPARE(notices, 2); // opened and closed
    QVERIFY2(!shown, "a call that ends within a slice is never shown");
    QVERIFY(!CallActivity::Busy());
    broker.SetConnected(false);
    QVERIFY(peer.WaitDone());
}

void TestCallKeepAlive::callFromInsideTheWaitIsRefused() {
    ScriptedPeer peer;
    const auto connected = ServedOnce(peer, "first", 600);
    TCallport& broker = *connected;
    QObject context;
    QString refused;
    // Work that ignores the rules and calls from a timer inside the wait.
    QTimer::singleShot(200, &context, [&] {
        try {
            broker.SetRemoteProcedure(u"ZZ INNER"_s);
            broker.strCall();
        } catch (const EZevraError& e) {
            refused = e.Message();
        }
    });
    broker.SetRemoteProcedure(u"ZZ OUTER"_s);
    QCOMPARE(broker.strCall(), u"first"_s);
    QVERIFY2(refused.contains(u"ZZ INNER"_s), qPrintable(refused));
    broker.SetConnected(false);
    QVERIFY(peer.WaitDone());
    // The handshake, the context, the outer call and the close reached the peer; nothing else.
    QCOMPARE(peer.Received().size(), 4);
    QVERIFY(peer.Received().at(2).contains("ZZ OUTER"));
}

void TestCallKeepAlive::cancelledConnectToSilentPeer_data() {
    QTest::addColumn<bool>("byEscape");
    QTest::newRow("Escape key") << true;
    QTest::newRow("cancel control") << false;
}

void TestCallKeepAlive::cancelledConnectToSilentPeer() {
    QFETCH(bool, byEscape);
    ScriptedPeer peer;
    peer.Accept().ReadMessage().WaitGate(1); // takes the handshake and says nothing
    peer.Start();

    QWidget window;
    auto* status = new TCallProgress;
    (new QVBoxLayout(&window))->addWidget(status);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    bool cancellable = false;
    QString statusText;
    QTimer::singleShot(1700, &window, [&] {
        cancellable = CallActivity::Cancellable() && status->btnCancelCall->isVisible();
        statusText = status->Text();
        if (byEscape)
            QTest::keyClick(&window, Qt::Key_Escape);
        else
            QTest::mouseClick(status->btnCancelCall, Qt::LeftButton);
    });

    TCallport broker;
    broker.SetServer(peer.Host());
    broker.SetListenerPort(peer.Port());
    QElapsedTimer timer;
    timer.start();
    int code = 0;
    try {
        zevra::testing::ConnectWithoutSignOn(broker);
    } catch (const EBrokerError& e) {
        code = e.Code;
    }
    const qint64 took = timer.elapsed();
    peer.OpenGate(1);
    QVERIFY(cancellable);
    QVERIFY2(QRegularExpression(
                 u"^Connecting to %1\u2026 [1-9][0-9]* s$"_s.arg(QRegularExpression::escape(peer.Host())))
                 .match(statusText)
                 .hasMatch(),
             qPrintable(statusText));
    QCOMPARE(code, PosixSocket::WSAEINTR);
    QVERIFY2(took < 10000, qPrintable(QString::number(took))); // the handshake would wait 30 s
    QVERIFY(!broker.Connected());
    QVERIFY(!broker.CallportError().isEmpty());
    QVERIFY(!CallActivity::Busy());
    QVERIFY(!CallActivity::CancelRequested());
}

void TestCallKeepAlive::keptWorkRunsInOrderAfterTheCall() {
    QStringList ran;
    {
        const CallActivity::Scope outer(u"Applying 200000 orders\u2026"_s);
        {
            const CallActivity::Scope inner(u"inner"_s);
            QCOMPARE(CallActivity::What(), u"Applying 200000 orders\u2026"_s); // the outermost says
        }
        CallActivity::WhenIdle([&] { ran << u"first"_s; });
        CallActivity::WhenIdle([&] { ran << u"second"_s; });
        QVERIFY(ran.isEmpty());
    }
    QVERIFY(ran.isEmpty()); // from the event loop, not from the scope's end
    QTRY_COMPARE(ran, (QStringList{u"first"_s, u"second"_s}));
    CallActivity::WhenIdle([&] { ran << u"now"_s; });
    QCOMPARE(ran.last(), u"now"_s);
    QCOMPARE(CallActivity::CountText(200000), u"200,000"_s);
    QVERIFY(CallActivity::ProgressText().isEmpty());
}

QTEST_MAIN(TestCallKeepAlive)
#include "tst_callkeepalive.moc"
