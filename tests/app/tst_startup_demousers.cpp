// The program's start-up against the reference server's demo users, through the real sign-on,
// division and verify-code windows: what each user sees, in order, and how the start-up ends.

#include "ServerProcess.h"
#include "app/GuiUserInterface.h"
#include "broker/TCallport.h"
#include "net/ConnectionBootstrap.h"
#include "net/QXNet.h"
#include "signon/SignOn.h"
#include "signon/ui/SignonModalDriver.h"
#include "signon/ui/TSelDivForm.h"
#include "signon/ui/TfrmSignon.h"
#include "signon/ui/TfrmVCEdit.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace zevra;
using namespace zevra::testing;

namespace {

const QString AppContext = u"QX KOLT GUI CHART"_s;

void Type(QLineEdit* box, const QString& text) {
    box->setFocus();
    box->clear();
    QTest::keyClicks(box, text);
}

// The windows the tests' actions ran on, in order. A window no action expects stays up until the
// watchdog closes it and fails the test.
QStringList& Shown() {
    static QStringList shown;
    return shown;
}

void SignOnWhenAsked(const QString& access, const QString& verify) {
    WhenModal<TfrmSignon>(
        [=](TfrmSignon* w) {
            Shown() << u"TfrmSignon"_s;
            Type(w->accessCode, access);
            Type(w->verifyCode, verify);
            QTest::mouseClick(w->btnOk, Qt::LeftButton);
        },
        "the sign-on window", false, 30000);
}

} // namespace

class TestStartupDemoUsers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QVERIFY2(FServer.Start(), qPrintable(FServer.ErrorText()));
        InstallUserInterface(&FUi);
        InstallSignOn();
    }
    void init() {
        InitializeQXNet();
        WidgetUserInterface::ClearAnswers();
        WidgetUserInterface::ClearAskedBoxes();
        Shown().clear();
    }
    void cleanup() { FinalizeQXNet(); }
    void cleanupTestCase() { InstallUserInterface(nullptr); }

    void adminSignsOnWithoutDivisionDialog() {
        ModalWatchdog watchdog;
        SignOnWhenAsked(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s);
        QVERIFY(ConnectAndSignOn(AppContext, Arguments()));
        QCOMPARE(Shown(), QStringList{u"TfrmSignon"_s});
        QCOMPARE(ActiveContext(), AppContext);
        QCOMPARE(SharedBroker()->User().Name(), u"BRENNAN,CLAIRE M"_s);
        QVERIFY(WidgetUserInterface::AskedBoxes().isEmpty());
    }

    void multiDivisionUserChoosesInTheDialog() {
        ModalWatchdog watchdog;
        SignOnWhenAsked(u"DEMO2MULTI"_s, u"DEMO2MULTI!"_s);
        WhenModal<TSelDivForm>(
            [](TSelDivForm* w) {
                Shown() << u"TSelDivForm"_s;
                // The default division is selected; the list is sorted by code.
                QCOMPARE(w->DivListBox->count(), 2);
                QVERIFY(w->DivListBox->item(0)->text().startsWith(u"(500)"_s));
                QCOMPARE(w->DivListBox->currentRow(), 0);
                QTest::mouseClick(w->btnOK, Qt::LeftButton);
            },
            "the division dialog", false, 30000);
        QVERIFY(ConnectAndSignOn(AppContext, Arguments()));
        QCOMPARE(Shown(), (QStringList{u"TfrmSignon"_s, u"TSelDivForm"_s}));
        QCOMPARE(SharedBroker()->User().Division(), u"500"_s);
    }

    void expiredVerifyCodeIsChangedThenUsed() {
        const QString newCode = u"FRESH42#"_s;
        {
            ModalWatchdog watchdog;
            // "You must change your VERIFY CODE at this time." and "Your VERIFY CODE has been
            // changed" are answered with OK.
            WidgetUserInterface::QueueAnswers({mb::IDOK, mb::IDOK});
            SignOnWhenAsked(u"DEMO3EXPIRED"_s, u"DEMO3EXPIRED!"_s);
            WhenModal<TfrmVCEdit>(
                [newCode](TfrmVCEdit* w) {
                    Shown() << u"TfrmVCEdit"_s;
                    QVERIFY(!w->edtOldVC->isEnabled()); // the typed code, locked
                    Type(w->edtNewVC, newCode);
                    Type(w->edtConfirmVC, newCode);
                    QTest::mouseClick(w->btnOK, Qt::LeftButton);
                },
                "the verify code window", false, 30000);
            QVERIFY(ConnectAndSignOn(AppContext, Arguments()));
            QCOMPARE(Shown(), (QStringList{u"TfrmSignon"_s, u"TfrmVCEdit"_s}));
            QStringList texts;
            for (const auto& box : WidgetUserInterface::AskedBoxes())
                texts << box.Text;
            QCOMPARE(texts, (QStringList{u"You must change your VERIFY CODE at this time."_s,
                                         u"Your VERIFY CODE has been changed"_s}));
        }
        FinalizeQXNet();
        InitializeQXNet();
        Shown().clear();
        {
            ModalWatchdog watchdog;
            SignOnWhenAsked(u"DEMO3EXPIRED"_s, newCode);
            QVERIFY(ConnectAndSignOn(AppContext, Arguments()));
            QCOMPARE(SharedBroker()->User().Name(), u"LINDQVIST,PETRA"_s);
        }
    }

    void userWithoutTheOptionIsRefusedTheContext() {
        ModalWatchdog watchdog;
        SignOnWhenAsked(u"DEMO4NOCTX"_s, u"DEMO4NOCTX!"_s);
        WidgetUserInterface::QueueAnswers({mb::IDOK});
        QVERIFY(!ConnectAndSignOn(AppContext, Arguments()));
        QVERIFY(SharedBroker()->Connected()); // signed on, only the context was refused
        QVERIFY(ActiveContext().isEmpty());
        // The start-up's one box: the user may not use the tool, and whom to ask.
        const auto boxes = WidgetUserInterface::AskedBoxes();
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes.at(0).Text.startsWith(u"You may not use this program"_s), qPrintable(boxes.at(0).Text));
    }

private:
    QStringList Arguments() const {
        return {u"S="_s + FServer.Host(), u"P="_s + QString::number(FServer.Port())};
    }

    ServerProcess FServer;
    GuiUserInterface FUi;
};

QTEST_MAIN(TestStartupDemoUsers)
#include "tst_startup_demousers.moc"
