// The date box's server conversion end to end: the call layer's shared broker signed on to the
// real zevra-server (demo user, the tool's context) and "QXWU DT" reached through the date
// box's default call.

#include "QXDateDialogDriver.h"

#include "broker/TCallport.h"
#include "common/VTDateTime.h"
#include "common/ui/WidgetUserInterface.h"
#include "controls/QXDateBox.h"
#include "controls/QXDateServer.h"
#include "fixtures/ServerProcess.h"
#include "net/ConnectionBootstrap.h"
#include "net/QXNet.h"
#include "signon/SignOn.h"

#include <QtTest>

#include <cmath>

using namespace Qt::Literals::StringLiterals;
using zevra::testing::QXDateDialogDriver;
using zevra::testing::ServerProcess;

namespace zevra {

namespace {

// Runs the date conversion and the date box against a started server process, with expected values
// computed from the local clock. The setup installs the user interface and sign-on, connects the
// shared broker and opens the context; each later test relies on that one connection. Results are
// checked twice where it matters, as the returned number and as the newest entry of the call log.
// The last test switches the connection off, so tests that need the server must come before it.
double NumberOf(const QDateTime& value) {
    return ToVTDateTime(value);
}

// Reads the local date on each call, so the server must be on the same calendar day as this
// process for the relative rows to match.
QDateTime Today(int h = 0, int n = 0) {
    return QDateTime(QDate::currentDate(), QTime(h, n));
}

} // namespace

class TestQXDateServer : public QObject {
    Q_OBJECT

    ServerProcess FServer;
    // Installed by address, so it has to stay alive until the cleanup replaces it with null.
    WidgetUserInterface FUi;

private Q_SLOTS:
    // The order matters: the host and port come from the started server, sign-on and the codes are
    // in place before connecting, and the context is opened on a live connection. A failure here
    // keeps Qt Test from running the tests.
    void initTestCase() {
        InstallUserInterface(&FUi);
        QVERIFY2(FServer.Start(), qPrintable(FServer.ErrorText()));
        InstallSignOn();
        EnsureSharedBroker().SetAccessVerifyCodes(u"DEMO1ADMIN;DEMO1ADMIN!"_s);
        try {
            ConnectBroker(FServer.Host(), FServer.Port(), false);
        } catch (const EZevraError& e) {
            // Adds the server's own log to the message, because the exception alone shows only the
            // client's side.
            QFAIL(qPrintable(e.Message() + u"\n"_s + FServer.Log()));
        }
        QVERIFY(SharedBroker()->Connected());
        QVERIFY(OpenAppContext(u"QX KOLT GUI CHART"_s));
    }
    void cleanupTestCase() {
        FinalizeQXNet();
        InstallUserInterface(nullptr);
    }

    void serverConvertsTypedTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("T") << u"T"_s << NumberOf(Today());
        QTest::newRow("t+1@08:30") << u"t+1@08:30"_s << NumberOf(Today(8, 30).addDays(1));
        QTest::newRow("T-3") << u"T-3"_s << NumberOf(Today().addDays(-3));
        QTest::newRow("slashes") << u"12/31/2024"_s << 3241231.0;
        // The month name and the @ form come back as 3241231.1405, that is (2024 - 1700), 12, 31
        // and 14:05.
        QTest::newRow("as the box shows it") << u"Dec 31,2024@14:05"_s << 3241231.1405;
        QTest::newRow("unreadable") << u"32/13/2024"_s << -1.0;
        QTest::newRow("words") << u"next tuesday"_s << -1.0;
    }
    void serverConvertsTypedTexts() {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(ServerTextToVTDateTime(text), value);
        // The call went through the call layer with the two literals.
        const QStringList entry = CallLog().back().Lines();
        // The entry is the last one in the log, so it must be read before anything else makes a
        // call. Its first line is the procedure name; each parameter follows as its type, a tab
        // and the value.
        QCOMPARE(entry.value(0), u"QXWU DT"_s);
        QVERIFY2(entry.contains(u"literal\t"_s + text), qPrintable(entry.join(u'\n')));
        QVERIFY(entry.contains(u"literal\tTSX"_s));
    }

    void serverClock() {
        // A minute of slack on each side allows for a server clock slightly apart from the local
        // one.
        const double before = NumberOf(QDateTime::currentDateTime().addSecs(-60));
        const double now = ServerNow();
        const double after = NumberOf(QDateTime::currentDateTime().addSecs(60));
        // Printed with six decimals, since the default format keeps six significant digits and
        // would lose the day and time.
        QVERIFY2(now >= before && now <= after, qPrintable(QString::number(now, 'f', 6)));
        QCOMPARE(CallLog().back().Lines().value(0), u"QXWU DT"_s);
        QVERIFY(CallLog().back().Lines().contains(u"literal\tNOW"_s));
        // Stays after the log checks, because it may ask the server itself and so add a newer
        // entry.
        QCOMPARE(ServerToday(), QDate::currentDate());
    }

    void dateBoxOnTheServer() {
        TQXDateBox box;
        box.setText(u"T+2@08:30"_s);
        QCOMPARE(box.RelativeTime(), u"T+2@08:30"_s);
        QCOMPARE(box.VTDateTime(), NumberOf(Today(8, 30).addDays(2)));
        QString message;
        box.setText(u"junk"_s);
        box.Validate(message);
        QCOMPARE(message, u"Invalid Date/Time"_s);
        box.SetDateOnly(true);
        // The text is readable, so the refusal comes from the time part alone and has its own
        // message. T-1 below has no time and passes.
        box.setText(u"T@10:00"_s);
        box.Validate(message);
        QCOMPARE(message, u"Time not Required"_s);
        box.setText(u"T-1"_s);
        QVERIFY(box.IsValid());
    }

    void pickerOpensAtTheServersReading() {
        QWidget window;
        auto* box = new TQXDateBox(&window);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        box->setFocus();
        QTest::keyClicks(box, u"t+1@9:15"_s);
        QDate day;
        QString time;
        // Created before Return is pressed, because the dialog opens and closes while that key is
        // handled. The values are copied out while the dialog is still open, and the click on OK
        // ends it.
        QXDateDialogDriver driver([&](TQXfrmDtTm* dialog) {
            day = dialog->calSelect->Date();
            time = dialog->txtTime->text();
            QTest::mouseClick(dialog->cmdOK, Qt::LeftButton);
        });
        QTest::keyClick(box, Qt::Key_Return);
        QVERIFY(driver.Found());
        QCOMPARE(day, QDate::currentDate().addDays(1));
        QCOMPARE(time, u"09:15"_s);
        QCOMPARE(box->DateSelected(), Today(9, 15).addDays(1));
        QCOMPARE(box->RelativeTime(), u"T+1@09:15"_s);
    }

    // Last: it ends the connection.
    void withoutConnectionEveryTextIsZero() {
        SharedBroker()->SetConnected(false);
        QCOMPARE(ServerTextToVTDateTime(u"T"_s), 0.0);
        TQXDateBox box;
        box.setText(u"T"_s);
        QString message;
        box.Validate(message);
        // The conversion gives 0 here and -1 for junk, yet the box reports both with the same
        // message.
        QCOMPARE(message, u"Invalid Date/Time"_s);
    }
};

} // namespace zevra

// Needs a full QApplication, unlike the tests of the non-visual parts, because real widgets are
// shown and typed into.
QTEST_MAIN(zevra::TestQXDateServer)
#include "tst_qxdateserver.moc"
