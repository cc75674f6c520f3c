// Sizes that follow the font: a panel keeps its design width at the design font and grows to
// its controls' texts at a larger one; a window shown in a larger font (its own or a style
// sheet's) starts at its design size grown by the font, and a size kept from the last run wins.

#include "common/ui/FitToText.h"
#include "common/ui/FontScaling.h"
#include "common/ui/WindowPlacement.h"
#include "fixtures/RegistryFolder.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

using namespace zevra;
using namespace zevra::testing;
using namespace Qt::StringLiterals;

namespace {

// The width this text needs decides how narrow the panel can get, so a larger font visibly widens
// it.
const QString LongText = u"Choose Current Provider and Order Dates..."_s;

// Every size here is in points of one family, so two fonts differ by size alone; 8 points is the
// design font in each test.
QFont SansFont(int points) {
    QFont font(u"DejaVu Sans"_s);
    font.setPointSize(points);
    return font;
}

// A window at the design font with one panel of one button, the panel `designWidth` wide at
// least.
struct PanelWindow {
    // Declared first because members are built in this order, and `panel` and `button` need the
    // parent above them to exist. The window owns both through Qt's parent link, so nothing here
    // deletes them.
    QWidget window;
    QWidget* panel = new QWidget(&window);
    QPushButton* button = new QPushButton(LongText, panel);

    explicit PanelWindow(int designWidth) {
        window.setFont(SansFont(8));
        (new QVBoxLayout(panel))->addWidget(button);
        auto* layout = new QHBoxLayout(&window);
        layout->addWidget(panel);
        // The stretch takes all the spare width, which holds the panel at its minimum and lets a
        // test compare `width()` with the design width.
        layout->addStretch(1);
        KeepDesignWidthFittingLayout(panel, designWidth);
    }
};

} // namespace

class TestFitToText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() { FRegistry = std::make_unique<RegistryFolder>(); }
    // This runs after a failed test too, so an application-wide style sheet set by one data row
    // cannot change the fonts of the next.
    void cleanup() {
        qApp->setStyleSheet(QString());
        FRegistry.reset();
    }

    void panelKeepsItsDesignWidthAndGrowsToItsTexts() {
        // A design width of 0 leaves the texts alone to decide, which gives the width needed at 8
        // points. The second panel asks for 40 pixels more, so there the design width decides.
        PanelWindow w(0);
        w.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        const int needed = w.panel->layout()->totalMinimumSize().width();
        PanelWindow design(needed + 40);
        design.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&design.window));
        QCOMPARE(design.panel->minimumWidth(), needed + 40);
        QCOMPARE(design.panel->width(), needed + 40);

        design.window.setFont(SansFont(16));
        // The new font reaches the layout through events, so the checks poll. At 16 points the
        // text outgrows the design width and the minimum becomes what the layout needs.
        QTRY_VERIFY(design.panel->minimumWidth() > needed + 40);
        QTRY_COMPARE(design.panel->minimumWidth(), design.panel->layout()->totalMinimumSize().width());
        QTRY_VERIFY(design.button->width() >= design.button->sizeHint().width());

        design.window.setFont(SansFont(8));
        // The design width is a floor and not a high-water mark: the growth is undone once the
        // texts fit again.
        QTRY_COMPARE(design.panel->minimumWidth(), needed + 40);
    }

    void windowStartsAtItsDesignSizeGrownByItsFont_data() {
        QTest::addColumn<QString>("styleSheet");
        QTest::addColumn<int>("points");
        QTest::newRow("the design font") << QString() << 8;
        QTest::newRow("a larger font of its own") << QString() << 12;
        // The window's own font stays at 8 points here, so growth can only come from the font the
        // style sheet imposes.
        QTest::newRow("a style sheet's larger font") << u"* { font-size: 12pt; }"_s << 8;
    }
    void windowStartsAtItsDesignSizeGrownByItsFont() {
        QFETCH(QString, styleSheet);
        QFETCH(int, points);
        qApp->setStyleSheet(styleSheet);
        const QSize design(300, 200);
        QWidget window;
        window.setFont(SansFont(points));
        const QRect area = window.screen()->availableGeometry();
        window.resize(design);
        // Half of 300 x 200 is 150 x 100, so the window sits around the middle of the screen and
        // has room to grow on all sides.
        window.move(area.center() - QPoint(150, 100));
        const QPoint centre = window.geometry().center();
        GrowDesignSizeWithFont(&window, design, SansFont(8));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const FontScale scale = FontScale::Between(SansFont(8), SansFont(12));
        // Both larger rows end up at 12 points, one by the window's font and one by the sheet, so
        // a single 8 to 12 scale serves them.
        const QSize expected = points == 8 && styleSheet.isEmpty()
                                   ? design
                                   : QSize(scale.Width(design.width()), scale.Height(design.height()));
        // A size cut down to fit the screen would not match the plain scale, so the test first
        // makes sure that the grown size fits.
        QVERIFY(expected.width() < area.width() && expected.height() < area.height());
        QCOMPARE(window.size(), expected);
        // Round the same centre, give or take the window frame the window system adds.
        QVERIFY2((window.geometry().center() - centre).manhattanLength() <= 6,
                 qPrintable(u"centre moved from %1,%2 to %3,%4"_s.arg(centre.x())
                                .arg(centre.y())
                                .arg(window.geometry().center().x())
                                .arg(window.geometry().center().y())));
    }

    void grownWindowStaysOnTheScreen() {
        QWidget window;
        window.setFont(SansFont(24));
        const QRect area = window.screen()->availableGeometry();
        // Growing 80% of the screen from 8 to 24 points would give far more than the screen holds,
        // so the size has to be limited.
        window.resize(area.size() * 0.8);
        GrowDesignSizeWithFont(&window, window.size(), SansFont(8));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY2(window.width() <= area.width() && window.height() <= area.height() &&
                     area.contains(window.geometry().center()),
                 qPrintable(u"%1 x %2"_s.arg(window.width()).arg(window.height())));
        // Without this check, a window that was never grown would pass as well.
        QVERIFY(window.width() > area.width() * 0.8);
    }

    void sizeKeptFromTheLastRunWins() {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect kept(area.topLeft() + QPoint(40, 30), QSize(320, 210));
        // The name must be the one given to the `TWindowPlacement` below, which finds the kept
        // geometry by it.
        TWindowPlacement::Write(u"GrownWindow"_s, {kept, false});
        QWidget window;
        window.setFont(SansFont(16));
        window.resize(300, 200);
        new TWindowPlacement(&window, u"GrownWindow"_s);
        GrowDesignSizeWithFont(&window, window.size(), SansFont(8));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.geometry(), kept);
    }

private:
    std::unique_ptr<RegistryFolder> FRegistry;
};

// `QTEST_MAIN` supplies a `main` with a `QApplication`. The moc output is included after it
// because the `Q_OBJECT` class is declared in this source file.
QTEST_MAIN(TestFitToText)
#include "tst_fittotext.moc"
