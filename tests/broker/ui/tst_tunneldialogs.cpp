// The SSH tunnel's two questions: their captions, texts and controls, the masked password,
// and the answer they give for OK, Enter and the close box.

#include "app/GuiUserInterface.h"
#include "broker/ui/TunnelDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace Qt::StringLiterals;
using namespace zevra;

namespace {

// Runs `action` on the question once it is the active modal window.
void WhenQuestionShows(const std::function<void(TTunnelQuestion*)>& action) {
    // Call this before asking the question: asking blocks, and the zero timer then fires in the
    // question's own event loop. The action is captured by copy because this function has returned
    // by that time. If the wait fails, QTRY_VERIFY returns from the lambda, so the action does not
    // get a null form.
    QTimer::singleShot(0, [action] {
        QTRY_VERIFY(qobject_cast<TTunnelQuestion*>(QApplication::activeModalWidget()) != nullptr);
        action(qobject_cast<TTunnelQuestion*>(QApplication::activeModalWidget()));
    });
}

} // namespace

// layout() and passwordIsMasked() build the dialogs directly, while answers() goes through
// GuiUserInterface and so covers the whole way from the request to the returned text.
class TestTunnelDialogs : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void layout_data() {
        QTest::addColumn<bool>("password");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("line1");
        QTest::addColumn<QString>("line2");
        QTest::addColumn<int>("designWidth");
        QTest::addColumn<int>("designHeight");
        // The tag is the class that layout() builds for the row; the last two values are unscaled
        // design pixels.
        QTest::newRow("TSSHUsername")
            << false << u"Enter SSH username"_s << u"Enter the username for the SSH connection:"_s
            << u"Or Enter it on the  command line as  SSHUser=username"_s << 381 << 119;
        QTest::newRow("TfPlinkPassword")
            << true << u"Enter Plink Password"_s << u"Enter your Plink Password - or enter it on the "_s
            << u"Command Line as  SSHpw=password"_s << 320 << 130;
    }
    void layout() {
        QFETCH(bool, password);
        QFETCH(QString, caption);
        QFETCH(QString, line1);
        QFETCH(QString, line2);
        QFETCH(int, designWidth);
        QFETCH(int, designHeight);
        // Both dialogs are held through their common base, so one set of checks serves the two
        // classes.
        std::unique_ptr<TTunnelQuestion> form;
        if (password)
            form = std::make_unique<TfPlinkPassword>();
        else
            form = std::make_unique<TSSHUsername>();
        QCOMPARE(form->windowTitle(), caption);
        QCOMPARE(form->findChild<QLabel*>(u"Label1"_s)->text(), line1);
        QCOMPARE(form->findChild<QLabel*>(u"Label2"_s)->text(), line2);
        auto* edit = form->findChild<QLineEdit*>(u"Edit1"_s);
        QCOMPARE(edit, form->Edit1);
        QCOMPARE(edit->echoMode(), password ? QLineEdit::Password : QLineEdit::Normal);
        auto* button = form->findChild<QPushButton*>(u"Button1"_s);
        QCOMPARE(button->text(), u"OK"_s);
        // The default button is what Enter in the edit field triggers; the Enter rows of answers()
        // rely on it.
        QVERIFY(button->isDefault());
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        // Design pixels at 0.8; the layout may only grow it as far as its texts need.
        const int width = designWidth * 8 / 10;
        // Integer division rounds down: 381 x 119 becomes 304 x 95, and 320 x 130 becomes 256 x
        // 104. The one pixel of tolerance below absorbs the rounding.
        const int height = designHeight * 8 / 10;
        // The space the layout demands depends on the fonts in use, so the upper bound is the
        // larger of the scaled design size and this minimum.
        const QSize needed = form->layout()->minimumSize();
        QVERIFY2(form->width() >= width - 1 && form->width() <= std::max(width, needed.width()) + 1,
                 qPrintable(QString::number(form->width())));
        QVERIFY2(form->height() >= height - 1 && form->height() <= std::max(height, needed.height()) + 1,
                 qPrintable(QString::number(form->height())));
        QVERIFY(form->Label2->geometry().bottom() < edit->geometry().top());
        QVERIFY(edit->geometry().bottom() < button->geometry().top());
    }

    // The password shows as "*", one per character typed.
    void passwordIsMasked() {
        TfPlinkPassword form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // The mask character comes from the style, not from the line edit, so it is asked for with
        // this very widget as context.
        QCOMPARE(form.Edit1->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, form.Edit1),
                 int(u'*'));
        QTest::keyClicks(form.Edit1, u"s3cret"_s);
        // text() keeps the real characters and only displayText() is masked: six typed characters
        // give six asterisks.
        QCOMPARE(form.Edit1->text(), u"s3cret"_s);
        QCOMPARE(form.Edit1->displayText(), u"******"_s);
    }

    void answers_data() {
        QTest::addColumn<bool>("password");
        QTest::addColumn<int>("close"); // 0 OK button, 1 Enter, 2 close box
        QTest::addColumn<QString>("typed");
        // Two dialogs with four ways of closing make eight rows. The typed texts differ by way of
        // closing, so an answer from the wrong row would show.
        for (const bool password : {false, true}) {
            const char* kind = password ? "password" : "user name";
            QTest::addRow("%s, OK", kind) << password << 0 << u"user1"_s;
            QTest::addRow("%s, Enter", kind) << password << 1 << u"user2"_s;
            QTest::addRow("%s, close box keeps the text", kind) << password << 2 << u"user3"_s;
            // Typing an empty string sends no keys, so this row expects an empty answer.
            QTest::addRow("%s, close box with nothing typed", kind) << password << 2 << QString();
        }
    }
    void answers() {
        QFETCH(bool, password);
        QFETCH(int, close);
        QFETCH(QString, typed);
        // Arranged before the question is asked, since the Ask call below returns only when the
        // dialog has closed. The fetched values are copied into the lambda.
        WhenQuestionShows([=](TTunnelQuestion* form) {
            QTest::keyClicks(form->Edit1, typed);
            // The close box is no cancel here: the typed text is expected back in all three cases.
            if (close == 0)
                QTest::mouseClick(form->Button1, Qt::LeftButton);
            else if (close == 1)
                QTest::keyClick(form->Edit1, Qt::Key_Return);
            else
                form->close();
        });
        // Through the desktop program's user interface, as the tunnel asks.
        GuiUserInterface ui;
        const QString answer = password ? ui.AskPlinkPassword() : ui.AskSSHUsername();
        QCOMPARE(answer, typed);
        // A question still open would be found as the active modal window by the next row and get
        // its keystrokes.
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }
};

QTEST_MAIN(TestTunnelDialogs)
#include "tst_tunneldialogs.moc"
