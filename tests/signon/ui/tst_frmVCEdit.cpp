// The "Change Zevra Verify Code" window, driven the way a person drives it (clicks into the
// edits, typing, buttons, Enter, Escape, Alt accelerators) from inside its modal loop: the old
// code edit locked or open, the default button, the local refusals and the mismatch count,
// Cancel, Help, a refusal by a scripted server, and a real change on zevra-server at sign-on.

#include "fixtures/ConnectWithoutSignOn.h"
#include "signon/SignonServer.h"

#include "ServerProcess.h"
#include "broker/TCallport.h"
#include "broker/transport/BrokerError.h"
#include "common/cipher/Scramble.h"
#include "common/ui/WidgetUserInterface.h"
#include "signon/SignOn.h"
#include "signon/SignonExchange.h"
#include "signon/VerifyCodeChange.h"
#include "signon/ui/TfrmVCEdit.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <functional>
#include <optional>

using namespace zevra;
using namespace zevra::testing;
using namespace Qt::StringLiterals;

namespace {

// The GUI program's message boxes (answered through SetNextAnswer) with the verify code window
// of this folder, and a sign-on window stand-in that types the codes a test gives it. A box
// nobody queued an answer for is answered with its default button instead of waiting for a
// person; it is still recorded, so the test sees it.
class WindowInterface : public WidgetUserInterface {
public:
    int MessageBox(const QString& text, const QString& caption, unsigned flags) override {
        if (QueuedAnswerCount() == 0)
            SetNextAnswer(mb::DefaultAnswer(flags));
        return WidgetUserInterface::MessageBox(text, caption, flags);
    }
    bool RunVerifyCodeChange(VCEditExchange& exchange) override { return RunVerifyCodeChangeModal(exchange); }
    bool RunSignonWindow(SignonExchange& exchange) override {
        if (SignonCodes.isEmpty())
            return false;
        exchange.SetAccessCode(SignonCodes.section(u';', 0, 0));
        exchange.SetVerifyCode(SignonCodes.section(u';', 1));
        exchange.btnOkClick();
        return true;
    }
    QString SignonCodes; // "access;verify" typed into the sign-on window; empty: no window
};

// Runs `action` on the modal window named `name` from inside its modal loop, once it is up and
// active. A window the action leaves open (a failed check) is closed by its title bar, so a
// failing test never hangs.
void OnModalWindow(const QString& name, std::function<void(QDialog&)> action, int triesLeft = 1000) {
    QTimer::singleShot(5, qApp, [name, action = std::move(action), triesLeft]() mutable {
        QPointer<QDialog> dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || dialog->objectName() != name || !dialog->isActiveWindow()) {
            if (triesLeft > 0) {
                OnModalWindow(name, std::move(action), triesLeft - 1);
            } else {
                QTest::qFail(qPrintable(u"The window "_s + name + u" did not come up"_s), __FILE__, __LINE__);
                if (QWidget* other = QApplication::activeModalWidget())
                    other->close();
            }
            return;
        }
        action(*dialog);
        if (dialog != nullptr && dialog->isVisible()) {
            if (!QTest::currentTestFailed())
                QTest::qFail("The window is still open after the test's steps", __FILE__, __LINE__);
            dialog->close();
        }
    });
}

// The window's controls, looked up by their names.
struct Controls {
    explicit Controls(QDialog& dialog)
        : OldVC(dialog.findChild<QLineEdit*>(u"edtOldVC"_s)),
          NewVC(dialog.findChild<QLineEdit*>(u"edtNewVC"_s)),
          ConfirmVC(dialog.findChild<QLineEdit*>(u"edtConfirmVC"_s)),
          OK(dialog.findChild<QPushButton*>(u"btnOK"_s)),
          Cancel(dialog.findChild<QPushButton*>(u"btnCancel"_s)),
          Help(dialog.findChild<QPushButton*>(u"btnHelp"_s)) {}
    bool Complete() const { return OldVC && NewVC && ConfirmVC && OK && Cancel && Help; }
    QLineEdit* OldVC;
    QLineEdit* NewVC;
    QLineEdit* ConfirmVC;
    QPushButton* OK;
    QPushButton* Cancel;
    QPushButton* Help;
};

// A person clicking into an edit (the focus moves there, leaving the previous control) and
// typing at its end.
void TypeInto(QLineEdit* edit, const QString& text) {
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, text);
}

QStringList AskedTexts() {
    QStringList texts;
    for (const WidgetUserInterface::AskedBox& box : WidgetUserInterface::AskedBoxes())
        texts << box.Text;
    return texts;
}

QString NotChanged(const QString& text) {
    return u"Your VERIFY code was not changed.\r"_s + text + u'\r';
}

const QString TryAgain = u"The confirmation code does not match.  Try again."_s;
const QString NoMatch = u"The confirmation code does not match."_s;
const QString Rules = u"Verify codes are 8 to 20 characters with a letter, a digit and a punctuation mark."_s;

// A connected broker over a scripted server, and a change on it.
struct Rig {
    explicit Rig(const QStringList& cvc = {u"0"_s}) {
        server.SetDefaultLines("JMS CVC", cvc);
        server.SetDefaultLines("JMS AV HELP", {Rules});
        server.Start();
        server.Aim(broker);
        ConnectWithoutSignOn(broker);
        vcEdit.SetCallport(&broker);
    }
    SignonServer server;
    TCallport broker;
    TVCEdit vcEdit;
};

} // namespace

class TestFrmVCEdit : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void oldCodeEdit_data();
    void oldCodeEdit();
    void okIsDefaultOnlyWithAllThreeCodes();
    void fourMismatchingConfirmations();
    void newCodeSameAsOld_data();
    void newCodeSameAsOld();
    void cancel_data();
    void cancel();
    void helpCallsServerOnce_data();
    void helpCallsServerOnce();
    void serverRefusalKeepsWindowOpen();
    void expiredCodeChangedOnRealServer();

private:
    WindowInterface FUi;
};

void TestFrmVCEdit::initTestCase() {
    InstallUserInterface(&FUi);
}

void TestFrmVCEdit::init() {
    WidgetUserInterface::ClearAnswers();
    WidgetUserInterface::ClearAskedBoxes();
    FUi.SignonCodes.clear();
}

void TestFrmVCEdit::cleanup() {
    WidgetUserInterface::ClearAnswers();
    TCallport::SetSignOnEntry({});
}

void TestFrmVCEdit::oldCodeEdit_data() {
    QTest::addColumn<QString>("oldCode");
    QTest::addColumn<bool>("locked");
    QTest::newRow("8 characters: locked") << u"OLDCODE1"_s << true;
    QTest::newRow("12 characters: locked") << u"OLDCODE12345"_s << true;
    QTest::newRow("6 characters: typed") << u"ABC123"_s << false;
    QTest::newRow("none: typed") << QString() << false;
}

void TestFrmVCEdit::oldCodeEdit() {
    QFETCH(QString, oldCode);
    QFETCH(bool, locked);
    TVCEdit vcEdit;

    OnModalWindow(u"frmVCEdit"_s, [&](QDialog& dialog) {
        const Controls c(dialog);
        QVERIFY(c.Complete());
        QCOMPARE(dialog.windowTitle(), u"Change Zevra Verify Code"_s);
        QCOMPARE(c.OldVC->isEnabled(), !locked);
        QCOMPARE(c.OldVC->text(), locked ? oldCode : QString());
        const QColor buttonFace = dialog.palette().color(QPalette::Button);
        // (A style may draw every disabled edit in the button face: only the active colour tells.)
        if (locked)
            QCOMPARE(c.OldVC->palette().color(QPalette::Disabled, QPalette::Base), buttonFace);
        QCOMPARE(c.OldVC->palette().color(QPalette::Active, QPalette::Base) == buttonFace, locked);
        // The person starts in the first edit that takes typing.
        QCOMPARE(dialog.focusWidget(), locked ? c.NewVC : c.OldVC);

        for (QLineEdit* edit : {c.OldVC, c.NewVC, c.ConfirmVC}) {
            QCOMPARE(edit->echoMode(), QLineEdit::Password);
            QCOMPARE(edit->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit),
                     int(u'*'));
            QVERIFY(edit->font().bold());
        }
        const QList<std::pair<const char16_t*, QLineEdit*>> labels{
            {u"&Old verify code:", c.OldVC},
            {u"&New verify code:", c.NewVC},
            {u"Con&firm new verify code:", c.ConfirmVC}};
        for (const auto& [text, edit] : labels) {
            QLabel* label = nullptr;
            for (QLabel* l : dialog.findChildren<QLabel*>())
                if (l->text() == QString::fromUtf16(text))
                    label = l;
            QVERIFY2(label != nullptr, qPrintable(QString::fromUtf16(text)));
            QCOMPARE(label->buddy(), edit);
        }
        QCOMPARE(c.OK->text(), u"&OK"_s);
        QCOMPARE(c.Cancel->text(), u"&Cancel"_s);

        // The labels' accelerators take the person to their edits.
        QTest::keyClick(&dialog, Qt::Key_F, Qt::AltModifier);
        QCOMPARE(dialog.focusWidget(), c.ConfirmVC);
        QTest::keyClick(&dialog, Qt::Key_N, Qt::AltModifier);
        QCOMPARE(dialog.focusWidget(), c.NewVC);

        // Typing into the locked edit changes nothing.
        QTest::keyClicks(c.OldVC, u"X"_s);
        QCOMPARE(c.OldVC->text(), locked ? oldCode : u"X"_s);
        dialog.close();
    });
    const bool changed = oldCode.isEmpty() ? vcEdit.ChangeVC() : vcEdit.ChangeVCKnowOldVC(oldCode);
    if (QTest::currentTestFailed())
        return;
    // Closed by its title bar: the Cancel result, no message.
    QVERIFY(!changed);
    QCOMPARE(AskedTexts(), QStringList());
    QVERIFY(!vcEdit.OldVCSet());
}

void TestFrmVCEdit::okIsDefaultOnlyWithAllThreeCodes() {
    TVCEdit vcEdit;

    OnModalWindow(u"frmVCEdit"_s, [&](QDialog& dialog) {
        const Controls c(dialog);
        QVERIFY(c.Complete());
        QVERIFY(!c.OK->isDefault());
        TypeInto(c.OldVC, u"oldpass1"_s);
        QVERIFY(!c.OK->isDefault());
        TypeInto(c.NewVC, u"newpass2"_s);
        QVERIFY(!c.OK->isDefault());
        TypeInto(c.ConfirmVC, u"newpass3"_s);
        QVERIFY(c.OK->isDefault());

        // Enter in the edit presses the default button: a mismatch, only the confirmation is
        // emptied, so OK is no longer the default.
        QTest::keyClick(c.ConfirmVC, Qt::Key_Return);
        QCOMPARE(AskedTexts(), QStringList{NotChanged(TryAgain)});
        QCOMPARE(c.ConfirmVC->text(), QString());
        QCOMPARE(c.NewVC->text(), u"NEWPASS2"_s);
        QCOMPARE(c.OldVC->text(), u"OLDPASS1"_s);
        QVERIFY(!c.OK->isDefault());
        QCOMPARE(dialog.focusWidget(), c.ConfirmVC);

        // Without a default button Enter does nothing.
        QTest::keyClick(c.ConfirmVC, Qt::Key_Return);
        QCOMPARE(AskedTexts().size(), 1);
        QVERIFY(dialog.isVisible());

        // Emptying one edit by typing takes the default away again.
        TypeInto(c.ConfirmVC, u"x"_s);
        QVERIFY(c.OK->isDefault());
        QTest::keyClick(c.OldVC, Qt::Key_Backspace); // the old edit ends "1": not empty yet
        QVERIFY(c.OK->isDefault());
        c.OldVC->selectAll();
        QTest::keyClick(c.OldVC, Qt::Key_Delete);
        QVERIFY(!c.OK->isDefault());

        // Enter on a focused button presses that button.
        c.Cancel->setFocus();
        QTest::keyClick(c.Cancel, Qt::Key_Return);
        QVERIFY(!dialog.isVisible());
    });
    const bool changed = vcEdit.ChangeVC();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!changed); // Cancel: nothing was changed
    QCOMPARE(AskedTexts().last(), NotChanged(u"You chose to cancel the change."_s));
}

void TestFrmVCEdit::fourMismatchingConfirmations() {
    TVCEdit vcEdit;

    OnModalWindow(u"frmVCEdit"_s, [&](QDialog& dialog) {
        const Controls c(dialog);
        QVERIFY(c.Complete());
        TypeInto(c.NewVC, u"NEWCODE2"_s);
        for (int i = 1; i <= 3; ++i) {
            TypeInto(c.ConfirmVC, u"NOMATCH"_s + QString::number(i));
            QTest::mouseClick(c.OK, Qt::LeftButton);
            QCOMPARE(AskedTexts().size(), i);
            QCOMPARE(AskedTexts().last(), NotChanged(TryAgain));
            QCOMPARE(c.NewVC->text(), u"NEWCODE2"_s);
            QCOMPARE(c.ConfirmVC->text(), QString());
            QCOMPARE(dialog.focusWidget(), c.ConfirmVC);
            QCOMPARE(vcEdit.ConfirmFailCnt(), i);
        }
        // The fourth: both new edits emptied, back to the new code.
        TypeInto(c.ConfirmVC, u"NOMATCH4"_s);
        QTest::mouseClick(c.OK, Qt::LeftButton);
        QCOMPARE(AskedTexts().last(), NotChanged(NoMatch));
        QCOMPARE(c.NewVC->text(), QString());
        QCOMPARE(c.ConfirmVC->text(), QString());
        QCOMPARE(dialog.focusWidget(), c.NewVC);
        QCOMPARE(c.OldVC->text(), u"OLDCODE1"_s);

        // Editing the new code and leaving it starts the count again.
        QTest::keyClicks(c.NewVC, u"NEWCODE3"_s);
        TypeInto(c.ConfirmVC, u"NOMATCH5"_s);
        QCOMPARE(vcEdit.ConfirmFailCnt(), 0);
        QTest::mouseClick(c.OK, Qt::LeftButton);
        QCOMPARE(AskedTexts().last(), NotChanged(TryAgain));
        QCOMPARE(c.NewVC->text(), u"NEWCODE3"_s);
        QCOMPARE(vcEdit.ConfirmFailCnt(), 1);

        WidgetUserInterface::SetNextAnswer(mb::IDOK);
        QTest::mouseClick(c.Cancel, Qt::LeftButton);
    });
    const bool changed = vcEdit.ChangeVCKnowOldVC(u"OLDCODE1"_s);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!changed); // ended by Cancel
    QCOMPARE(AskedTexts(), (QStringList{NotChanged(TryAgain), NotChanged(TryAgain), NotChanged(TryAgain),
                                        NotChanged(NoMatch), NotChanged(TryAgain),
                                        NotChanged(u"You chose to cancel the change."_s)}));
}

void TestFrmVCEdit::newCodeSameAsOld_data() {
    QTest::addColumn<QString>("knownOld"); // empty: typed into the window
    QTest::addColumn<QString>("typedOld");
    QTest::addColumn<QString>("typedNew");
    QTest::addColumn<QString>("shownOld");
    QTest::newRow("known old code, new typed in lower case")
        << u"OLDCODE1"_s << QString() << u"oldcode1"_s << u"OLDCODE1"_s;
    QTest::newRow("typed old code in lower case") << QString() << u"abc123"_s << u"ABC123"_s << u"ABC123"_s;
}

void TestFrmVCEdit::newCodeSameAsOld() {
    QFETCH(QString, knownOld);
    QFETCH(QString, typedOld);
    QFETCH(QString, typedNew);
    QFETCH(QString, shownOld);
    TVCEdit vcEdit; // no broker: a call would fail, and none may be made

    OnModalWindow(u"frmVCEdit"_s, [&](QDialog& dialog) {
        const Controls c(dialog);
        QVERIFY(c.Complete());
        if (!typedOld.isEmpty())
            TypeInto(c.OldVC, typedOld);
        TypeInto(c.NewVC, typedNew);
        TypeInto(c.ConfirmVC, typedNew);
        QTest::mouseClick(c.OK, Qt::LeftButton);
        QCOMPARE(AskedTexts(), QStringList{NotChanged(u"The new code is the same as the current one."_s)});
        QCOMPARE(c.OldVC->text(), shownOld);
        QCOMPARE(c.NewVC->text(), QString());
        QCOMPARE(c.ConfirmVC->text(), QString());
        QCOMPARE(dialog.focusWidget(), c.NewVC);
        QVERIFY(dialog.isVisible());
        dialog.close();
    });
    const bool changed = knownOld.isEmpty() ? vcEdit.ChangeVC() : vcEdit.ChangeVCKnowOldVC(knownOld);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!changed);
    QCOMPARE(AskedTexts().size(), 1);
}

void TestFrmVCEdit::cancel_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("messages");
    const QStringList cancelled{NotChanged(u"You chose to cancel the change."_s)};
    QTest::newRow("Cancel button") << u"button"_s << false << cancelled;
    QTest::newRow("Escape key") << u"escape"_s << false << cancelled;
    QTest::newRow("Alt+C") << u"accelerator"_s << false << cancelled;
    QTest::newRow("title bar") << u"close"_s << false << QStringList();
}

void TestFrmVCEdit::cancel() {
    QFETCH(QString, how);
    QFETCH(bool, result);
    QFETCH(QStringList, messages);
    TVCEdit vcEdit;

    OnModalWindow(u"frmVCEdit"_s, [&](QDialog& dialog) {
        const Controls c(dialog);
        QVERIFY(c.Complete());
        TypeInto(c.NewVC, u"NEWCODE2"_s);
        if (!messages.isEmpty())
            WidgetUserInterface::SetNextAnswer(mb::IDOK);
        if (how == u"button"_s)
            QTest::mouseClick(c.Cancel, Qt::LeftButton);
        else if (how == u"escape"_s)
            QTest::keyClick(c.NewVC, Qt::Key_Escape);
        else if (how == u"accelerator"_s)
            QTest::keyClick(&dialog, Qt::Key_C, Qt::AltModifier);
        else
            dialog.close();
        // A button's accelerator clicks it a moment later, as a person sees it pressed.
        QTRY_VERIFY(!dialog.isVisible());
    });
    const bool changed = vcEdit.ChangeVCKnowOldVC(u"OLDCODE1"_s);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(changed, result);
    QCOMPARE(AskedTexts(), messages);
    QCOMPARE(WidgetUserInterface::QueuedAnswerCount(), 0);
}

void TestFrmVCEdit::helpCallsServerOnce_data() {
    QTest::addColumn<QString>("knownOld");
    QTest::addColumn<QString>("help");
    const QString base = u"Enter a new verify code and then confirm it.\r\r"_s + Rules;
    QTest::newRow("old code unknown") << QString() << u"Enter your current verify code first.\r\n"_s + base;
    QTest::newRow("old code known") << u"OLDCODE1"_s << base;
}

void TestFrmVCEdit::helpCallsServerOnce() {
    QFETCH(QString, knownOld);
    QFETCH(QString, help);
    Rig rig;

    OnModalWindow(u"frmVCEdit"_s, [&](QDialog& dialog) {
        const Controls c(dialog);
        QVERIFY(c.Complete());
        QTest::mouseClick(c.Help, Qt::LeftButton);
        QTest::mouseClick(c.Help, Qt::LeftButton);
        QCOMPARE(AskedTexts(), (QStringList{help, help}));
        QCOMPARE(rig.server.Of("JMS AV HELP").size(), 1);
        QVERIFY(dialog.isVisible());
        dialog.close();
    });
    const bool changed = knownOld.isEmpty() ? rig.vcEdit.ChangeVC() : rig.vcEdit.ChangeVCKnowOldVC(knownOld);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!changed);
    QCOMPARE(rig.server.Calls(), QStringList{u"JMS AV HELP"_s});
}

void TestFrmVCEdit::serverRefusalKeepsWindowOpen() {
    Rig rig;
    rig.server.QueueLines("JMS CVC", {u"1"_s, u"That code was used before."_s});

    OnModalWindow(u"frmVCEdit"_s, [&](QDialog& dialog) {
        const Controls c(dialog);
        QVERIFY(c.Complete());
        TypeInto(c.NewVC, u"usedcode1!"_s);
        TypeInto(c.ConfirmVC, u"usedcode1!"_s);
        QTest::mouseClick(c.OK, Qt::LeftButton);
        QCOMPARE(AskedTexts(), QStringList{NotChanged(u"That code was used before."_s)});
        QCOMPARE(c.NewVC->text(), QString());
        QCOMPARE(c.ConfirmVC->text(), QString());
        QCOMPARE(dialog.focusWidget(), c.NewVC);
        QVERIFY(dialog.isVisible());

        TypeInto(c.NewVC, u"freshcode2#"_s);
        TypeInto(c.ConfirmVC, u"freshcode2#"_s);
        WidgetUserInterface::SetNextAnswer(mb::IDOK);
        QTest::mouseClick(c.OK, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
    });
    const bool changed = rig.vcEdit.ChangeVCKnowOldVC(u"OLDCODE1"_s);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(changed);
    QCOMPARE(AskedTexts(), (QStringList{NotChanged(u"That code was used before."_s),
                                        u"Your VERIFY CODE has been changed"_s}));
    const QList<WireMessage> sent = rig.server.Of("JMS CVC");
    QCOMPARE(sent.size(), 2);
    const QStringList expected[] = {{u"OLDCODE1"_s, u"USEDCODE1!"_s, u"USEDCODE1!"_s},
                                    {u"OLDCODE1"_s, u"FRESHCODE2#"_s, u"FRESHCODE2#"_s}};
    for (int i = 0; i < 2; ++i) {
        const QStringList parts = sent.at(i).Literal(0).split(u'^');
        QCOMPARE(parts.size(), 3);
        QStringList clear;
        for (const QString& part : parts)
            clear << UnscrambleText(part);
        QCOMPARE(clear, expected[i]);
    }
}

void TestFrmVCEdit::expiredCodeChangedOnRealServer() {
    ServerProcess server;
    QVERIFY2(server.Start(), qPrintable(server.ErrorText()));
    InstallSignOn();
    const QString newCode = u"FRESH7#CODE"_s;

    // The sign-on window sends the expired code; the server demands a change; the change window
    // gets a code the server's rules refuse first, then a good one.
    FUi.SignonCodes = u"DEMO3EXPIRED;DEMO3EXPIRED!"_s;
    QString refusal;
    OnModalWindow(u"frmVCEdit"_s, [&](QDialog& dialog) {
        const Controls c(dialog);
        QVERIFY(c.Complete());
        QVERIFY(!c.OldVC->isEnabled());
        QCOMPARE(c.OldVC->text(), u"DEMO3EXPIRED!"_s);
        TypeInto(c.NewVC, u"short1"_s);
        TypeInto(c.ConfirmVC, u"short1"_s);
        QTest::mouseClick(c.OK, Qt::LeftButton);
        QVERIFY(dialog.isVisible());
        refusal = AskedTexts().value(1);
        QCOMPARE(c.NewVC->text(), QString());

        TypeInto(c.NewVC, newCode.toLower());
        TypeInto(c.ConfirmVC, newCode.toLower());
        QTest::mouseClick(c.OK, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
    });
    {
        TCallport broker;
        broker.SetServer(server.Host());
        broker.SetListenerPort(server.Port());
        std::optional<QString> error;
        try {
            broker.SetConnected(true);
        } catch (const EBrokerError& e) {
            error = e.Message() + u" / "_s + broker.CallportError();
        }
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(!error, qPrintable(error.value_or(QString())));
        QVERIFY(broker.Connected());
        const QStringList asked = AskedTexts();
        QCOMPARE(asked.size(), 3);
        QCOMPARE(asked.at(0), u"You must change your VERIFY CODE at this time."_s);
        QVERIFY2(refusal.startsWith(u"Your VERIFY code was not changed.\r"_s) &&
                     refusal.size() > NotChanged(QString()).size(),
                 qPrintable(refusal));
        QCOMPARE(asked.at(2), u"Your VERIFY CODE has been changed"_s);
        broker.SetConnected(false);
    }

    // Signing on afterwards: the new code is taken, the old one is not.
    FUi.SignonCodes.clear();
    {
        TCallport broker;
        broker.SetServer(server.Host());
        broker.SetListenerPort(server.Port());
        broker.SetAccessVerifyCodes(u"DEMO3EXPIRED;"_s + newCode);
        broker.SetConnected(true);
        QVERIFY(broker.Connected());
    }
    {
        TCallport broker;
        broker.SetServer(server.Host());
        broker.SetListenerPort(server.Port());
        broker.SetAccessVerifyCodes(u"DEMO3EXPIRED;DEMO3EXPIRED!"_s);
        int code = 0;
        try {
            broker.SetConnected(true);
        } catch (const EBrokerError& e) {
            code = e.Code;
        }
        QCOMPARE(code, 20004);
        QVERIFY(!broker.Connected());
    }
}

QTEST_MAIN(TestFrmVCEdit)
#include "tst_frmVCEdit.moc"
