/*
 * Checks how dialogs designed for one font are resized and laid out again for another. The first
 * tests feed fixed numbers to the building blocks: keeping a rectangle on the work area, the width
 * and height rules, and the placing of a child by its anchors. The later ones run
 * `ScaleFormToFont` on real dialogs and compare the result with a `FontScale` computed separately
 * from the same two fonts. The target font comes from the main window registered before each test,
 * unless a style sheet imposes another.
 */
#include "common/ui/WindowHelpers.h"
#include "platform/Exceptions.h"

#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include <limits>

using namespace zevra;

namespace {
// Both ends of a scale use the same family, so expected sizes depend on the point size only.
QFont sansFont(int points) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(points);
    return font;
}
} // namespace

class TestFontScaling : public QObject {
    Q_OBJECT

    QMainWindow FMainWindow;

private Q_SLOTS:
    // At 16 points against the dialogs' 8, scaling roughly doubles everything. The registration is
    // global, so `cleanup` clears it after each test, and no later test relies on what an earlier
    // one set.
    void init() {
        FMainWindow.setFont(sansFont(16));
        SetMainWindow(&FMainWindow);
    }
    void cleanup() { SetMainWindow(nullptr); }

    void keepRectOnWorkArea_data() {
        QTest::addColumn<QRect>("rect");
        QTest::addColumn<QRect>("area");
        QTest::addColumn<QRect>("kept");
        const QRect area(0, 0, 1000, 800);
        // A work area need not start at 0,0, for example beside a panel or on a second screen, so
        // the limits must be counted from its own corner.
        const QRect offset(100, 50, 1000, 800);
        QTest::newRow("inside") << QRect(10, 20, 300, 200) << area << QRect(10, 20, 300, 200);
        // The bottom edge would be at 700 + 200 = 900, 100 past the area, so the rectangle moves
        // up to 600 and keeps its size.
        QTest::newRow("below") << QRect(10, 700, 300, 200) << area << QRect(10, 600, 300, 200);
        QTest::newRow("above") << QRect(10, -30, 300, 200) << area << QRect(10, 0, 300, 200);
        // Moving alone cannot fit a height of 900 into 800, so the height is cut to 800 and the
        // top goes to 0.
        QTest::newRow("taller than the area") << QRect(10, 100, 300, 900) << area << QRect(10, 0, 300, 800);
        QTest::newRow("right of it") << QRect(900, 20, 300, 200) << area << QRect(700, 20, 300, 200);
        QTest::newRow("left of it") << QRect(-50, 20, 300, 200) << area << QRect(0, 20, 300, 200);
        QTest::newRow("wider than the area") << QRect(-50, 20, 1200, 200) << area << QRect(0, 20, 1000, 200);
        QTest::newRow("below and right") << QRect(950, 750, 300, 200) << area << QRect(700, 600, 300, 200);
        // The area ends at 50 + 800 = 850, so the top becomes 850 - 200 = 650, and the left edge
        // moves in to 100.
        QTest::newRow("offset area, below and left")
            << QRect(0, 800, 300, 200) << offset << QRect(100, 650, 300, 200);
        QTest::newRow("offset area, larger both ways")
            << QRect(0, 0, 1500, 1000) << offset << QRect(100, 50, 1000, 800);
    }
    void keepRectOnWorkArea() {
        QFETCH(QRect, rect);
        QFETCH(QRect, area);
        QFETCH(QRect, kept);
        // The rectangle is changed in place, so `rect` holds the result afterwards.
        KeepRectOnWorkArea(rect, area);
        QCOMPARE(rect, kept);
    }

    // The rule is value * to / from, plus a half, cut to a whole number: 10 * 6.4 / 5 = 12.8 gives
    // 13, and 5 * 3 / 2 = 7.5 gives 8.
    void widthRule_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<double>("to");
        QTest::addColumn<double>("from");
        QTest::addColumn<int>("scaled");
        QTest::newRow("double") << 100 << 10.0 << 5.0 << 200;
        QTest::newRow("fraction rounds to nearest") << 10 << 6.4 << 5.0 << 13;
        QTest::newRow("half rounds up") << 5 << 3.0 << 2.0 << 8;
        QTest::newRow("just under half") << 7 << 1.0 << 3.0 << 2;
        QTest::newRow("small to zero") << 1 << 1.0 << 3.0 << 0;
        QTest::newRow("shrink") << 300 << 5.25 << 7.0 << 225;
        // -3 plus a half is -2.5, and cutting that toward zero gives -2, so even a scale of 1
        // changes a negative value.
        QTest::newRow("negative truncates toward zero") << -3 << 1.0 << 1.0 << -2;
        // A zero `from` cannot be divided by; the value comes back unscaled.
        QTest::newRow("zero from leaves it") << 42 << 7.0 << 0.0 << 42;
    }
    void widthRule() {
        QFETCH(int, value);
        QFETCH(double, to);
        QFETCH(double, from);
        QFETCH(int, scaled);
        QCOMPARE(ScaleByWidthRule(value, to, from), scaled);
    }

    // The same idea in whole font heights: 100 * 16 / 11 = 145.45 gives 145, and 21 * 8 / 16 =
    // 10.5 gives 11.
    void heightRule_data() {
        QTest::addColumn<int>("value");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("scaled");
        QTest::newRow("grow") << 100 << 16 << 11 << 145;
        // Font heights may carry a minus sign, which is dropped on either side before the
        // division, so 11 against -11 is a scale of 1.
        QTest::newRow("negative heights count by size") << 100 << -16 << -11 << 145;
        QTest::newRow("mixed signs") << 10 << 11 << -11 << 10;
        QTest::newRow("half rounds up") << 3 << 3 << 2 << 5;
        QTest::newRow("shrink") << 21 << 8 << 16 << 11;
        QTest::newRow("zero from leaves it") << 21 << 8 << 0 << 21;
    }
    void heightRule() {
        QFETCH(int, value);
        QFETCH(int, to);
        QFETCH(int, from);
        QFETCH(int, scaled);
        QCOMPARE(ScaleByHeightRule(value, to, from), scaled);
    }

    void rulesRaiseOnOverflow() {
        QVERIFY_THROWS_EXCEPTION(ERangeError, ScaleByWidthRule(std::numeric_limits<int>::max(), 2.0, 1.0));
        QVERIFY_THROWS_EXCEPTION(ERangeError, ScaleByHeightRule(std::numeric_limits<int>::min(), 3, 1));
        // Half the largest int, rounded down and doubled, is one below the limit, so a result that
        // still fits must not raise.
        QCOMPARE(ScaleByWidthRule(std::numeric_limits<int>::max() / 2, 2.0, 1.0),
                 std::numeric_limits<int>::max() / 2 * 2);
    }

    void childRect_data() {
        QTest::addColumn<QRect>("child");
        QTest::addColumn<unsigned>("anchors");
        QTest::addColumn<QRect>("scaled");
        // Twice as wide, one and a half times as high; container 200x100 became 400x150.
        QTest::newRow("left top") << QRect(10, 20, 30, 40) << DefaultAnchors << QRect(20, 30, 60, 60);
        // The left edge is 200 - 150 = 50 from the right side, which scales to 100, so the child
        // starts at 400 - 100 = 300.
        QTest::newRow("right top: keeps the scaled right margin")
            << QRect(150, 20, 30, 40) << unsigned(AnchorRight | AnchorTop) << QRect(300, 30, 60, 60);
        // Held on both sides, the child gets what the container leaves: 200 - 100 = 100 is not
        // covered by it, that scales to 200, and 400 - 200 = 200 is the new width.
        QTest::newRow("left and right: stretches")
            << QRect(10, 20, 100, 40) << unsigned(AnchorLeft | AnchorRight | AnchorTop)
            << QRect(20, 30, 200, 60);
        QTest::newRow("left bottom") << QRect(10, 60, 30, 20) << unsigned(AnchorLeft | AnchorBottom)
                                     << QRect(20, 90, 60, 30);
        QTest::newRow("top and bottom")
            << QRect(10, 10, 30, 80) << unsigned(AnchorLeft | AnchorTop | AnchorBottom)
            << QRect(20, 15, 60, 120);
        // With neither side anchored, the far edges count: 200 - 50 = 150 scales to 300 and gives
        // x = 100, and 100 - 30 = 70 scales to 105 and gives y = 45.
        QTest::newRow("no anchors: measured from the far edges")
            << QRect(50, 30, 20, 10) << 0u << QRect(100, 45, 40, 15);
    }
    void childRect() {
        QFETCH(QRect, child);
        QFETCH(unsigned, anchors);
        QFETCH(QRect, scaled);
        // Average widths go from 5 to 10 and heights from 10 to 15, which makes the factors 2 and
        // 1.5 that the rows are worked out with.
        const FontScale scale{5.0, 10.0, 10, 15};
        QCOMPARE(ScaleChildRect(child, anchors, scale, QSize(200, 100), QSize(400, 150)), scaled);
    }

    void anchorsProperty() {
        QWidget widget;
        QCOMPARE(AnchorsOf(&widget), DefaultAnchors);
        SetAnchors(&widget, AnchorRight | AnchorBottom);
        QCOMPARE(AnchorsOf(&widget), unsigned(AnchorRight | AnchorBottom));
        QCOMPARE(widget.property("anchors").toUInt(), unsigned(AnchorRight | AnchorBottom));
        // The anchors live in a dynamic property that anyone can set, so a value that does not
        // convert to a number falls back to the default.
        widget.setProperty("anchors", QStringLiteral("not a number"));
        QCOMPARE(AnchorsOf(&widget), DefaultAnchors);
    }

    void scaleFormToFont() {
        QDialog dialog;
        dialog.setFont(sansFont(8));
        dialog.resize(300, 200);
        auto* label = new QLabel(QStringLiteral("Date"), &dialog);
        label->setGeometry(10, 10, 80, 20);
        auto* edit = new QLineEdit(&dialog);
        edit->setGeometry(10, 40, 280, 22);
        SetAnchors(edit, AnchorLeft | AnchorRight | AnchorTop);
        auto* ok = new QPushButton(QStringLiteral("OK"), &dialog);
        ok->setGeometry(200, 160, 80, 25);
        SetAnchors(ok, AnchorRight | AnchorBottom);
        auto* group = new QGroupBox(QStringLiteral("Time"), &dialog);
        group->setGeometry(10, 70, 150, 80);
        auto* check = new QCheckBox(QStringLiteral("Now"), group);
        check->setGeometry(10, 20, 100, 20);
        auto* ownSameSize = new QLabel(QStringLiteral("bold"), group);
        ownSameSize->setGeometry(10, 45, 60, 20);
        // This label has a font set explicitly, but at the dialog's own size, so it is expected to
        // grow along with the dialog.
        ownSameSize->setFont(sansFont(8));
        auto* ownOtherSize = new QLabel(QStringLiteral("small"), group);
        ownOtherSize->setGeometry(80, 45, 60, 20);
        // A size other than the dialog's counts as deliberate and has to survive the scaling.
        ownOtherSize->setFont(sansFont(10));
        auto* list = new QListWidget(&dialog);
        list->setGeometry(170, 70, 120, 80);
        // Row heights are kept in this property and not in the geometry, so they need the height
        // rule applied separately.
        list->setProperty("ItemHeight", 13);

        const FontScale scale = FontScale::Between(sansFont(8), sansFont(16));
        // The fonts differ enough that every rule moves something.
        QVERIFY(scale.ToAverageWidth > 1.5 * scale.FromAverageWidth);
        QVERIFY(scale.ToHeight > 1.5 * scale.FromHeight);
        const QSize size(scale.Width(300), scale.Height(200));
        // On a smaller screen the dialog would be cut to the work area and the exact sizes below
        // would not hold.
        QVERIFY(dialog.screen()->availableGeometry().contains(QRect(QPoint(0, 0), size)));

        ScaleFormToFont(&dialog);

        QCOMPARE(dialog.size(), size);
        QCOMPARE(label->geometry(),
                 QRect(scale.Width(10), scale.Height(10), scale.Width(80), scale.Height(20)));
        // Stretched between both sides: the right margin follows the rule.
        QCOMPARE(edit->geometry(), QRect(scale.Width(10), scale.Height(40),
                                         size.width() - scale.Width(300 - 280), scale.Height(22)));
        // Right and bottom anchored: placed from the right and bottom edges.
        QCOMPARE(ok->geometry(),
                 QRect(size.width() - scale.Width(300 - 200), size.height() - scale.Height(200 - 160),
                       scale.Width(80), scale.Height(25)));
        // `QRect::right()` is x + width - 1, hence the extra 1. The margin is the difference of
        // two rounded values, so it may differ by a pixel from `scale.Width(20)`.
        QCOMPARE(size.width() - ok->geometry().right() - 1, scale.Width(100) - scale.Width(80));
        QCOMPARE(group->geometry(),
                 QRect(scale.Width(10), scale.Height(70), scale.Width(150), scale.Height(80)));
        QCOMPARE(check->geometry(),
                 QRect(scale.Width(10), scale.Height(20), scale.Width(100), scale.Height(20)));
        QCOMPARE(list->property("ItemHeight").toInt(), scale.Height(13));

        // Fonts: the dialog takes the target size in its own face; children follow it unless
        // they have a font of their own of another size.
        QCOMPARE(dialog.font().pointSize(), 16);
        QCOMPARE(dialog.font().family(), QStringLiteral("DejaVu Sans"));
        QCOMPARE(label->font().pointSize(), 16);
        QCOMPARE(check->font().pointSize(), 16);
        QCOMPARE(ownSameSize->font().pointSize(), 16);
        QCOMPARE(ownOtherSize->font().pointSize(), 10);
    }

    // A style sheet's font wins over the program's: the dialog is laid out for the font it
    // is shown in.
    void scaleFormToFontFollowsAStyleSheet() {
        // The main window still has 16 points, but the sheet forces 12 on the dialog and its
        // children, so the expected scale is 8 to 12.
        qApp->setStyleSheet(QStringLiteral("QDialog, QDialog * { font-size: 12pt; }"));
        QDialog dialog;
        dialog.setFont(sansFont(8));
        dialog.resize(300, 200);
        auto* label = new QLabel(QStringLiteral("Midnight"), &dialog);
        label->setGeometry(10, 10, 80, 20);
        auto* bold = new QLabel(QStringLiteral("Date"), &dialog);
        QFont boldFont = sansFont(8);
        boldFont.setBold(true);
        bold->setFont(boldFont);
        bold->setGeometry(100, 10, 80, 20);
        const FontScale scale = FontScale::Between(sansFont(8), sansFont(12));

        ScaleFormToFont(&dialog);
        // The sheet is taken off before the comparisons, because a failing one returns at once and
        // would leave it set for the following tests.
        qApp->setStyleSheet(QString());

        QCOMPARE(dialog.size(), QSize(scale.Width(300), scale.Height(200)));
        QCOMPARE(label->geometry(),
                 QRect(scale.Width(10), scale.Height(10), scale.Width(80), scale.Height(20)));
        QCOMPARE(bold->geometry(),
                 QRect(scale.Width(100), scale.Height(10), scale.Width(80), scale.Height(20)));
    }

    void scaledDialogStaysOnTheWorkArea() {
        QDialog dialog;
        dialog.setFont(sansFont(8));
        const QRect area = dialog.screen()->availableGeometry();
        // The dialog already hangs over the bottom right corner and grows further, so it has to be
        // moved as well as scaled.
        dialog.setGeometry(area.right() - 150, area.bottom() - 100, 300, 200);
        ScaleFormToFont(&dialog);
        QVERIFY2(area.contains(dialog.frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                       .arg(dialog.frameGeometry().x())
                                                                       .arg(dialog.frameGeometry().y())
                                                                       .arg(dialog.width())
                                                                       .arg(dialog.height())));
    }

    void resizeHandlerIsHeldBackAndCalledOnce() {
        QDialog dialog;
        dialog.setFont(sansFont(8));
        dialog.resize(300, 200);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QList<QSize> seen;
        SetResizeHandler(&dialog, [&] { seen.append(dialog.size()); });
        QVERIFY(HasResizeHandler(&dialog));

        // A visible dialog gets its resize events at once, so a handler not held back would
        // run while the children are still half scaled.
        ScaleFormToFont(&dialog);
        // Exactly one entry, holding the final size, shows both that the handler was held back
        // during the scaling and that it ran once afterwards.
        QCOMPARE(seen, QList<QSize>{dialog.size()});
        QVERIFY(dialog.width() > 300);

        seen.clear();
        // An ordinary resize must reach the handler again, so the hold may not outlast the
        // scaling.
        dialog.resize(dialog.width() + 10, dialog.height());
        QCOMPARE(seen, QList<QSize>{dialog.size()});

        // An empty function removes the handler.
        SetResizeHandler(&dialog, {});
        QVERIFY(!HasResizeHandler(&dialog));
    }

    void resizeHandlerIsCalledAfterAnError() {
        QDialog dialog;
        dialog.setFont(sansFont(8));
        dialog.resize(300, 200);
        auto* far = new QLabel(&dialog);
        // Roughly doubling an x this close to the largest int overflows, so the scaling raises
        // while it is placing the children.
        far->setGeometry(std::numeric_limits<int>::max() - 1000, 0, 10, 10);
        int calls = 0;
        SetResizeHandler(&dialog, [&] { ++calls; });
        QVERIFY_THROWS_EXCEPTION(ERangeError, ScaleFormToFont(&dialog));
        // The handler is still called once when the scaling ends in an exception, so the hold is
        // released on that path too.
        QCOMPARE(calls, 1);
    }

    void columnWidthsFollowTheWidthRule() {
        QDialog dialog;
        dialog.setFont(sansFont(8));
        dialog.resize(300, 200);
        auto* plain = new QTreeWidget(&dialog);
        plain->setColumnCount(3);
        // A stretched last section takes its width from the view, which would hide whether column
        // 2 was scaled.
        plain->header()->setStretchLastSection(false);
        plain->setGeometry(0, 0, 290, 90);
        auto* handled = new QTreeWidget(&dialog);
        handled->setColumnCount(3);
        handled->header()->setStretchLastSection(false);
        handled->setGeometry(0, 100, 290, 90);
        // The handler does nothing; its presence alone tells the scaling to leave this view's
        // columns as they are.
        SetResizeHandler(handled, [] {});
        for (QTreeWidget* tree : {plain, handled}) {
            tree->setColumnWidth(0, 50);
            tree->setColumnWidth(1, 60);
            tree->setColumnWidth(2, 70);
        }

        ScaleFormToFont(&dialog);

        const FontScale scale = FontScale::Between(sansFont(8), sansFont(16));
        QCOMPARE(plain->columnWidth(0), scale.Width(50));
        QCOMPARE(plain->columnWidth(1), scale.Width(60));
        QCOMPARE(plain->columnWidth(2), scale.Width(70));
        // A view with its own resize handler sizes its columns itself.
        QCOMPARE(handled->columnWidth(0), 50);
        QCOMPARE(handled->columnWidth(2), 70);
    }

    void textMeasures() {
        const QFont font = sansFont(12);
        QVERIFY(TextWidthInFont(font, QStringLiteral("WWWW")) >
                TextWidthInFont(font, QStringLiteral("iiii")));
        QCOMPARE(TextWidthInFont(font, QString()), 0);
        QCOMPARE(TextHeightInFont(font, QStringLiteral("Ag")), QFontMetrics(font).height());
        QFont huge = sansFont(12);
        huge.setPixelSize(400);
        // Text heights are capped at 255, which a 400 pixel font is sure to exceed.
        QCOMPARE(TextHeightInFont(huge, QStringLiteral("Ag")), 255);
        // The average is taken over the 52 upper and lower case letters and divided as a double,
        // so it keeps the fraction that the width rule works with.
        QCOMPARE(AverageCharWidth(font), QFontMetrics(font).horizontalAdvance(QStringLiteral(
                                             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                                             52.0);
        QFont pixels = font;
        pixels.setPixelSize(21);
        QCOMPARE(FontPixelHeight(pixels), 21);
    }
};

QTEST_MAIN(TestFontScaling)
#include "tst_fontscaling.moc"
