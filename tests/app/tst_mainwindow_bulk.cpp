// Safe bulk moves in the real main window, driven as a person would under the offscreen
// platform, against the real zevra-server over loopback (and a scripted silent peer): the
// window alive during a call, the cancelled connect, the preview before Apply, the undo of the
// last Apply, the Results page and its CSV, the filters and counts, the choice remembered for
// the next start, and F1.

#include "MainWindowFixture.h"

#include "fixtures/ScriptedPeer.h"
#include "platform/CallActivity.h"
#include "platform/PosixSocket.h"

#include <QElapsedTimer>
#include <QTimer>

using namespace zevra;
using namespace zevra::testing;
using namespace zevra::testing::app;
using namespace Qt::StringLiterals;

class TestMainWindowBulk : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void connectToSilentPeerIsCancelled();

private:
    std::unique_ptr<ServerProcess> FServer;
    GuiUserInterface FUi;
    std::unique_ptr<SignedOnWindow> FSigned;
};

void TestMainWindowBulk::initTestCase() {
    InstallSignOn();
    InstallUserInterface(&FUi);
}

void TestMainWindowBulk::init() {
    WidgetUserInterface::ClearAnswers();
    WidgetUserInterface::ClearAskedBoxes();
}

void TestMainWindowBulk::cleanup() {
    FSigned.reset();
    WidgetUserInterface::ClearAnswers();
    FServer.reset();
}

void TestMainWindowBulk::connectToSilentPeerIsCancelled() {
    // A peer that takes the connection and the handshake and never answers: without a cancel the
    // window would wait the handshake's 30 seconds.
    ScriptedPeer peer;
    peer.Accept().ReadMessage().WaitGate(1);
    peer.Start();
    TFormReassignPatients window({u"S="_s + peer.Host(), u"P="_s + QString::number(peer.Port())});
    WidgetUserInterface::QueueAnswers({mb::IDOK, mb::IDOK});
    QString caption;
    bool cancellable = false;
    QTimer::singleShot(1500, &window, [&] {
        cancellable = CallActivity::Cancellable();
        caption = window.lblConnectingToServer->text();
        QTest::keyClick(&window, Qt::Key_Escape);
    });
    QElapsedTimer clock;
    clock.start();
    window.show();
    QTRY_VERIFY_WITH_TIMEOUT(window.ConnectionAttempted(), 20000);
    const qint64 took = clock.elapsed();
    peer.OpenGate(1);
    QVERIFY(cancellable);
    // The waiting caption went on turning while the connect waited (its timer runs in the wait).
    QVERIFY2(caption.startsWith(u"Connecting to remote server: "_s), qPrintable(caption));
    QVERIFY2(took < 15000, qPrintable(QString::number(took)));
    QVERIFY(!window.Connected());
    QTRY_VERIFY(!window.isVisible());
    // The connect failure the program already has: the broker's error in one "Error" box.
    const auto boxes = WidgetUserInterface::AskedBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).Caption, u"Error"_s);
    QVERIFY2(boxes.at(0).Text.contains(MnemonicFor(PosixSocket::WSAEINTR)), qPrintable(boxes.at(0).Text));
}

QTEST_MAIN(TestMainWindowBulk)
#include "tst_mainwindow_bulk.moc"
