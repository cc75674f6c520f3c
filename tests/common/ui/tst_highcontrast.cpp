/*
 * Exercises the mapping of widget colours to a high-contrast palette without reading the real
 * system setting: hand-built palettes become ColorScheme values, which are checked alone, through
 * single colour lookups, and then applied to small unshown widget trees. A scheme is passed
 * explicitly to the mapping calls, but inherited widget colours come from the application palette,
 * so the tests that expect contrasting inherited colours install the matching palette first. That
 * palette is shared by the whole process, so the original is saved before the first test and put
 * back after each one. BlackModeWidget and the two-coloured glyph make visible which branches of a
 * tree were touched.
 */
#include "common/ui/WindowHelpers.h"

#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTest>

using namespace zevra;

namespace {

const QColor Black(0, 0, 0);
const QColor White(255, 255, 255);
const QColor Green(0, 255, 0);
const QColor Olive(128, 128, 0);
const QColor Yellow(255, 255, 0);
const QColor Tooltip(255, 255, 220);
const QColor Teal(0, 128, 128);

// The setColor calls without a colour group fill Active, Inactive and Disabled together. The one
// for disabled Text must therefore come after the general Text call, or it would be overwritten.
// Window takes the button colour, so a caller that passes a black base with another button colour
// gets a window that is not black.
QPalette palette(const QColor& base, const QColor& text, const QColor& button, const QColor& toolTipBase,
                 const QColor& toolTipText, const QColor& highlightedText, const QColor& grayText) {
    QPalette p;
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::Window, button);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Button, button);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, toolTipBase);
    p.setColor(QPalette::ToolTipText, toolTipText);
    p.setColor(QPalette::HighlightedText, highlightedText);
    p.setColor(QPalette::Disabled, QPalette::Text, grayText);
    return p;
}

// Grayed text is (109, 109, 109) here, a value that none of the other palettes uses, so a result
// of that colour can be traced to this palette.
QPalette normalPalette() {
    return palette(White, Black, QColor(240, 240, 240), Tooltip, Black, White, QColor(109, 109, 109));
}
// White text on black; yellow tool-tip text on pure blue; grayed text green.
QPalette blackPalette() {
    return palette(Black, White, Black, PureBlue, Yellow, Teal, Green);
}
// Grayed text equal to the window text: dark red becomes the highlight text colour.
QPalette blackPaletteGrayIsText() {
    return palette(Black, White, Black, PureBlue, Yellow, Teal, White);
}
// Black text on white, tool tips too; grayed text olive.
QPalette whitePalette() {
    return palette(White, Black, White, White, Black, White, Olive);
}

// A name that matches none of the three falls through to the normal scheme, so a misspelt name in
// a data row selects the normal scheme instead of failing by itself.
ColorScheme schemeNamed(const QString& name) {
    if (name == u"black")
        return ColorSchemeFromPalette(blackPalette());
    if (name == u"black, gray is text")
        return ColorSchemeFromPalette(blackPaletteGrayIsText());
    if (name == u"white")
        return ColorSchemeFromPalette(whitePalette());
    return ColorSchemeFromPalette(normalPalette());
}

// Stands in for a widget that handles black mode itself. It changes no colours and just logs the
// values it is given, so a test can tell "not called" (empty list) from "called twice" (two
// entries).
class BlackModeWidget : public QWidget, public IQXBlackColorModeCompatible {
public:
    using QWidget::QWidget;
    void SetBlackColorMode(bool value) override { Calls.append(value); }
    QList<bool> Calls;
};

// Columns 0 to 7 are black and columns 8 to 15 are red (200, 0, 0). The two halves show whether
// recolouring touches black pixels and leaves others alone.
QIcon blackGlyph() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.fillRect(0, 0, 8, 16, Qt::black);
    painter.fillRect(8, 0, 8, 16, QColor(200, 0, 0));
    // Painting has to be finished before the pixmap is handed to the icon, while the painter is
    // still in scope.
    painter.end();
    return QIcon(pixmap);
}

// Reads row 8 of the 16 by 16 icon. With blackGlyph, x = 2 falls in the black half and x = 12 in
// the red half.
QColor glyphPixel(const QAbstractButton* button, int x) {
    return button->icon().pixmap(QSize(16, 16)).toImage().pixelColor(x, 8);
}

// The Active group is named explicitly because these windows are never shown or activated; without
// it the answer would depend on the widget's current state. The palette read here includes colours
// inherited from the parent.
QColor colorOf(const QWidget* widget, QPalette::ColorRole role) {
    return widget->palette().color(QPalette::Active, role);
}

// A label with colours of its own, painted on its window background.
QLabel* colouredLabel(QWidget* parent, const QColor& background, const QColor& text) {
    // Starts from the palette the label has already resolved and changes two roles, in all three
    // colour groups. Calling setPalette marks the label as having colours of its own
    // (WA_SetPalette), which sets it apart from a label that merely inherits. The parent owns the
    // label.
    auto* label = new QLabel(QStringLiteral("label"), parent);
    QPalette p = label->palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, text);
    label->setPalette(p);
    label->setAutoFillBackground(true);
    return label;
}

} // namespace

class TestHighContrast : public QObject {
    Q_OBJECT

    QPalette FOriginal;

private Q_SLOTS:
    void initTestCase() { FOriginal = QApplication::palette(); }
    // Runs after each test function and each data row, also when a check failed, so a black
    // palette cannot leak into the next test.
    void cleanup() { QApplication::setPalette(FOriginal); }

    // The last column is the colour that replaces dark red: the grayed text colour, unless that
    // equals the window text. In "black, gray is text" both are white, so the highlighted text
    // colour, teal, is expected instead.
    void detectScheme_data() {
        QTest::addColumn<QPalette>("palette");
        QTest::addColumn<bool>("normal");
        QTest::addColumn<bool>("black");
        QTest::addColumn<bool>("white");
        QTest::addColumn<QColor>("darkRedBecomes");
        QTest::newRow("normal") << normalPalette() << true << false << false << QColor(109, 109, 109);
        // Differs from a normal palette in its white tool tips and olive grayed text, and the
        // scheme must then be neither normal, black nor white. The three flags are not
        // alternatives of which one has to be set.
        QTest::newRow("normal but white tool tips")
            << palette(White, Black, QColor(240, 240, 240), White, Black, White, Olive) << false << false
            << false << Olive;
        QTest::newRow("black") << blackPalette() << false << true << false << Green;
        QTest::newRow("black, gray is text") << blackPaletteGrayIsText() << false << true << false << Teal;
        QTest::newRow("white") << whitePalette() << false << false << true << Olive;
        // The base is black but the helper makes the window olive, like the buttons, so this does
        // not count as a black background.
        QTest::newRow("black window, gray buttons")
            << palette(Black, White, Olive, PureBlue, Yellow, Teal, Green) << false << false << false
            << Green;
    }
    void detectScheme() {
        QFETCH(QPalette, palette);
        QFETCH(bool, normal);
        QFETCH(bool, black);
        QFETCH(bool, white);
        QFETCH(QColor, darkRedBecomes);
        const ColorScheme scheme = ColorSchemeFromPalette(palette);
        QCOMPARE(scheme.Normal, normal);
        QCOMPARE(scheme.BlackBackground, black);
        QCOMPARE(scheme.WhiteBackground, white);
        QCOMPARE(scheme.DarkRedReplacement, darkRedBecomes);
    }

    // The first call fixes the result for the process. The test then installs a palette of the
    // opposite kind: if the first answer was normal, a fresh detection of the black palette would
    // give Normal == false and the comparison would fail. Equal addresses show that callers may
    // keep the reference.
    void systemColorsAreDetectedOnce() {
        const ColorScheme& first = DetectSystemColors();
        const bool wasNormal = first.Normal;
        QApplication::setPalette(first.Normal ? blackPalette() : normalPalette());
        QCOMPARE(DetectSystemColors().Normal, wasNormal);
        QCOMPARE(&DetectSystemColors(), &first);
    }

    void highContrastColor_data() {
        QTest::addColumn<QString>("scheme");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QColor>("shown");
        // In the normal scheme a colour maps to itself, even those that the contrast schemes
        // replace, such as cream and dark red.
        for (const QColor& c : {Black, White, Cream, DarkRed, PureBlue, QColor(109, 109, 109)})
            QTest::addRow("normal %s", qPrintable(c.name())) << QStringLiteral("normal") << c << c;

        const QString black = QStringLiteral("black");
        QTest::newRow("black: black is window text") << black << Black << White;
        QTest::newRow("black: white is window colour") << black << White << Black;
        // Cream gives pure blue, although pure blue as an input gives aqua two rows below. A
        // result must not be fed through the mapping again.
        QTest::newRow("black: cream is tool-tip background") << black << Cream << PureBlue;
        QTest::newRow("black: dark red is grayed text") << black << DarkRed << Green;
        QTest::newRow("black: blue is aqua") << black << PureBlue << Aqua;
        QTest::newRow("black: grayed text stays") << black << Green << Green;
        QTest::newRow("black: other colours stay") << black << Olive << Olive;
        QTest::newRow("black, gray is text: dark red is highlight text")
            << QStringLiteral("black, gray is text") << DarkRed << Teal;

        const QString white = QStringLiteral("white");
        QTest::newRow("white: black is window text") << white << Black << Black;
        QTest::newRow("white: white is window colour") << white << White << White;
        QTest::newRow("white: cream is tool-tip background") << white << Cream << White;
        // Olive is this palette's grayed text and is shown as middle gray, whereas the black
        // scheme keeps its grayed text colour, green.
        QTest::newRow("white: grayed text is middle gray") << white << Olive << MiddleGray;
        // Dark red stays although detectScheme expects a DarkRedReplacement of olive for this same
        // palette, so the replacement is not applied on a white background.
        QTest::newRow("white: dark red stays") << white << DarkRed << DarkRed;
        QTest::newRow("white: blue stays") << white << PureBlue << PureBlue;
    }
    void highContrastColor() {
        QFETCH(QString, scheme);
        QFETCH(QColor, color);
        QFETCH(QColor, shown);
        QCOMPARE(HighContrastColor(color, schemeNamed(scheme)), shown);
    }

    // Besides unchanged colours, the window must not have gained a palette of its own. Setting
    // even an identical palette would raise WA_SetPalette and change how later palette changes
    // reach it.
    void normalSchemeChangesNothing() {
        QWidget window;
        QLabel* label = colouredLabel(&window, White, Black);
        auto* compatible = new BlackModeWidget(&window);
        ApplyHighContrastColors(&window, false, ColorSchemeFromPalette(normalPalette()));
        QCOMPARE(colorOf(label, QPalette::Window), White);
        QCOMPARE(colorOf(label, QPalette::WindowText), Black);
        QVERIFY(compatible->Calls.isEmpty());
        QVERIFY(!window.testAttribute(Qt::WA_SetPalette));
    }

    void blackSchemeAdaptsColours() {
        // Must match the scheme below, because the label without own colours takes its white text
        // from the application palette and is expected to need no mapping.
        QApplication::setPalette(blackPalette());
        const ColorScheme scheme = ColorSchemeFromPalette(blackPalette());
        QWidget window;
        QLabel* whiteOnBlack = colouredLabel(&window, White, Black);
        // Text is mapped with regard to its background. Black alone would become white, but on
        // cream, which turns into the tool-tip background, it becomes the yellow tool-tip text.
        QLabel* onCream = colouredLabel(&window, Cream, Black);
        // Text equal to its background is hidden on purpose and has to stay so: both end as pure
        // blue, not yellow on blue.
        QLabel* hiddenOnCream = colouredLabel(&window, Cream, Cream);
        QLabel* blueOnDarkRed = colouredLabel(&window, DarkRed, PureBlue);
        auto* plain = new QLabel(QStringLiteral("system colours"), &window);
        // A panel with colours of its own and a child that inherits them: mapped once, not
        // again through the already mapped parent colour (cream becomes the tool-tip
        // background, pure blue, which a second pass would turn into aqua).
        QWidget* panel = colouredLabel(&window, Cream, Black);
        auto* inheriting = new QLabel(QStringLiteral("inherits"), panel);
        // Taken before the colours are applied, so that it holds the label's original disabled
        // text. That is black, since colouredLabel sets the role for all groups.
        const QColor disabledText = whiteOnBlack->palette().color(QPalette::Disabled, QPalette::WindowText);

        ApplyHighContrastColors(&window, false, scheme);

        QCOMPARE(colorOf(whiteOnBlack, QPalette::Window), Black);
        QCOMPARE(colorOf(whiteOnBlack, QPalette::WindowText), White);
        QCOMPARE(colorOf(onCream, QPalette::Window), PureBlue);
        QCOMPARE(colorOf(onCream, QPalette::WindowText), Yellow);
        QCOMPARE(colorOf(hiddenOnCream, QPalette::Window), PureBlue);
        QCOMPARE(colorOf(hiddenOnCream, QPalette::WindowText), PureBlue);
        QCOMPARE(colorOf(blueOnDarkRed, QPalette::Window), Green);
        QCOMPARE(colorOf(blueOnDarkRed, QPalette::WindowText), Aqua);
        // System colours are the scheme's already.
        QVERIFY(!plain->testAttribute(Qt::WA_SetPalette));
        QCOMPARE(colorOf(plain, QPalette::WindowText), White);
        QCOMPARE(colorOf(panel, QPalette::Window), PureBlue);
        QCOMPARE(colorOf(inheriting, QPalette::Window), PureBlue);
        QCOMPARE(colorOf(inheriting, QPalette::WindowText), Yellow);
        // The disabled look is left to the scheme.
        QCOMPARE(whiteOnBlack->palette().color(QPalette::Disabled, QPalette::WindowText), disabledText);
    }

    // A compatible widget is told once and then answers for everything below it. The inner widget
    // gets no call and the button inside it keeps its black glyph, while the sibling, which is
    // outside that subtree, gets its own call.
    void blackModeOncePerSubtree() {
        QApplication::setPalette(blackPalette());
        const ColorScheme scheme = ColorSchemeFromPalette(blackPalette());
        QWidget window;
        auto* outer = new BlackModeWidget(&window);
        auto* inner = new BlackModeWidget(outer);
        auto* exemptButton = new QPushButton(QStringLiteral("in list"), inner);
        exemptButton->setIcon(blackGlyph());
        auto* sibling = new BlackModeWidget(&window);
        auto* button = new QPushButton(QStringLiteral("OK"), &window);
        button->setIcon(blackGlyph());

        ApplyHighContrastColors(&window, false, scheme);

        QCOMPARE(outer->Calls, QList<bool>{true});
        QVERIFY(inner->Calls.isEmpty());
        QCOMPARE(sibling->Calls, QList<bool>{true});
        // Black glyph pixels take the window text colour; other pixels stay.
        QCOMPARE(glyphPixel(button, 2), White);
        QCOMPARE(glyphPixel(button, 12), QColor(200, 0, 0));
        QCOMPARE(glyphPixel(exemptButton, 2), Black);
    }

    void whiteSchemeHasNoBlackMode() {
        QApplication::setPalette(whitePalette());
        QWidget window;
        auto* compatible = new BlackModeWidget(&window);
        auto* button = new QPushButton(QStringLiteral("OK"), &window);
        button->setIcon(blackGlyph());
        // Olive by itself maps to middle gray in the white scheme, so the black expected below
        // proves that the background decides first.
        QLabel* grayed = colouredLabel(&window, Cream, Olive);
        ApplyHighContrastColors(&window, false, ColorSchemeFromPalette(whitePalette()));
        QVERIFY(compatible->Calls.isEmpty());
        QCOMPARE(glyphPixel(button, 2), Black);
        // On the tool-tip background the text takes the tool-tip text colour.
        QCOMPARE(colorOf(grayed, QPalette::Window), White);
        QCOMPARE(colorOf(grayed, QPalette::WindowText), Black);
    }
};

// Supplies main with a QApplication, which the widgets and the palette calls need.
QTEST_MAIN(TestHighContrast)
#include "tst_highcontrast.moc"
