// The "Select Division" window, driven the way a person drives it (mouse clicks, double clicks,
// keys) from inside its modal loop, over the division step of the sign-on against a scripted
// loopback server: what it lists and selects, what OK, double click, Cancel and Help do, and
// the code that reaches the server.

#include "fixtures/ConnectWithoutSignOn.h"
#include "signon/SignonServer.h"

#include "broker/TCallport.h"
#include "common/ui/WidgetUserInterface.h"
#include "signon/Division.h"
#include "signon/ui/TSelDivForm.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace zevra;
using namespace zevra::testing;
using namespace Qt::StringLiterals;

namespace {

// The GUI program's message boxes (answered through SetNextAnswer) with the division dialog
// of this folder. A box nobody queued an answer for is answered with its default button
// instead of waiting for a person; it is still recorded, so the test sees it.
class WindowInterface : public WidgetUserInterface {
public:
    int MessageBox(const QString& text, const QString& caption, unsigned flags) override {
        if (QueuedAnswerCount() == 0)
            SetNextAnswer(mb::DefaultAnswer(flags));
        return WidgetUserInterface::MessageBox(text, caption, flags);
    }
    bool RunDivisionDialog(DivisionExchange& exchange) override { return RunDivisionDialogModal(exchange); }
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

template <typename T> T* Child(QDialog& dialog, const char* name) {
    T* child = dialog.findChild<T*>(QLatin1String(name));
    if (child == nullptr)
        QTest::qFail(qPrintable(u"No control "_s + QLatin1String(name)), __FILE__, __LINE__);
    return child;
}

void ClickItem(QListWidget* list, int row, bool twice = false) {
    const QPoint at = list->visualItemRect(list->item(row)).center();
    if (twice)
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    else
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
}

QStringList AskedTexts() {
    QStringList texts;
    for (const WidgetUserInterface::AskedBox& box : WidgetUserInterface::AskedBoxes())
        texts << box.Text;
    return texts;
}

// A connected broker over a scripted server that lists `divisions` and accepts every code.
struct Rig {
    explicit Rig(const QStringList& divisions) {
        server.SetDefaultLines("JMS DIVISION GET", divisions);
        server.SetDefaultLines("JMS DIVISION SET", {u"1"_s});
        server.Start();
        server.Aim(broker);
        ConnectWithoutSignOn(broker);
    }
    QStringList SentCodes() const {
        QStringList codes;
        for (const WireMessage& m : server.Of("JMS DIVISION SET"))
            codes << m.Literal(0);
        return codes;
    }
    SignonServer server;
    TCallport broker;
};

const QStringList TwoWithoutDefault{u"2"_s, u"1^EAST^612^0"_s, u"2^WEST^500^"_s};

} // namespace

class TestSelDivForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void showsAndChooses_data();
    void showsAndChooses();
    void okWithoutSelectionKeepsWindowOpen();
    void doubleClickChooses();
    void enterPressesOk();
    void closingWithoutChoice_data();
    void closingWithoutChoice();
    void helpShowsItsText();

private:
    WindowInterface FUi;
};

void TestSelDivForm::initTestCase() {
    InstallUserInterface(&FUi);
}

void TestSelDivForm::init() {
    WidgetUserInterface::ClearAnswers();
    WidgetUserInterface::ClearAskedBoxes();
    SelectedDivision().clear();
}

void TestSelDivForm::cleanup() {
    WidgetUserInterface::ClearAnswers();
}

void TestSelDivForm::showsAndChooses_data() {
    QTest::addColumn<QStringList>("divisions");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<int>("selected"); // the row selected when the window opens
    QTest::addColumn<int>("clicked");  // the row the person clicks before OK, -1 none
    QTest::addColumn<QString>("sent");
    QTest::newRow("one default division")
        << QStringList{u"1"_s, u"7^MAIN^500^1"_s} << QStringList{u"(500) MAIN"_s} << 0 << -1 << u"500"_s;
    // The default (612) moves to the second row when the list sorts: the row selected, and the
    // code sent, must still be that division's.
    QTest::newRow("sorted by code, default follows")
        << QStringList{u"2"_s, u"1^EAST^612^1"_s, u"2^WEST^500^0"_s}
        << QStringList{u"(500) WEST"_s, u"(612) EAST"_s} << 1 << -1 << u"612"_s;
    QTest::newRow("sorted by code, other row clicked")
        << QStringList{u"2"_s, u"1^EAST^612^1"_s, u"2^WEST^500^0"_s}
        << QStringList{u"(500) WEST"_s, u"(612) EAST"_s} << 1 << 0 << u"500"_s;
    QTest::newRow("name with parentheses after the code")
        << QStringList{u"1"_s, u"3^NORTH (ANNEX)^640^1"_s} << QStringList{u"(640) NORTH (ANNEX)"_s} << 0 << -1
        << u"640"_s;
}

void TestSelDivForm::showsAndChooses() {
    QFETCH(QStringList, divisions);
    QFETCH(QStringList, items);
    QFETCH(int, selected);
    QFETCH(int, clicked);
    QFETCH(QString, sent);
    Rig rig(divisions);

    QStringList shown;
    int selectedRow = -2;
    OnModalWindow(u"SelDivForm"_s, [&](QDialog& dialog) {
        QCOMPARE(dialog.windowTitle(), u"Select Division"_s);
        auto* heading = Child<QLabel>(dialog, "lblHeading");
        QVERIFY(heading);
        QCOMPARE(heading->text(), u"Must Select Division To Continue Signon!"_s);
        QVERIFY(heading->font().bold());
        auto* list = Child<QListWidget>(dialog, "DivListBox");
        auto* ok = Child<QPushButton>(dialog, "btnOK");
        QVERIFY(list && ok);
        QVERIFY(list->font().bold());
        QCOMPARE(ok->text(), u"&OK"_s);
        QVERIFY(ok->isDefault());
        for (int i = 0; i < list->count(); ++i)
            shown << list->item(i)->text();
        const QList<QListWidgetItem*> selection = list->selectedItems();
        selectedRow = selection.size() == 1 ? list->row(selection.first()) : -1;
        if (clicked >= 0)
            ClickItem(list, clicked);
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    const bool chosen = ChooseDivision(rig.broker);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(chosen);

    QCOMPARE(shown, items);
    QCOMPARE(selectedRow, selected);
    QCOMPARE(AskedTexts(), QStringList());
    const QString item = items.at(clicked >= 0 ? clicked : selected);
    QCOMPARE(SelectedDivision(), item);
    QCOMPARE(rig.SentCodes(), QStringList{sent});
    QCOMPARE(rig.broker.User().Division(), sent);
}

void TestSelDivForm::okWithoutSelectionKeepsWindowOpen() {
    Rig rig(TwoWithoutDefault);

    OnModalWindow(u"SelDivForm"_s, [&](QDialog& dialog) {
        auto* list = Child<QListWidget>(dialog, "DivListBox");
        auto* ok = Child<QPushButton>(dialog, "btnOK");
        QVERIFY(list && ok);
        QCOMPARE(list->selectedItems().size(), 0);

        WidgetUserInterface::SetNextAnswer(mb::IDOK);
        QTest::mouseClick(ok, Qt::LeftButton);
        QCOMPARE(AskedTexts(), QStringList{u"A Division was not selected!"_s});
        QCOMPARE(WidgetUserInterface::QueuedAnswerCount(), 0);
        QVERIFY(dialog.isVisible());
        QVERIFY(SelectedDivision().isEmpty());

        // The person picks one after the message and presses OK again.
        ClickItem(list, 1);
        QTest::mouseClick(ok, Qt::LeftButton);
        QVERIFY(!dialog.isVisible());
    });
    const bool chosen = ChooseDivision(rig.broker);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(chosen);
    QCOMPARE(SelectedDivision(), u"(612) EAST"_s);
    QCOMPARE(rig.SentCodes(), QStringList{u"612"_s});
    QCOMPARE(AskedTexts(), QStringList{u"A Division was not selected!"_s});
}

void TestSelDivForm::doubleClickChooses() {
    // The default is the first row; the double click on the second chooses the second.
    Rig rig({u"2"_s, u"1^EAST^612^0"_s, u"2^WEST^500^1"_s});

    OnModalWindow(u"SelDivForm"_s, [&](QDialog& dialog) {
        auto* list = Child<QListWidget>(dialog, "DivListBox");
        QVERIFY(list);
        QCOMPARE(list->currentRow(), 0);
        ClickItem(list, 1, true);
        QTRY_VERIFY(!dialog.isVisible());
    });
    const bool chosen = ChooseDivision(rig.broker);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(chosen);
    QCOMPARE(SelectedDivision(), u"(612) EAST"_s);
    QCOMPARE(rig.SentCodes(), QStringList{u"612"_s});
    QCOMPARE(AskedTexts(), QStringList());
}

void TestSelDivForm::enterPressesOk() {
    Rig rig({u"1"_s, u"7^MAIN^500^1"_s});

    OnModalWindow(u"SelDivForm"_s, [&](QDialog& dialog) {
        auto* list = Child<QListWidget>(dialog, "DivListBox");
        QVERIFY(list);
        list->setFocus();
        QTest::keyClick(list, Qt::Key_Return);
        QVERIFY(!dialog.isVisible());
    });
    const bool chosen = ChooseDivision(rig.broker);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(chosen);
    QCOMPARE(rig.SentCodes(), QStringList{u"500"_s});
}

void TestSelDivForm::closingWithoutChoice_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("Cancel button") << u"cancel"_s;
    QTest::newRow("Escape key") << u"escape"_s;
    QTest::newRow("title bar") << u"close"_s;
}

void TestSelDivForm::closingWithoutChoice() {
    QFETCH(QString, how);
    // An item is selected (the default); closing without OK still chooses nothing.
    Rig rig({u"2"_s, u"1^EAST^612^1"_s, u"2^WEST^500^0"_s});

    OnModalWindow(u"SelDivForm"_s, [&](QDialog& dialog) {
        auto* list = Child<QListWidget>(dialog, "DivListBox");
        auto* cancel = Child<QPushButton>(dialog, "btnCancel");
        QVERIFY(list && cancel);
        QCOMPARE(cancel->text(), u"&Cancel"_s);
        QCOMPARE(list->selectedItems().size(), 1);
        if (how == u"cancel"_s)
            QTest::mouseClick(cancel, Qt::LeftButton);
        else if (how == u"escape"_s)
            QTest::keyClick(list, Qt::Key_Escape);
        else
            dialog.close();
        QVERIFY(!dialog.isVisible());
    });
    const bool chosen = ChooseDivision(rig.broker);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(!chosen);
    QVERIFY(SelectedDivision().isEmpty());
    QCOMPARE(rig.SentCodes(), QStringList());
    QCOMPARE(AskedTexts(), QStringList());
}

void TestSelDivForm::helpShowsItsText() {
    Rig rig({u"1"_s, u"7^MAIN^500^1"_s});

    OnModalWindow(u"SelDivForm"_s, [&](QDialog& dialog) {
        auto* help = Child<QPushButton>(dialog, "btnHelp");
        auto* ok = Child<QPushButton>(dialog, "btnOK");
        QVERIFY(help && ok);
        WidgetUserInterface::SetNextAnswer(mb::IDOK);
        QTest::mouseClick(help, Qt::LeftButton);
        QVERIFY(dialog.isVisible());
        QCOMPARE(AskedTexts(),
                 QStringList{
                     u"Select a division from the list and click OK.  A division must be selected in order "
                     u"to continue with your signon.  To abort process click on Cancel but signon will NOT "
                     u"be completed."_s});
        QTest::mouseClick(ok, Qt::LeftButton);
    });
    const bool chosen = ChooseDivision(rig.broker);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(chosen);
    QCOMPARE(rig.SentCodes(), QStringList{u"500"_s});
}

QTEST_MAIN(TestSelDivForm)
#include "tst_selDivForm.moc"
