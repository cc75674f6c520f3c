/*
 * Checks message boxes and the busy cursor, both with scripted answers and with real modal boxes.
 * Queued answers and the list of asked boxes are static, shared by all WidgetUserInterface
 * objects, so they are cleared before each test. A queued answer is returned without opening a
 * box; with an empty queue the call blocks in a real box, and answerWhenShown must have been
 * started beforehand to inspect and close it. Tests that go through CurrentUserInterface or
 * TopMostMessageBox install their local object first.
 */
#include "common/ui/WidgetUserInterface.h"
#include "common/ui/WindowHelpers.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace zevra;

// Makes these Qt types known to the meta-type system, which stores the data columns and hands them
// back through QFETCH in realBox.
Q_DECLARE_METATYPE(QMessageBox::StandardButton)
Q_DECLARE_METATYPE(QMessageBox::StandardButtons)
Q_DECLARE_METATYPE(QMessageBox::Icon)

namespace {

// What a real message box looked like while it was open.
struct SeenBox {
    // Stays false if no box was ever seen, which separates "no box appeared" from a box that
    // showed the default values below.
    bool Found = false;
    QString Caption;
    QString Text;
    Qt::TextFormat Format = Qt::AutoText;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons Buttons;
    QMessageBox::StandardButton Default = QMessageBox::NoButton;
    bool TopMost = false;
};

// Waits for the modal message box, notes what it shows and then presses `button`, or types
// `key` when no button is given. It always closes the box, so a failed check never hangs.
void answerWhenShown(SeenBox& seen, QMessageBox::StandardButton button, int key) {
    // The caller is about to block in the modal box, but the box runs its own event loop, and the
    // timer keeps firing there. It polls every 10 ms because the box does not exist yet when this
    // function returns. The lambda writes through a reference, so `seen` must outlive the box.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, &seen, button, key] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        // Stopped before the box is answered, so that a later tick cannot act on another box. The
        // timer has no parent and deletes itself here, once a box was found.
        timer->stop();
        timer->deleteLater();
        seen.Found = true;
        seen.Caption = box->windowTitle();
        seen.Text = box->text();
        seen.Format = box->textFormat();
        seen.Icon = box->icon();
        seen.Buttons = box->standardButtons();
        // A box without a default button returns null here, which is noted as NoButton.
        seen.Default =
            box->defaultButton() ? box->standardButton(box->defaultButton()) : QMessageBox::NoButton;
        seen.TopMost = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        // Everything is noted before this point because answering closes the box. A requested
        // button that the box does not have falls through to the key, and with key 0 to done(0),
        // so a wrong set of buttons shows up as a failed comparison and not as a blocked test.
        if (button != QMessageBox::NoButton && box->button(button))
            box->button(button)->click();
        else if (key != 0)
            QTest::keyClick(box, static_cast<Qt::Key>(key));
        else
            box->done(0);
    });
    timer->start();
}

} // namespace

class TestWidgetUserInterface : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() {
        WidgetUserInterface::ClearAnswers();
        WidgetUserInterface::ClearAskedBoxes();
    }
    // The interface objects are locals of the test functions and are gone by now, so the global
    // pointer to them is dropped.
    void cleanup() { InstallUserInterface(nullptr); }

    // SetNextAnswer adds behind the answers already queued: No, Cancel, then OK for the third
    // call. The first two calls go through the installed interface and the third through
    // TopMostMessageBox, yet all three draw on one queue and land in one record.
    void queuedAnswersAreTakenInOrderWithoutABox() {
        WidgetUserInterface ui;
        InstallUserInterface(&ui);
        WidgetUserInterface::QueueAnswers({mb::IDNO, mb::IDCANCEL});
        WidgetUserInterface::SetNextAnswer(mb::IDOK);

        // Without queued answers these would open modal boxes that nothing closes.
        QCOMPARE(CurrentUserInterface().MessageBox(QStringLiteral("Discard?"), QStringLiteral("Confirm"),
                                                   mb::YESNO | mb::ICONQUESTION),
                 mb::IDNO);
        QCOMPARE(CurrentUserInterface().MessageBox(QStringLiteral("Second"), QStringLiteral("Two"),
                                                   mb::YESNOCANCEL),
                 mb::IDCANCEL);
        QCOMPARE(TopMostMessageBox(QStringLiteral("Third"), QStringLiteral("Three"), mb::ICONERROR),
                 mb::IDOK);
        QCOMPARE(WidgetUserInterface::QueuedAnswerCount(), 0);

        const auto asked = WidgetUserInterface::AskedBoxes();
        QCOMPARE(asked.size(), 3);
        QCOMPARE(asked[0].Text, QStringLiteral("Discard?"));
        QCOMPARE(asked[0].Caption, QStringLiteral("Confirm"));
        QCOMPARE(asked[0].Flags, mb::YESNO | mb::ICONQUESTION);
        QCOMPARE(asked[1].Caption, QStringLiteral("Two"));
        QCOMPARE(asked[2].Text, QStringLiteral("Third"));
        // The caller passed just the error icon; TopMostMessageBox added TOPMOST before the box
        // was recorded.
        QCOMPARE(asked[2].Flags, mb::ICONERROR | mb::TOPMOST);
    }

    // The boxes are numbered from 0 to MaxRecordedBoxes + 4. The record drops its oldest entries,
    // 0 to 4, so it starts at "5". If the limit were 10, boxes 0 to 14 would be asked and 5 to 14
    // kept.
    void recordKeepsTheMostRecentBoxes() {
        WidgetUserInterface ui;
        for (int i = 0; i < WidgetUserInterface::MaxRecordedBoxes + 5; ++i) {
            // Each round needs its own answer, since one answer serves one call and the next would
            // open a real box.
            WidgetUserInterface::SetNextAnswer(mb::IDOK);
            ui.MessageBox(QString::number(i), QString(), mb::OK);
        }
        const auto asked = WidgetUserInterface::AskedBoxes();
        QCOMPARE(asked.size(), WidgetUserInterface::MaxRecordedBoxes);
        QCOMPARE(asked.first().Text, QStringLiteral("5"));
        QCOMPARE(asked.last().Text, QString::number(WidgetUserInterface::MaxRecordedBoxes + 4));
    }

    void realBox_data() {
        QTest::addColumn<unsigned>("flags");
        QTest::addColumn<QMessageBox::StandardButton>("press");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QMessageBox::StandardButtons>("buttons");
        QTest::addColumn<QMessageBox::StandardButton>("defaultButton");
        QTest::addColumn<QMessageBox::Icon>("icon");

        // Values streamed into a row must have exactly the type of their column, which is why
        // combined buttons are stored as StandardButtons and keys are converted to int below. A
        // press of `none` means that the key is used.
        const auto none = QMessageBox::NoButton;
        const QMessageBox::StandardButtons yesNo = QMessageBox::Yes | QMessageBox::No;
        QTest::newRow("yes/no, second default, Yes clicked")
            << (mb::YESNO | mb::DEFBUTTON2 | mb::ICONQUESTION | mb::TOPMOST) << QMessageBox::Yes << 0
            << mb::IDYES << yesNo << QMessageBox::No << QMessageBox::Question;
        QTest::newRow("yes/no, second default, Enter")
            << (mb::YESNO | mb::DEFBUTTON2) << none << int(Qt::Key_Return) << mb::IDNO << yesNo
            << QMessageBox::No << QMessageBox::NoIcon;
        QTest::newRow("yes/no, first default, Enter") << mb::YESNO << none << int(Qt::Key_Return) << mb::IDYES
                                                      << yesNo << QMessageBox::Yes << QMessageBox::NoIcon;
        QTest::newRow("ok with error icon")
            << mb::ICONERROR << QMessageBox::Ok << 0 << mb::IDOK
            << QMessageBox::StandardButtons(QMessageBox::Ok) << QMessageBox::Ok << QMessageBox::Critical;
        // Escape on a box that has no Cancel button still answers, with OK as its single choice.
        // In the ok/cancel row below the same key gives Cancel.
        QTest::newRow("ok alone, Escape")
            << mb::ICONINFORMATION << none << int(Qt::Key_Escape) << mb::IDOK
            << QMessageBox::StandardButtons(QMessageBox::Ok) << QMessageBox::Ok << QMessageBox::Information;
        QTest::newRow("ok/cancel, Escape")
            << (mb::OKCANCEL | mb::ICONWARNING) << none << int(Qt::Key_Escape) << mb::IDCANCEL
            << (QMessageBox::Ok | QMessageBox::Cancel) << QMessageBox::Ok << QMessageBox::Warning;
        QTest::newRow("yes/no/cancel, No clicked")
            << mb::YESNOCANCEL << QMessageBox::No << 0 << mb::IDNO
            << (QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) << QMessageBox::Yes
            << QMessageBox::NoIcon;
        QTest::newRow("yes/no/cancel, third default, Enter")
            << (mb::YESNOCANCEL | 0x200u) << none << int(Qt::Key_Return) << mb::IDCANCEL
            << (QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) << QMessageBox::Cancel
            << QMessageBox::NoIcon;
    }
    void realBox() {
        QFETCH(unsigned, flags);
        QFETCH(QMessageBox::StandardButton, press);
        QFETCH(int, key);
        QFETCH(int, answer);
        QFETCH(QMessageBox::StandardButtons, buttons);
        QFETCH(QMessageBox::StandardButton, defaultButton);
        QFETCH(QMessageBox::Icon, icon);

        WidgetUserInterface ui;
        SeenBox seen;
        // Has to come before MessageBox, which does not return until the box is closed.
        answerWhenShown(seen, press, key);
        // The markup is there to be shown literally: the box must keep the text unchanged and use
        // the plain text format.
        const QString text = QStringLiteral("Remove <b>all</b> patients?");
        QCOMPARE(ui.MessageBox(text, QStringLiteral("Reassign Orders"), flags), answer);

        QVERIFY(seen.Found);
        QCOMPARE(seen.Caption, QStringLiteral("Reassign Orders"));
        QCOMPARE(seen.Text, text);
        QCOMPARE(seen.Format, Qt::PlainText);
        QCOMPARE(seen.Buttons, buttons);
        QCOMPARE(seen.Default, defaultButton);
        QCOMPARE(seen.Icon, icon);
        QCOMPARE(seen.TopMost, (flags & mb::TOPMOST) != 0);
        // Real boxes are recorded just like scripted ones, with the flags as passed in.
        QCOMPARE(WidgetUserInterface::AskedBoxes().size(), 1);
        QCOMPARE(WidgetUserInterface::AskedBoxes().first().Flags, flags);
    }

    void topMostBoxIsShownOnTop() {
        WidgetUserInterface ui;
        InstallUserInterface(&ui);
        SeenBox seen;
        answerWhenShown(seen, QMessageBox::Ok, 0);
        QCOMPARE(TopMostMessageBox(QStringLiteral("Lost"), QStringLiteral("Error"), mb::ICONERROR), mb::IDOK);
        QVERIFY(seen.Found);
        QVERIFY(seen.TopMost);
        QCOMPARE(seen.Icon, QMessageBox::Critical);
    }

    void busyCursorNests() {
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        {
            // The inner scope ends the object's life before the last check, which is about what
            // its destructor leaves behind.
            WidgetUserInterface ui;
            QVERIFY(!ui.IsBusy());
            ui.SetBusy(true);
            QVERIFY(ui.IsBusy());
            QVERIFY(QGuiApplication::overrideCursor());
            QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
            // Calls are counted: after two on and one off the wait cursor must still be there, and
            // the second off removes it.
            ui.SetBusy(true);
            ui.SetBusy(false);
            QVERIFY(QGuiApplication::overrideCursor());
            QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
            ui.SetBusy(false);
            QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
            QVERIFY(!ui.IsBusy());

            // An unmatched "not busy" leaves somebody else's cursor alone; that cursor counts
            // as busy too, since the screen does not show the default cursor.
            QGuiApplication::setOverrideCursor(QCursor(Qt::CrossCursor));
            // True without any SetBusy(true) pending, so the answer comes from the application's
            // override cursor and not from the object's own count.
            QVERIFY(ui.IsBusy());
            ui.SetBusy(false);
            QVERIFY(QGuiApplication::overrideCursor());
            QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::CrossCursor);
            // The test takes away the cross cursor that it set itself, otherwise the final check
            // would find it.
            QGuiApplication::restoreOverrideCursor();

            // Still busy when it goes away: its cursors go with it.
            ui.SetBusy(true);
            // Two cursors are now stacked; the destructor has to remove both, not just the top
            // one.
            ui.SetBusy(true);
        }
        QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
    }
};

QTEST_MAIN(TestWidgetUserInterface)
#include "tst_widgetuserinterface.moc"
