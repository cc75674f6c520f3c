// The whole errand by keyboard alone, against the real zevra-server's demo data: sign on,
// choose the current provider and the dates, pick a patient, add a new provider, place the
// patient under it, apply, and read the result box. Every key goes to the control that has the
// keyboard focus, as the window system sends it; no control is clicked or called.

#include "MainWindowFixture.h"
#include "app/ApplyPreviewDialog.h"

#include "app/FrmSelectProvider.h"
#include "common/ui/Accessibility.h"
#include "controls/QXComboBox.h"
#include "controls/QXComboEdit.h"
#include "controls/QXDateBox.h"

#include <QMessageBox>

#include <functional>
#include <memory>

using namespace zevra;
using namespace zevra::testing;
using namespace zevra::testing::app;
using namespace Qt::StringLiterals;

namespace {

QWidget* Focused() {
    return QApplication::focusWidget();
}

// What a screen reader would call the focused control (its accessible name, else its class).
QString FocusName() {
    const QWidget* focus = Focused();
    if (!focus)
        return u"(nothing)"_s;
    return focus->accessibleName().isEmpty() ? QString::fromLatin1(focus->metaObject()->className())
                                             : focus->accessibleName();
}

void Press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* focus = Focused();
    QVERIFY2(focus, "no control has the keyboard focus");
    QTest::keyClick(focus, key, modifiers);
}

void TypeText(const QString& text) {
    QWidget* focus = Focused();
    QVERIFY2(focus, "no control has the keyboard focus");
    QTest::keyClicks(focus, text);
}

// Tab (or Shift+Tab) until `target` has the focus: it is on the keyboard's road.
void TabTo(const QWidget* target, bool backwards = false) {
    QStringList passed;
    for (int i = 0; i < 30 && Focused() != target; ++i) {
        passed << FocusName();
        Press(Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        if (QTest::currentTestFailed())
            return;
    }
    QVERIFY2(Focused() == target, qPrintable(u"%1 is not on the Tab road; passed: %2"_s.arg(
                                      target->objectName(), passed.join(u", "_s))));
}

// Opens a modal window of type W by Alt+`mnemonic` in `window` and lets `inside` work in it by
// keys; returns once it has closed and the keyboard is back in `window`.
template <typename W>
void InModalByKey(QWidget& window, Qt::Key mnemonic, const char* what, std::function<void(W*)> inside) {
    const auto closed = std::make_shared<bool>(false);
    WhenModal<W>(
        [closed, inside](W* modal) {
            QTRY_VERIFY2(Focused() && modal->isAncestorOf(Focused()), qPrintable(FocusName()));
            inside(modal);
            *closed = true;
        },
        what, false, 30000);
    // A mnemonic presses its button a moment later, as a click shows.
    Press(mnemonic, Qt::AltModifier);
    QTRY_VERIFY2_WITH_TIMEOUT(*closed, what, 90000);
    QVERIFY2(QTest::qWaitForWindowActive(&window), "the keyboard did not come back to the window");
}

// The provider found by typing its name into the search box, then Enter for OK.
void PickProviderByTyping(TFrmSelectProvider* dialog, const QString& typed, const QString& ien) {
    TabTo(dialog->cboPtProvider->EditBox());
    QCOMPARE(FocusName(), u"Provider name"_s);
    TypeText(typed);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->cboPtProvider->ItemIEN(), ien.toLongLong(), 10000);
    QTRY_VERIFY(dialog->btnOK->isEnabled());
    Press(Qt::Key_Return);
}

QString DateText(QDate day) {
    return u"%1/%2/%3"_s.arg(day.month()).arg(day.day()).arg(day.year());
}

} // namespace

class TestKeyboardOnly : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void signOnToResultBox();

private:
    ServerProcess FServer;
    GuiUserInterface FUi;
};

void TestKeyboardOnly::initTestCase() {
    QVERIFY2(FServer.Start(), qPrintable(FServer.ErrorText()));
    InstallSignOn();
    InstallUserInterface(&FUi);
    // As the program starts: the focus frame, Shift+F10, the screen reader's view.
    InstallAccessibilitySupport();
}

void TestKeyboardOnly::signOnToResultBox() {
    const ModalWatchdog watchdog(180000);
    SignedOnWindow signedOn(FServer);

    // Sign-on: the access code box has the focus; Tab to the verify code, Enter signs on.
    WhenModal<TfrmSignon>(
        [](TfrmSignon* w) {
            QTRY_COMPARE(Focused(), w->accessCode);
            TypeText(u"DEMO1ADMIN"_s);
            Press(Qt::Key_Tab);
            QCOMPARE(Focused(), w->verifyCode);
            TypeText(u"DEMO1ADMIN!"_s);
            Press(Qt::Key_Return);
        },
        "the sign-on window", false, 30000);
    QVERIFY(signedOn.ShowAndConnect());
    TFormReassignPatients& w = *signedOn.Window;
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTRY_VERIFY2(Focused() && w.isAncestorOf(Focused()), qPrintable(FocusName()));

    // The current provider and the dates: Alt+C, the dates typed, the provider found by typing
    // its name, Enter for OK.
    const QDate start = RangeStart();
    const QDate stop = RangeStop();
    QString chosen;
    InModalByKey<TFrmSelectProvider>(w, Qt::Key_C, "the provider dialog", [&](TFrmSelectProvider* dialog) {
        TabTo(dialog->ordbStart);
        Press(Qt::Key_A, Qt::ControlModifier);
        TypeText(DateText(start));
        Press(Qt::Key_Tab);
        QCOMPARE(Focused(), dialog->ordbStop);
        Press(Qt::Key_A, Qt::ControlModifier);
        TypeText(DateText(stop));
        PickProviderByTyping(dialog, u"CHEN,W"_s, Current);
        chosen = dialog->cboPtProvider->Text();
    });
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(chosen.startsWith(u"CHEN,WEI"_s), qPrintable(chosen));
    QCOMPARE(w.OrderEngine().CurrentProvider().IEN, Current);
    QCOMPARE(w.OrderEngine().DateStart(), start);
    QCOMPARE(w.OrderEngine().DateStop(), stop);
    TQXTreeView* left = w.tvCurrentProviderPatients;
    QTRY_VERIFY(left->TopNodeCount() > 0);

    // A patient: Tab into the list (its first row is the current one), Space picks it.
    TabTo(left);
    Press(Qt::Key_Space);
    QCOMPARE(left->SelectedNodes().size(), 1);
    const TQXTreeNode* patientNode = left->SelectedNodes().constFirst();
    const Patient patient{patientNode->Text(), patientNode->StringData()};

    // A new provider: Alt+N, the name typed, Enter.
    InModalByKey<TFrmSelectProvider>(w, Qt::Key_N, "the provider dialog", [](TFrmSelectProvider* dialog) {
        QVERIFY(!dialog->pnlDate->isVisible());
        PickProviderByTyping(dialog, u"DELACROIX"_s, NewX);
    });
    if (QTest::currentTestFailed())
        return;
    QTRY_COMPARE(w.tvNewProviders->TopNodeCount(), 1);
    QCOMPARE(w.tvNewProviders->TopNode(0)->StringData(), NewX);

    // Placed: the patient is still picked in the list; Tab to "Add Selected ->", Space.
    QCOMPARE(left->SelectedNodes().size(), 1);
    TabTo(w.btnAdd);
    QTRY_VERIFY(w.btnAdd->isEnabled());
    Press(Qt::Key_Space);
    QTRY_COMPARE(Outline(w.tvNewProviders), (QStringList{w.tvNewProviders->TopNode(0)->Text() + u'/' + NewX,
                                                         u"  "_s + patient.name + u'/' + patient.ien}));

    // Applied by Alt+A; the preview is passed on purpose (Cancel has the focus: Alt+O is OK), then
    // the result box is read and closed with Enter.
    const std::map<qint64, qint64> before = OrderProviders(FServer.DatabasePath());
    QSet<qint64> patientOrders;
    for (const QString& line : signedOn.OrdersOf(Current, start, stop))
        if (PieceOf(line, u'^', 2) == patient.ien)
            patientOrders << PieceOf(line, u'^', 3).toLongLong();
    QVERIFY(!patientOrders.isEmpty());
    QString resultCaption;
    QString resultText;
    QTRY_VERIFY(w.btnApplyChanges->isEnabled());
    bool previewFocusOnCancel = false;
    WhenModal<TApplyPreviewDialog>(
        [&](TApplyPreviewDialog* preview) {
            QTRY_VERIFY(Focused() && preview->isAncestorOf(Focused()));
            previewFocusOnCancel = Focused() == preview->btnCancel;
            Press(Qt::Key_O, Qt::AltModifier);
            QTRY_VERIFY(!preview->isVisible());
        },
        "the preview", false, 30000);
    InModalByKey<QMessageBox>(w, Qt::Key_A, "the result box", [&](QMessageBox* box) {
        resultCaption = box->windowTitle();
        resultText = box->text();
        Press(Qt::Key_Return);
    });
    if (QTest::currentTestFailed())
        return;
    QVERIFY(previewFocusOnCancel);
    QCOMPARE(resultCaption, TFormReassignPatients::ApplyResultCaption(0));
    QCOMPARE(resultText, TFormReassignPatients::ApplyResultText(0));

    // The server moved that patient's orders of the range, and no other order.
    const std::map<qint64, qint64> after = OrderProviders(FServer.DatabasePath());
    int moved = 0;
    for (const auto& [order, provider] : after) {
        const qint64 was = before.at(order);
        if (patientOrders.contains(order)) {
            QCOMPARE(was, Current.toLongLong());
            QCOMPARE(provider, NewX.toLongLong());
            ++moved;
        } else {
            QCOMPARE(provider, was);
        }
    }
    QCOMPARE(moved, patientOrders.size());
}

QTEST_MAIN(TestKeyboardOnly)
#include "tst_keyboard_only.moc"
