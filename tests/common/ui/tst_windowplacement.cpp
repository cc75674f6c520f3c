// A window's size and place kept between runs in the current user's settings: written when it
// closes, put back when a new one is first shown, never off every screen and never smaller
// than its layout needs; a stored value that does not read as a placement is ignored.

#include "common/Registry.h"
#include "common/ui/WindowPlacement.h"
#include "fixtures/RegistryFolder.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

using namespace zevra;
using namespace zevra::testing;
using namespace Qt::StringLiterals;

namespace {

// Identifies the stored entry. Windows made by NewWindow and the direct Read and Write calls use
// the same name, which is how one window's placement reaches the next.
const QString Name = u"TestWindow"_s;

// A window whose layout needs at least a wide label.
std::unique_ptr<QWidget> NewWindow() {
    // The window is returned unshown because the placement is put back at the first show. The
    // label gives the layout a minimum size that the tests can compare with.
    auto window = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(window.get());
    layout->addWidget(new QLabel(u"A label of some width to need room"_s, window.get()));
    new TWindowPlacement(window.get(), Name);
    return window;
}

} // namespace

class TestWindowPlacement : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each test function and data row gets its own RegistryFolder, so a row starts apart from what
    // an earlier one stored.
    void init() { FRegistry = std::make_unique<RegistryFolder>(); }
    void cleanup() { FRegistry.reset(); }

    void sizeAndPlaceComeBackInTheNextRun() {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // Measured from the available area of the primary screen, so the rectangle is not tied to
        // a screen that starts at (0, 0).
        const QRect chosen(area.topLeft() + QPoint(40, 30), QSize(420, 260));
        {
            auto window = NewWindow();
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            window->setGeometry(chosen);
            // A window system may apply a new geometry later. Closing stores the placement, so the
            // test first waits until the window really has the chosen rectangle.
            QTRY_COMPARE(window->geometry(), chosen);
            window->close();
        }
        const auto stored = TWindowPlacement::Read(Name);
        QVERIFY(stored);
        QCOMPARE(stored->Geometry, chosen);
        QVERIFY(!stored->Maximized);
        auto next = NewWindow();
        next->show();
        QVERIFY(QTest::qWaitForWindowExposed(next.get()));
        QCOMPARE(next->geometry(), chosen);
    }

    void placementIsFittedToTheScreensThereAre_data() {
        QTest::addColumn<QRect>("stored");
        QTest::addColumn<bool>("reachable");
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        QTest::newRow("inside") << QRect(area.topLeft() + QPoint(10, 10), QSize(300, 200)) << true;
        // The rectangle starts 150 pixels left of the last visible column, so 151 of its 300
        // columns are on the area and 149 are beyond it. Fitting must move it left by at least 149
        // without shrinking it.
        QTest::newRow("half off the right edge")
            << QRect(area.right() - 150, area.top() + 10, 300, 200) << true;
        QTest::newRow("on a screen that went away")
            << QRect(area.right() + 5000, area.top(), 300, 200) << false;
    }
    void placementIsFittedToTheScreensThereAre() {
        QFETCH(QRect, stored);
        QFETCH(bool, reachable);
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // The minimum of 100 by 100 is below the stored 300 by 200 and so must not alter the size.
        // An empty result means that no screen can be reached from the stored place.
        const auto fitted = TWindowPlacement::Fitted(stored, QSize(100, 100));
        QCOMPARE(bool(fitted), reachable);
        if (fitted) {
            QVERIFY(area.contains(*fitted));
            QCOMPARE(fitted->size(), stored.size());
        }
    }

    void neverSmallerThanTheLayoutNeeds() {
        // A readable placement of 20 by 10, so it is not rejected but has to be enlarged to what
        // the label needs.
        TWindowPlacement::Write(Name, {QRect(10, 10, 20, 10), false});
        auto window = NewWindow();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        const QSize needed = window->minimumSizeHint();
        QVERIFY(window->width() >= needed.width());
        QVERIFY(window->height() >= needed.height());
    }

    void storedTextsThatAreNoPlacementAreIgnored_data() {
        QTest::addColumn<QString>("width");
        QTest::newRow("not a number") << u"wide"_s;
        QTest::newRow("zero") << u"0"_s;
        QTest::newRow("negative") << u"-300"_s;
        QTest::newRow("absurd") << u"99999999"_s;
    }
    void storedTextsThatAreNoPlacementAreIgnored() {
        QFETCH(QString, width);
        // A valid placement is written first and then its width alone is replaced by the bad text.
        // One unreadable value must make Read reject the whole placement.
        TWindowPlacement::Write(Name, {QRect(10, 10, 300, 200), false});
        WriteRegistryText(RegistryRoot::CurrentUser, TWindowPlacement::KeyPath(Name), u"Width"_s, width);
        QVERIFY(!TWindowPlacement::Read(Name));
        auto window = NewWindow();
        // Set before show, where a placement would be applied; the unchanged 333 by 222 proves
        // that none was.
        window->resize(333, 222);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->size(), QSize(333, 222));
    }

private:
    std::unique_ptr<RegistryFolder> FRegistry;
};

QTEST_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"
