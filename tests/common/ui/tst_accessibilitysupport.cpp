// The keyboard side of the accessibility support: the focus shows as a frame in the highlight
// colour, on an empty list and on a button the mouse gave the focus to as well, and Shift+F10
// opens the focused control's context menu as the Menu key does, and the keyboard comes back to
// the window a dialog was opened over once it closes.

#include "common/ui/Accessibility.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

using namespace zevra;
using namespace Qt::StringLiterals;

namespace {

// Counts the context menus asked for by the keyboard.
class MenuCounter : public QListWidget {
public:
    int KeyboardMenus = 0;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        if (event->reason() == QContextMenuEvent::Keyboard)
            ++KeyboardMenus;
        event->accept();
    }
};

// How many pixels of `widget` as drawn are in the highlight colour.
int HighlightPixels(QWidget* widget) {
    const QImage image = widget->grab().toImage();
    const QRgb highlight = widget->palette().color(QPalette::Active, QPalette::Highlight).rgb();
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == highlight ? 1 : 0;
    return count;
}

// A window of two buttons, one over the other.
struct TwoButtons {
    QWidget window;
    QPushButton* first = new QPushButton(u"First"_s, &window);
    QPushButton* second = new QPushButton(u"Second"_s, &window);

    TwoButtons() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(first);
        layout->addWidget(second);
    }
};

} // namespace

class TestAccessibilitySupport : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { InstallAccessibilitySupport(); }

    void focusedEmptyListShowsAFrame() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* other = new QPushButton(u"Other"_s, &window);
        auto* list = new QListWidget(&window);
        layout->addWidget(other);
        layout->addWidget(list);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        const int without = HighlightPixels(list);
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        const int with = HighlightPixels(list);
        // The whole frame, two pixels wide on each side, less the corners' rounding.
        const int frame = 2 * (list->width() + list->height());
        QVERIFY2(with - without >= frame,
                 qPrintable(u"%1 highlight pixels with the focus, %2 without"_s.arg(with).arg(without)));
    }

    void buttonClickedWithTheMouseShowsTheFocus() {
        TwoButtons two;
        QWidget& window = two.window;
        QPushButton* first = two.first;
        QPushButton* second = two.second;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        first->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(first->hasFocus());
        const int unfocused = HighlightPixels(second);
        QTest::mouseClick(second, Qt::LeftButton);
        QTRY_VERIFY(second->hasFocus());
        const int focused = HighlightPixels(second);
        QVERIFY2(focused - unfocused >= second->width(),
                 qPrintable(u"%1 highlight pixels with the focus, %2 without"_s.arg(focused).arg(unfocused)));
    }

    void shiftF10OpensTheContextMenu() {
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* list = new MenuCounter;
        layout->addWidget(list);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        list->setFocus();
        QTRY_VERIFY(list->hasFocus());
        QTest::keyClick(list, Qt::Key_F10, Qt::ShiftModifier);
        QCOMPARE(list->KeyboardMenus, 1);
        // F10 alone is no menu key.
        QTest::keyClick(list, Qt::Key_F10);
        QCOMPARE(list->KeyboardMenus, 1);
    }

    // A dialog of its own (no parent) or over the window: once it closes, the keys go to the
    // control that had them before, though no window manager hands the activation back.
    void closedDialogGivesTheKeyboardBack_data() {
        QTest::addColumn<bool>("parented");
        QTest::newRow("a dialog of its own") << false;
        QTest::newRow("a dialog over the window") << true;
    }
    void closedDialogGivesTheKeyboardBack() {
        QFETCH(bool, parented);
        TwoButtons two;
        QWidget& window = two.window;
        QPushButton* second = two.second;
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        second->setFocus();
        QDialog* dialog = parented ? new QDialog(&window) : new QDialog;
        const std::unique_ptr<QDialog> owned(dialog);
        bool wasActive = false;
        QTimer::singleShot(50, dialog, [&] {
            wasActive = QApplication::activeWindow() == dialog;
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        dialog->exec();
        QVERIFY(wasActive);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QCOMPARE(QApplication::focusWidget(), second);
    }
};

QTEST_MAIN(TestAccessibilitySupport)
#include "tst_accessibilitysupport.moc"
