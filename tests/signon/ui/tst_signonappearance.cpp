// The sign-on appearance settings: the value record, the registry values under
// Software\Zevra\Signon (current user) as the windows read them and the properties dialog
// writes them, the properties dialog and its inner dialogs driven as a person would, and the
// large-font rule.

#include "SignonModalDriver.h"
#include "fixtures/RegistryFolder.h"

#include "broker/TCallport.h"
#include "common/Registry.h"
#include "common/ui/WidgetUserInterface.h"
#include "platform/SettingsStore.h"
#include "signon/SignonExchange.h"
#include "signon/ui/SignonAppearance.h"
#include "signon/ui/SignonFormBase.h"
#include "signon/ui/TSignonFontDialog.h"
#include "signon/ui/TfrmSignon.h"
#include "signon/ui/TfrmSignonConfig.h"
#include "signon/ui/TfrmSignonDialog.h"
#include "signon/ui/TfrmSignonMsg.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QFontDialog>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>

#include <memory>
#include <optional>

using namespace zevra;
using namespace zevra::testing;
using namespace Qt::StringLiterals;

namespace {

// Both helpers below use this path to reach the registry directly, not through the windows' own
// readers and writers, so a test can plant a text before a window is built and check the raw
// result afterwards.
const QString Key = u"Software\\Zevra\\Signon"_s;

// Gives nothing both when the key itself cannot be opened and when the key has no value of that
// name. A value that exists but is empty comes back as an optional holding an empty text, and
// several tests depend on that difference.
std::optional<QString> Stored(const QString& name) {
    const auto key = SettingsKey::OpenForRead(RegistryRoot::CurrentUser, Key);
    return key ? key->ReadText(name) : std::nullopt;
}

// Call this before the Window is built: its constructor reads the settings, so a text stored later
// would not be in the values the test looks at.
void Store(const QString& name, const QString& text) {
    WriteRegistryText(RegistryRoot::CurrentUser, Key, name, text);
}

// "absent", or the stored text in quotes.
QString StoredText(const QString& name) {
    // The quotes keep an empty value apart from a missing one: a value created empty gives ""
    // while a removed value gives absent.
    const std::optional<QString> text = Stored(name);
    return text ? u'"' + *text + u'"' : u"absent"_s;
}

// defaultsThenYes walks this list to check that a reset removes the values. A setting left out of
// the list would have its removal go unchecked.
const QStringList AllValues = {u"SignonPos"_s,    u"SignonSiz"_s,     u"IntroBackClr"_s,
                               u"IntroTextClr"_s, u"IntroTextFont"_s, u"IntroTextStyle"_s};

// Both the data rows and the test bodies call this, so the family picked in the font dialog and
// the family expected in the registry agree on a machine without DejaVu Sans. With no font family
// installed, value(0) gives an empty text instead of failing on the index.
QString FontFamilyForTests() {
    const QString dejaVu = u"DejaVu Sans"_s;
    return QFontDatabase::hasFamily(dejaVu) ? dejaVu : QFontDatabase::families().value(0);
}

// A sign-on window over an exchange on a broker that is not connected: what the appearance
// settings need from it is its look and geometry.
struct Window {
    // The members are built in the order they are declared: the exchange needs the broker and the
    // form needs the exchange. They are destroyed in reverse, so the form goes first, while the
    // exchange it was given still exists. Keep the declaration order.
    Window() : exchange(broker), form(std::make_unique<TfrmSignon>(exchange)) {}
    // Shows the window first and then sets its geometry, waiting until each change is reported
    // back, because a window system may apply them late. Properties opened too early would save
    // the old numbers. The default place is x 60, y 50, which the registry text holds top first,
    // as in 1^50^60.
    void Show(QPoint at = {60, 50}, QSize size = {600, 420}) {
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->resize(size);
        form->move(at);
        QTRY_COMPARE(form->pos(), at);
        QTRY_COMPARE(form->size(), size);
    }
    TCallport broker;
    SignonExchange exchange;
    std::unique_ptr<TfrmSignon> form;
};

// One value per choice that RunPropertiesWith can make in the properties dialog. A new value needs
// its own case in that switch, which has no default branch: without one the dialog would just be
// closed with OK, nothing changed.
enum class Edit {
    PositionCurrent,
    PositionRemember,
    SizeCurrent,
    SizeRemember,
    BackColorStandard,
    BackColorChosen,
    TextColor,
    Font,
    FontDefault,
};

} // namespace

// Qt Test carries the values of a data row through Qt's meta-type system, so the enum has to be
// known there for addColumn and QFETCH. The macro must stand at global scope, hence after the
// unnamed namespace has closed.
Q_DECLARE_METATYPE(Edit)

class TestSignonAppearance : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test finds the tests through these private slots. A slot ending in _data fills the rows
    // for the slot of the same name, which then runs once per row, with init before and cleanup
    // after each run.
    void init();
    void cleanup();

    void styleLetters_data();
    void styleLetters();
    void lettersToStyles_data();
    void lettersToStyles();
    void colorNumbers();
    void valueSetters();
    void setEqualCopiesEverything();

    void readRegistrySettings_data();
    void readRegistrySettings();
    void windowOpensAsStored_data();
    void windowOpensAsStored();

    void largeFontSize_data();
    void largeFontSize();
    void largeFontCondition_data();
    void largeFontCondition();
    void largeSchemeOpensMaximised();
    void ordinarySchemeOpensNormal();

    void configDialogLayout();
    void questionDialog();
    void dialogShowsStoredModes();
    void propertiesWrite_data();
    void propertiesWrite();
    void centerAndNormalRemoveValues();
    void textColorBackToDefaultRemoves();
    void cancelChangesNothing();
    void defaultsThenNo();
    void defaultsThenYes();
    void cancelledColorDialogKeepsChoice();
    void propertiesTwice();
    void notesWindowKeepsItsOwnGeometry();

private:
    // Runs the properties dialog of `form` with `edit` applied, then OK.
    void RunPropertiesWith(TSignonFormBase* form, Edit edit);

    // Replaced for each test and each data row, so a value stored by one run cannot decide what
    // the next one reads.
    std::unique_ptr<RegistryFolder> FRegistry;
    // Lives as long as the test object. It is installed by address, so init and cleanup put it in
    // and take it out around each run.
    WidgetUserInterface FUi;
};

// The registry folder comes first because windows read their settings while being built. Queued
// answers and recorded boxes are reached through static functions and would otherwise carry over
// from the test before.
void TestSignonAppearance::init() {
    FRegistry = std::make_unique<RegistryFolder>();
    QVERIFY(FRegistry->IsValid());
    InstallUserInterface(&FUi);
    WidgetUserInterface::ClearAnswers();
    WidgetUserInterface::ClearAskedBoxes();
}

// Runs after the test function has returned, so a Window local to the test is already destroyed
// and anything it wrote on its way out met the registry folder of its own test.
void TestSignonAppearance::cleanup() {
    InstallUserInterface(nullptr);
    WidgetUserInterface::ClearAnswers();
    // Assigning a new folder in init builds it before the old one is destroyed. Resetting here
    // means two folders never exist at the same time.
    FRegistry.reset();
}

// --- the value record ---------------------------------------------------------------------

void TestSignonAppearance::styleLetters_data() {
    // The rows are checked in both directions, so the letters stand in the fixed order B, I, U, S
    // whatever order the flags were combined in. The null text of the first row matches an empty
    // result, since QString compares the two as equal.
    QTest::addColumn<unsigned>("styles");
    QTest::addColumn<QString>("letters");
    QTest::newRow("none") << 0u << QString();
    QTest::newRow("bold") << unsigned(fsBold) << u"B"_s;
    QTest::newRow("bold underline") << unsigned(fsBold | fsUnderline) << u"BU"_s;
    QTest::newRow("bold italic") << unsigned(fsItalic | fsBold) << u"BI"_s;
    QTest::newRow("all, in order") << unsigned(fsStrikeOut | fsUnderline | fsItalic | fsBold) << u"BIUS"_s;
    QTest::newRow("strike-out") << unsigned(fsStrikeOut) << u"S"_s;
}

void TestSignonAppearance::styleLetters() {
    QFETCH(unsigned, styles);
    QFETCH(QString, letters);
    QCOMPARE(FontStyleLetters(styles), letters);
    QCOMPARE(FontStylesFromLetters(letters), styles);
    // Starts from a font with no style set, so what FontStylesOf reads back can come only from
    // ApplyFontStyles.
    QFont font(u"Courier New"_s, 8);
    ApplyFontStyles(font, styles);
    QCOMPARE(FontStylesOf(font), styles);
}

// These texts are checked in one direction only, because they would not survive a round trip: UB
// gives bold and underline, and those two flags are written back as BU.
void TestSignonAppearance::lettersToStyles_data() {
    QTest::addColumn<QString>("letters");
    QTest::addColumn<unsigned>("styles");
    QTest::newRow("any order") << u"UB"_s << unsigned(fsBold | fsUnderline);
    QTest::newRow("anywhere in the text") << u"xSyI"_s << unsigned(fsItalic | fsStrikeOut);
    QTest::newRow("lower case is no style") << u"bius"_s << 0u;
    // The same letter three times must set the bold flag once. Adding the flags up instead of
    // combining them as bits would give another number here.
    QTest::newRow("repeated") << u"BBB"_s << unsigned(fsBold);
}

void TestSignonAppearance::lettersToStyles() {
    QFETCH(QString, letters);
    QFETCH(unsigned, styles);
    QCOMPARE(FontStylesFromLetters(letters), styles);
}

void TestSignonAppearance::colorNumbers() {
    // The two colours are set in a local palette, so the first checks pass only if a system colour
    // is looked up in the palette handed over and not in the application's own.
    QPalette palette;
    palette.setColor(QPalette::Base, QColor(1, 2, 3));
    palette.setColor(QPalette::Text, QColor(4, 5, 6));
    QCOMPARE(ColorFromTColor(tcolor::clWindow, palette), QColor(1, 2, 3));
    QCOMPARE(ColorFromTColor(tcolor::clWindowText, palette), QColor(4, 5, 6));
    // Plain colours are 0x00BBGGRR.
    QCOMPARE(ColorFromTColor(255, palette), QColor(255, 0, 0));
    // Worked through: the low byte 0x12 is red, the middle byte 0x34 is green and the high byte
    // 0x56 is blue. In decimal the number is 5649426, the text that propertiesWrite expects in the
    // registry for this colour.
    QCOMPARE(ColorFromTColor(0x563412, palette), QColor(0x12, 0x34, 0x56));
    QCOMPARE(TColorFromColor(QColor(0x12, 0x34, 0x56)), 0x563412);
    QCOMPARE(TColorFromColor(QColor(Qt::blue)), 0xFF0000);
    // Neither plain nor a known system colour.
    QVERIFY(!ColorFromTColor(0x12000000, palette).isValid());
    // The literal is too large for a signed int, so it is written unsigned and cast, which makes
    // it negative. A refused number gives an invalid QColor rather than some stand-by colour, and
    // callers can test for that.
    QVERIFY(!ColorFromTColor(static_cast<int>(0xFF0000EEu), palette).isValid());
    // A widget colour that is the palette's own is the system colour.
    QCOMPARE(TColorOfRole(QColor(1, 2, 3), palette, QPalette::Base), tcolor::clWindow);
    QCOMPARE(TColorOfRole(QColor(4, 5, 6), palette, QPalette::Text), tcolor::clWindowText);
    // The same colour as in the check above, asked for another role: it is the palette's Text but
    // not its Base, so it comes out as the plain number, with red 4 in the low byte and blue 6 in
    // the high one.
    QCOMPARE(TColorOfRole(QColor(4, 5, 6), palette, QPalette::Base), 0x060504);
}

// Runs one record through a chain of setters, so each check also relies on what the earlier calls
// left in it. Moving a step changes what the later ones prove.
void TestSignonAppearance::valueSetters() {
    TSignonValues v;
    v.SetWidth(617);
    v.SetHeight(437);
    v.SetSize(u"1^640^480"_s);
    QCOMPARE(v.Size(), u"1^640^480"_s);
    QCOMPARE(v.Width(), 640);
    QCOMPARE(v.Height(), 480);
    v.SetSize(u"0"_s); // "0" touches no number
    QCOMPARE(v.Width(), 640);
    // The pieces are taken one by one: abc leaves the width at 640 while 500 still replaces the
    // height of 480.
    v.SetSize(u"1^abc^500"_s); // a piece that is no number leaves its field
    QCOMPARE(v.Width(), 640);
    QCOMPARE(v.Height(), 500);

    // The text is mode, top, left. The vertical number comes first, the opposite of Qt's x and y,
    // so 2^120^340 means y 120 and x 340.
    v.SetPosition(u"2^120^340"_s);
    QCOMPARE(v.Top(), 120);
    QCOMPARE(v.Left(), 340);

    // QFont reports the family that was asked for, not the one the system puts in its place, so
    // this works on a machine without Arial.
    v.SetIntroFont(u"Arial^12"_s);
    QCOMPARE(v.Font().family(), u"Arial"_s);
    QCOMPARE(v.Font().pointSize(), 12);
    v.SetIntroFont(u"Arial^big"_s); // the name follows, the size stays
    QCOMPARE(v.Font().pointSize(), 12);
    v.SetIntroFontStyles(u"BI"_s);
    QVERIFY(v.Font().bold());
    QVERIFY(v.Font().italic());
    QVERIFY(!v.Font().underline());
    // The letters replace the styles and do not add to them: an empty text takes away the bold and
    // italic set just before.
    v.SetIntroFontStyles(QString());
    QVERIFY(!v.Font().bold());
    QVERIFY(!v.Font().italic());

    // A font object gives the font text and the style letters.
    QFont arial(u"Arial"_s, 12);
    arial.setBold(true);
    arial.setItalic(true);
    // The opposite direction to SetIntroFont: the record has to derive both registry texts from
    // the font, here Arial^12 and BI, so that they can be stored later.
    v.SetFont(arial);
    QCOMPARE(v.IntroFont(), u"Arial^12"_s);
    QCOMPARE(v.IntroFontStyles(), u"BI"_s);
    QVERIFY(v.Font().bold() && v.Font().italic());
}

// Position and size get different modes and different numbers, 1^120^340 against 2^640^480, so a
// copy that crossed the two would show.
void TestSignonAppearance::setEqualCopiesEverything() {
    TSignonValues source;
    source.SetBackColor(255);
    source.SetTextColor(0x008000);
    source.SetIntroFont(u"DejaVu Sans^14"_s);
    source.SetIntroFontStyles(u"BU"_s);
    // The style flags are set apart from the style letters because the record gives them out
    // through separate accessors, and the copy has to carry both.
    source.SetFontStyles(fsBold | fsUnderline);
    source.SetPosition(u"1^120^340"_s);
    source.SetSize(u"2^640^480"_s);
    TSignonValues copy;
    // The numbers and the font are checked as well as the texts they came from: a copy that took
    // over only the texts would leave the parsed parts at their old values.
    copy.SetEqual(source);
    QCOMPARE(copy.BackColor(), 255);
    QCOMPARE(copy.TextColor(), 0x008000);
    QCOMPARE(copy.IntroFont(), u"DejaVu Sans^14"_s);
    QCOMPARE(copy.IntroFontStyles(), u"BU"_s);
    QCOMPARE(copy.FontStyles(), unsigned(fsBold | fsUnderline));
    QCOMPARE(copy.Font().family(), u"DejaVu Sans"_s);
    QCOMPARE(copy.Font().pointSize(), 14);
    QVERIFY(copy.Font().bold() && copy.Font().underline() && !copy.Font().italic());
    QCOMPARE(copy.Position(), u"1^120^340"_s);
    QCOMPARE(copy.Top(), 120);
    QCOMPARE(copy.Left(), 340);
    QCOMPARE(copy.Size(), u"2^640^480"_s);
    QCOMPARE(copy.Width(), 640);
    QCOMPARE(copy.Height(), 480);
}

// --- reading the registry -----------------------------------------------------------------

void TestSignonAppearance::readRegistrySettings_data() {
    // The expected text joins the raw setting and the parts parsed from it with a bar. For
    // 1^120^340|120|340 that is the stored text, then the top, then the left.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stored"); // a null text: no value
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("expected");

    // Every value of the key with its "absent" meaning, and one stored text each.
    QTest::newRow("SignonPos absent: centre") << u"SignonPos"_s << QString() << u"position"_s << u"0"_s;
    QTest::newRow("SignonPos current")
        << u"SignonPos"_s << u"1^120^340"_s << u"position"_s << u"1^120^340|120|340"_s;
    QTest::newRow("SignonPos remember") << u"SignonPos"_s << u"2^5^6"_s << u"position"_s << u"2^5^6|5|6"_s;
    QTest::newRow("SignonSiz absent: design size") << u"SignonSiz"_s << QString() << u"size"_s << u"0"_s;
    QTest::newRow("SignonSiz current")
        << u"SignonSiz"_s << u"1^640^480"_s << u"size"_s << u"1^640^480|640|480"_s;
    QTest::newRow("IntroBackClr absent: window colour")
        << u"IntroBackClr"_s << QString() << u"back"_s << QString::number(tcolor::clWindow);
    QTest::newRow("IntroBackClr red") << u"IntroBackClr"_s << u"255"_s << u"back"_s << u"255"_s;
    // A text that is no number counts as if nothing were stored: the window colour is used, and
    // the damaged text causes no error.
    QTest::newRow("IntroBackClr not a number: window colour")
        << u"IntroBackClr"_s << u"red"_s << u"back"_s << QString::number(tcolor::clWindow);
    QTest::newRow("IntroTextClr absent: window text colour")
        << u"IntroTextClr"_s << QString() << u"text"_s << QString::number(tcolor::clWindowText);
    QTest::newRow("IntroTextClr green") << u"IntroTextClr"_s << u"32768"_s << u"text"_s << u"32768"_s;
    // With nothing stored, the font comes from the window's own design look, Courier New at 8
    // points, so this row depends on the Window being built before the values are read.
    QTest::newRow("IntroTextFont absent: design font")
        << u"IntroTextFont"_s << QString() << u"font"_s << u"Courier New^8|Courier New|8"_s;
    QTest::newRow("IntroTextFont") << u"IntroTextFont"_s << u"DejaVu Sans^14"_s << u"font"_s
                                   << u"DejaVu Sans^14|DejaVu Sans|14"_s;
    QTest::newRow("IntroTextStyle absent: no style")
        << u"IntroTextStyle"_s << QString() << u"style"_s << u"|0"_s;
    // BU|5 is the letters followed by the flags found on the parsed font. The absent case above
    // gives |0, empty letters and no flag.
    QTest::newRow("IntroTextStyle") << u"IntroTextStyle"_s << u"BU"_s << u"style"_s << u"BU|5"_s;
}

void TestSignonAppearance::readRegistrySettings() {
    QFETCH(QString, name);
    QFETCH(QString, stored);
    QFETCH(QString, field);
    QFETCH(QString, expected);
    // A null text means that the row stores nothing. The test is isNull and not isEmpty because an
    // empty text would be a value that exists.
    if (!stored.isNull())
        Store(name, stored);

    Window w; // captures the design look and reads the settings
    const TSignonValues& v = CurrentSignonValues();
    QString actual;
    // The text 0 carries no coordinates, so the parsed numbers are left out of the comparison:
    // they would be whatever the record held before.
    if (field == u"position")
        actual = v.Position() == u"0"
                     ? v.Position()
                     : v.Position() + u'|' + QString::number(v.Top()) + u'|' + QString::number(v.Left());
    else if (field == u"size")
        actual = v.Size() == u"0"
                     ? v.Size()
                     : v.Size() + u'|' + QString::number(v.Width()) + u'|' + QString::number(v.Height());
    else if (field == u"back")
        actual = QString::number(v.BackColor());
    else if (field == u"text")
        actual = QString::number(v.TextColor());
    else if (field == u"font")
        actual = v.IntroFont() + u'|' + v.Font().family() + u'|' + QString::number(v.Font().pointSize());
    else if (field == u"style")
        actual = v.IntroFontStyles() + u'|' + QString::number(FontStylesOf(v.Font()));
    QCOMPARE(actual, expected);

    // Position and size are read with "create when missing"; the others are only read.
    if (stored.isNull()) {
        const bool created = name == u"SignonPos" || name == u"SignonSiz";
        // has_value is true for an empty text too, so this asks whether the value exists, not what
        // it holds.
        QCOMPARE(Stored(name).has_value(), created);
    }
}

void TestSignonAppearance::windowOpensAsStored_data() {
    QTest::addColumn<QStringList>("stored"); // name=text
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("expected");
    QTest::newRow("nothing stored: design size") << QStringList() << u"size"_s << u"617x437"_s;
    QTest::newRow("stored size") << QStringList{u"SignonSiz=1^640^480"_s} << u"size"_s << u"640x480"_s;
    // Stricter than the record's own setter: there 1^abc^500 still changes the height, but here
    // one bad piece makes the window drop the whole stored size and keep 617x437.
    QTest::newRow("size piece not a number: design size")
        << QStringList{u"SignonSiz=1^abc^500"_s} << u"size"_s << u"617x437"_s;
    // The stored text is top then left, while the check prints x then y, so 1^120^340 appears as
    // 340,120.
    QTest::newRow("stored position") << QStringList{u"SignonPos=1^120^340"_s} << u"position"_s
                                     << u"340,120"_s;
    QTest::newRow("nothing stored: centred") << QStringList() << u"position"_s << u"centred"_s;
    // The readable 340 is not used either: a window placed by half a position would be neither
    // where it was saved nor in the centre.
    QTest::newRow("position piece not a number: centred")
        << QStringList{u"SignonPos=1^top^340"_s} << u"position"_s << u"centred"_s;
    // As a plain colour number 0 would be black. The window treats it as no choice and keeps the
    // theme's window colour.
    QTest::newRow("background 0: window colour")
        << QStringList{u"IntroBackClr=0"_s} << u"back"_s << u"window"_s;
    QTest::newRow("background red") << QStringList{u"IntroBackClr=255"_s} << u"back"_s << u"#ff0000"_s;
    QTest::newRow("text colour green") << QStringList{u"IntroTextClr=32768"_s} << u"text"_s << u"#008000"_s;
    QTest::newRow("font and style") << QStringList{u"IntroTextFont=DejaVu Sans^14"_s, u"IntroTextStyle=BU"_s}
                                    << u"font"_s << u"DejaVu Sans 14 bold underline"_s;
}

void TestSignonAppearance::windowOpensAsStored() {
    QFETCH(QStringList, stored);
    QFETCH(QString, check);
    QFETCH(QString, expected);
    // The name ends at the first equals sign and the text is everything after it, so the text
    // could itself contain one.
    for (const QString& entry : stored)
        Store(entry.section(u'=', 0, 0), entry.section(u'=', 1));

    // The window is not shown in this test. Geometry and look are read straight after
    // construction, which proves that the settings are applied there and not when the window first
    // appears.
    Window w;
    TfrmSignon& form = *w.form;
    QString actual;
    if (check == u"size") {
        actual = QString::number(form.width()) + u'x' + QString::number(form.height());
    } else if (check == u"position") {
        // Uses the available area, without panels or a task bar, and integer division that drops
        // an odd pixel. The centring in the window has to round the same way for the two points to
        // match.
        const QRect screen = form.screen()->availableGeometry();
        const QPoint centre(screen.x() + (screen.width() - form.width()) / 2,
                            screen.y() + (screen.height() - form.height()) / 2);
        actual = form.pos() == centre ? u"centred"_s
                                      : QString::number(form.x()) + u',' + QString::number(form.y());
    } else if (check == u"back") {
        // Compared with the application's palette for this widget and not with a fixed white,
        // because the theme decides what the window colour looks like.
        const QColor back = form.introText->palette().color(QPalette::Base);
        actual =
            back == QApplication::palette(form.introText).color(QPalette::Base) ? u"window"_s : back.name();
    } else if (check == u"text") {
        actual = form.introText->palette().color(QPalette::Text).name();
    } else if (check == u"font") {
        // A word is added for each style that is on, so an unexpected italic would fail the
        // comparison just as a missing underline would.
        const QFont f = form.introText->font();
        actual = f.family() + u' ' + QString::number(f.pointSize()) + (f.bold() ? u" bold"_s : QString()) +
                 (f.italic() ? u" italic"_s : QString()) + (f.underline() ? u" underline"_s : QString());
    }
    QCOMPARE(actual, expected);
}

// --- large fonts --------------------------------------------------------------------------

void TestSignonAppearance::largeFontSize_data() {
    // Most rows come in pairs around the widths where the size changes: 699 gives 9 and 700 gives
    // 10, 899 gives 11 and 900 gives 15, 1899 gives 19 and 1900 gives 28. Moving a limit by one
    // pixel breaks a row.
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("size");
    QTest::newRow("640") << 640 << 9;
    QTest::newRow("699") << 699 << 9;
    QTest::newRow("700") << 700 << 10;
    QTest::newRow("749") << 749 << 10;
    QTest::newRow("750") << 750 << 11;
    QTest::newRow("760") << 760 << 11;
    QTest::newRow("899") << 899 << 11;
    QTest::newRow("900") << 900 << 15;
    QTest::newRow("1099") << 1099 << 15;
    QTest::newRow("1100") << 1100 << 16;
    QTest::newRow("1199") << 1199 << 16;
    QTest::newRow("1200") << 1200 << 19;
    QTest::newRow("1899") << 1899 << 19;
    QTest::newRow("1900") << 1900 << 28;
    QTest::newRow("1920") << 1920 << 28;
}

void TestSignonAppearance::largeFontSize() {
    QFETCH(int, width);
    QFETCH(int, size);
    QCOMPARE(LargeFontTextSize(width), size);
}

// Either condition is enough by itself: a scheme name containing "large" in upper or lower case,
// or a width below 800. Without a scheme 799 is large and 800 is not, and with a large scheme even
// 1920 counts.
void TestSignonAppearance::largeFontCondition_data() {
    QTest::addColumn<QString>("scheme");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("large");
    QTest::newRow("no scheme, 800 wide") << QString() << 800 << false;
    QTest::newRow("no scheme, 799 wide") << QString() << 799 << true;
    QTest::newRow("no scheme, 760 wide") << QString() << 760 << true;
    QTest::newRow("large in lower case") << u"Windows Standard (large)"_s << 1920 << true;
    QTest::newRow("large in mixed case") << u"High Contrast LaRgE"_s << 1024 << true;
    QTest::newRow("other scheme") << u"Windows Standard"_s << 1024 << false;
    QTest::newRow("larger contains large") << u"Larger"_s << 1280 << true;
}

void TestSignonAppearance::largeFontCondition() {
    QFETCH(QString, scheme);
    QFETCH(int, width);
    QFETCH(bool, large);
    QCOMPARE(UsesLargeFonts(scheme, width), large);
}

void TestSignonAppearance::largeSchemeOpensMaximised() {
    // Has to be stored before the window is built, because the size and the maximised state are
    // already checked on the window before it is shown.
    WriteRegistryText(RegistryRoot::CurrentUser, u"Control Panel\\Appearance"_s, u"Current"_s,
                      u"Windows Standard (large)"_s);
    Window w;
    const int screenWidth = w.form->screen()->geometry().width();
    QVERIFY(w.form->windowState().testFlag(Qt::WindowMaximized));
    // The screen of the test machine is not known in advance, so the expected size comes from the
    // rule itself. On a screen 1920 wide it would be 28.
    QCOMPARE(w.form->introText->font().pointSize(), LargeFontTextSize(screenWidth));
    // The design look captured afterwards holds the large size.
    QCOMPARE(DefaultSignonValues().IntroFont(),
             u"Courier New^"_s + QString::number(LargeFontTextSize(screenWidth)));
    w.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.form.get()));
    QTRY_VERIFY(w.form->isMaximized());
}

void TestSignonAppearance::ordinarySchemeOpensNormal() {
    Window w;
    const int screenWidth = w.form->screen()->geometry().width();
    // Below 800 pixels the large-font rule applies even with no scheme stored, so the window would
    // rightly open maximised and the checks below would not hold.
    if (screenWidth < 800)
        QSKIP("the screen is small enough for the large-font rule");
    QVERIFY(!w.form->windowState().testFlag(Qt::WindowMaximized));
    QCOMPARE(w.form->introText->font().pointSize(), 8);
    // The scheme is read with "create when missing".
    const auto key = SettingsKey::OpenForRead(RegistryRoot::CurrentUser, u"Control Panel\\Appearance"_s);
    QVERIFY(key);
    // The expected value is an optional that holds an empty text. A value that was never created
    // would give an empty optional and fail, so this shows that opening the window created it.
    QCOMPARE(key->ReadText(u"Current"_s), std::optional<QString>(QString()));
}

// --- the dialogs --------------------------------------------------------------------------

void TestSignonAppearance::configDialogLayout() {
    // The dialog receives the controller's address, so the controller is declared first and
    // destroyed last.
    TSignonConfiguration controller;
    TfrmSignonConfig dialog(&controller);
    QCOMPARE(dialog.windowTitle(), u"Sign-on Properties"_s);
    QVERIFY(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(dialog.rgPosition->title(), u"Window Position"_s);
    QCOMPARE(dialog.rgSize->title(), u"Window Size"_s);
    QCOMPARE(dialog.gbIntroText->title(), u"Intro Text"_s);
    QCOMPARE(dialog.rgBackColor->title(), u"Background Color"_s);
    const QStringList position{u"Center"_s, u"Current"_s, u"Remember"_s};
    const QStringList size{u"Normal"_s, u"Current"_s, u"Remember"_s};
    // The position of an item is also the mode number at the front of the stored text: 0 is Center
    // or Normal, 1 is Current, 2 is Remember. Reordering the items would change the meaning of
    // texts already stored.
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(dialog.rgPosition->Item(i)->text(), position.at(i));
        QCOMPARE(dialog.rgSize->Item(i)->text(), size.at(i));
    }
    QCOMPARE(dialog.rgBackColor->Item(0)->text(), u"Current"_s);
    QCOMPARE(dialog.rgBackColor->Item(1)->text(), u"Select New"_s);
    // Two columns: the items side by side.
    QVERIFY(dialog.gbIntroText->isAncestorOf(dialog.rgBackColor));
    QVERIFY(dialog.gbIntroText->isAncestorOf(dialog.btnChangeFont));
    QCOMPARE(dialog.btnChangeFont->text(), u"Change Font"_s);
    QCOMPARE(dialog.btnOK->text(), u"OK"_s);
    QCOMPARE(dialog.btnCancel->text(), u"Cancel"_s);
    QCOMPARE(dialog.btnDefaults->text(), u"&Defaults"_s);
    // Enter on a freshly opened dialog therefore cancels: storing anything takes a deliberate
    // press of OK.
    QVERIFY(dialog.btnCancel->isDefault());
    QVERIFY(!dialog.btnOK->isDefault());
    // The help number is a dynamic property looked up by name. A misspelt or missing property
    // would not raise an error but read as 0.
    QCOMPARE(dialog.property("helpContext").toInt(), 2);
    QCOMPARE(dialog.btnDefaults->property("helpContext").toInt(), 4);

    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The items have their final places only after the layout has run, so this is checked once the
    // dialog is on screen.
    QCOMPARE(dialog.rgBackColor->Item(0)->y(), dialog.rgBackColor->Item(1)->y());
    // Focus arrives when the window system activates the dialog, so the check is repeated until it
    // holds. The cast gives both sides of the comparison the same pointer type.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(dialog.btnCancel));
    // A fixed frame.
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());
    QVERIFY(dialog.width() >= 293 && dialog.height() >= 189);
    dialog.hide(); // exec() shows it modally

    // Each button ends the dialog with its modal result; the title bar with Cancel.
    const QList<QPair<QPushButton*, int>> buttons{{dialog.btnOK, modal_result::mrOk},
                                                  {dialog.btnCancel, modal_result::mrCancel},
                                                  {dialog.btnDefaults, modal_result::mrIgnore},
                                                  {nullptr, modal_result::mrCancel}};
    // The same dialog object is run four times, so it must stay usable after it has been closed by
    // a button or by its title bar.
    for (const auto& [button, result] : buttons) {
        // The action is set up before exec, which does not return until the dialog is closed. The
        // button is copied under its own name because a structured binding could not be captured
        // directly before C++20.
        WhenModal<TfrmSignonConfig>([button = button](TfrmSignonConfig* d) {
            if (button)
                button->click();
            else
                d->close();
        });
        QCOMPARE(dialog.exec(), result);
    }
}

void TestSignonAppearance::questionDialog() {
    TfrmSignonDialog question;
    QCOMPARE(question.windowTitle(), u"Configuration Selection Question"_s);
    QCOMPARE(question.lblQuestion->text(),
             u"Do you want to use the standard Windows Window Background Color?"_s);
    QVERIFY(question.lblQuestion->wordWrap());
    QVERIFY(question.lblQuestion->font().bold());
    QVERIFY(question.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(question.btnOK->text(), u"OK"_s);
    QCOMPARE(question.btnNO->text(), u"NO"_s);
    QVERIFY(question.btnOK->isDefault());

    WhenModal<TfrmSignonDialog>([](TfrmSignonDialog* d) { d->btnOK->click(); });
    QCOMPARE(question.exec(), modal_result::mrOk);
    // NO and Escape both give mrCancel, so the code that asked cannot tell a refusal from a dialog
    // that was merely dismissed: both lead on as "not the standard choice".
    WhenModal<TfrmSignonDialog>([](TfrmSignonDialog* d) { d->btnNO->click(); });
    QCOMPARE(question.exec(), modal_result::mrCancel);
    WhenModal<TfrmSignonDialog>([](TfrmSignonDialog* d) { QTest::keyClick(d, Qt::Key_Escape); });
    QCOMPARE(question.exec(), modal_result::mrCancel);

    // The question text can be replaced by the caller, which is how one dialog class serves both
    // the background colour and the font.
    TfrmSignonDialog font(nullptr, u"Do you want to use the Default Font face and size?"_s);
    QCOMPARE(font.lblQuestion->text(), u"Do you want to use the Default Font face and size?"_s);
}

void TestSignonAppearance::dialogShowsStoredModes() {
    Store(u"SignonPos"_s, u"2^10^20"_s);
    Store(u"SignonSiz"_s, u"1^640^480"_s);
    Window w;
    w.Show();
    // The checks sit in a callback. If the dialog never came up they would not run and nothing
    // would fail, so this flag proves that they did.
    bool seen = false;
    WhenModal<TfrmSignonConfig>([&](TfrmSignonConfig* d) {
        seen = true;
        // The first piece of each stored text selects the item: 2^10^20 gives the third position
        // item, and 1^640^480 the second size item.
        QCOMPARE(d->rgPosition->ItemIndex(), 2);
        QCOMPARE(d->rgSize->ItemIndex(), 1);
        QCOMPARE(d->rgBackColor->ItemIndex(), 0);
        QCOMPARE(ActiveSignonConfigDialog(), d);
        // While the dialog is up the application's help file is the broker's.
        QVERIFY(ApplicationHelpFile().endsWith(u"\\dovrin.hlp"_s));
        d->btnCancel->click();
    });
    // Set before the properties open, so that the name can be seen to change while the dialog is
    // up and to come back once it is closed.
    SetApplicationHelpFile(u"app.hlp"_s);
    w.form->WMSysCommand(TSignonFormBase::SC_PROPERTIES);
    QVERIFY(seen);
    QCOMPARE(ActiveSignonConfigDialog(), nullptr);
    QCOMPARE(ApplicationHelpFile(), u"app.hlp"_s);
}

// A click that opens another dialog does not return until that dialog is closed. The action for an
// inner dialog is therefore set up before the click that brings it up, and the nesting here
// follows the order in which the dialogs appear. The final OK is pressed when the inner ones are
// gone.
void TestSignonAppearance::RunPropertiesWith(TSignonFormBase* form, Edit edit) {
    const QString family = FontFamilyForTests();
    WhenModal<TfrmSignonConfig>([edit, family](TfrmSignonConfig* d) {
        switch (edit) {
        case Edit::PositionCurrent:
            d->rgPosition->Item(1)->click();
            break;
        case Edit::PositionRemember:
            d->rgPosition->Item(2)->click();
            break;
        case Edit::SizeCurrent:
            d->rgSize->Item(1)->click();
            break;
        case Edit::SizeRemember:
            d->rgSize->Item(2)->click();
            break;
        // Answering OK to the question takes the standard colour at once, so no colour dialog is
        // expected. Answering NO, in the next case, leads on to one.
        case Edit::BackColorStandard:
            WhenModal<TfrmSignonDialog>([](TfrmSignonDialog* q) {
                QCOMPARE(q->lblQuestion->text(), TfrmSignonDialog::DefaultQuestion());
                q->btnOK->click();
            });
            d->rgBackColor->Item(1)->click();
            break;
        case Edit::BackColorChosen:
            WhenModal<TfrmSignonDialog>([](TfrmSignonDialog* q) {
                WhenModal<QColorDialog>([](QColorDialog* c) {
                    c->setCurrentColor(QColor(0x12, 0x34, 0x56));
                    c->accept();
                });
                q->btnNO->click();
            });
            d->rgBackColor->Item(1)->click();
            break;
        // Text colour and font are chosen in the same font dialog, reached by answering NO to the
        // default font, so the two edits share the path and part only inside it. The size of 8
        // checked there is the design size, so these edits expect a window with no other font size
        // stored.
        case Edit::TextColor:
        case Edit::Font:
            WhenModal<TfrmSignonDialog>([edit, family](TfrmSignonDialog* q) {
                QCOMPARE(q->lblQuestion->text(), u"Do you want to use the Default Font face and size?"_s);
                WhenModal<TSignonFontDialog>([edit, family](TSignonFontDialog* f) {
                    // It starts from the font being edited.
                    QCOMPARE(f->SelectedFont().pointSize(), 8);
                    if (edit == Edit::Font) {
                        QFont font(family, 12);
                        font.setBold(true);
                        font.setItalic(true);
                        f->SetCurrentFont(font);
                    } else {
                        // Only the colour is touched, so the caller can check that the font is not
                        // stored along with it. Green here is the number 32768, or 0x008000.
                        f->cboColor->setCurrentIndex(f->cboColor->findText(u"Green"_s));
                    }
                    f->buttons->button(QDialogButtonBox::Ok)->click();
                });
                q->btnNO->click();
            });
            d->btnChangeFont->click();
            break;
        case Edit::FontDefault:
            WhenModal<TfrmSignonDialog>([](TfrmSignonDialog* q) { q->btnOK->click(); });
            d->btnChangeFont->click();
            break;
        }
        // OK makes the properties take effect. The window command at the end returns after that,
        // so the caller can look at the registry straight away.
        d->btnOK->click();
    });
    form->WMSysCommand(TSignonFormBase::SC_PROPERTIES);
}

void TestSignonAppearance::propertiesWrite_data() {
    // Passing only the name asks for a removed or never created value. The name with an equals
    // sign and nothing after it asks for one that exists and is empty.
    QTest::addColumn<Edit>("edit");
    QTest::addColumn<QStringList>("expected"); // name=text, or name alone for no value
    const QString family = FontFamilyForTests();
    // The window stands at left 60, top 50, 600 x 420.
    QTest::newRow("position Current")
        << Edit::PositionCurrent << QStringList{u"SignonPos=1^50^60"_s, u"SignonSiz="_s};
    QTest::newRow("position Remember")
        << Edit::PositionRemember << QStringList{u"SignonPos=2^50^60"_s, u"SignonSiz="_s};
    QTest::newRow("size Current") << Edit::SizeCurrent
                                  << QStringList{u"SignonSiz=1^600^420"_s, u"SignonPos="_s};
    QTest::newRow("size Remember") << Edit::SizeRemember << QStringList{u"SignonSiz=2^600^420"_s};
    // Taking the standard colour gives the same registry state as never having chosen a colour:
    // the value stays absent and the system colour's number is not written down.
    QTest::newRow("background: standard window colour is the default")
        << Edit::BackColorStandard << QStringList{u"IntroBackClr"_s, u"IntroTextClr"_s};
    // 5649426 is 0x563412: the chosen colour has red 0x12, green 0x34 and blue 0x56, stored with
    // blue in the high byte.
    QTest::newRow("background: a chosen colour")
        << Edit::BackColorChosen << QStringList{u"IntroBackClr=5649426"_s, u"IntroTextClr"_s};
    // The font dialog hands back a font as well as a colour, but an unchanged font must not leave
    // values behind. The next row checks the reverse, a new font with the text colour untouched.
    QTest::newRow("text colour only")
        << Edit::TextColor
        << QStringList{u"IntroTextClr=32768"_s, u"IntroBackClr"_s, u"IntroTextFont"_s, u"IntroTextStyle"_s};
    QTest::newRow("font 12 bold italic")
        << Edit::Font
        << QStringList{u"IntroTextFont="_s + family + u"^12"_s, u"IntroTextStyle=BI"_s, u"IntroTextClr"_s};
    QTest::newRow("default font: nothing stored")
        << Edit::FontDefault << QStringList{u"IntroTextFont"_s, u"IntroTextStyle"_s, u"IntroTextClr"_s};
}

void TestSignonAppearance::propertiesWrite() {
    QFETCH(Edit, edit);
    QFETCH(QStringList, expected);
    Window w;
    w.Show();
    RunPropertiesWith(w.form.get(), edit);
    for (const QString& entry : expected) {
        // Entries without an equals sign give the whole entry as the name, so both forms of the
        // list can be split in the same way.
        const QString name = entry.section(u'=', 0, 0);
        const QString want = entry.contains(u'=') ? u'"' + entry.section(u'=', 1) + u'"' : u"absent"_s;
        // "SignonPos=" with nothing after it: read with create-when-missing, so empty.
        QCOMPARE(StoredText(name), want);
    }
    // The window shows the choice at once.
    TfrmSignon& form = *w.form;
    // The registry alone would not show whether the open window was repainted, so the edits with a
    // visible result are also checked on the form itself.
    if (edit == Edit::BackColorChosen)
        QCOMPARE(form.introText->palette().color(QPalette::Base), QColor(0x12, 0x34, 0x56));
    if (edit == Edit::TextColor)
        QCOMPARE(form.introText->palette().color(QPalette::Text), QColor(0, 128, 0));
    if (edit == Edit::Font) {
        QCOMPARE(form.introText->font().family(), FontFamilyForTests());
        QCOMPARE(form.introText->font().pointSize(), 12);
        QVERIFY(form.introText->font().bold() && form.introText->font().italic());
    }
    // Saving the position must not shift the window, whichever of the two modes was chosen.
    if (edit == Edit::PositionRemember || edit == Edit::PositionCurrent)
        QCOMPARE(form.pos(), QPoint(60, 50));
}

void TestSignonAppearance::centerAndNormalRemoveValues() {
    Store(u"SignonPos"_s, u"2^50^60"_s);
    Store(u"SignonSiz"_s, u"2^600^420"_s);
    Window w;
    w.Show();
    WhenModal<TfrmSignonConfig>([](TfrmSignonConfig* d) {
        QCOMPARE(d->rgPosition->ItemIndex(), 2);
        QCOMPARE(d->rgSize->ItemIndex(), 2);
        // Going back to the first item in both groups is a change to the default, which has to
        // delete the stored texts and not write a 0.
        d->rgPosition->Item(0)->click();
        d->rgSize->Item(0)->click();
        d->btnOK->click();
    });
    w.form->WMSysCommand(TSignonFormBase::SC_PROPERTIES);
    QCOMPARE(StoredText(u"SignonPos"_s), u"absent"_s);
    QCOMPARE(StoredText(u"SignonSiz"_s), u"absent"_s);
    // The saved texts read 0, the same as when nothing was ever stored, although the registry
    // holds no such value.
    QCOMPARE(SavedPositionText(), u"0"_s);
    QCOMPARE(SavedSizeText(), u"0"_s);
    // Back to the design size, in the middle of the screen.
    QTRY_COMPARE(w.form->size(), QSize(617, 437));
    // Closing no longer rewrites them.
    w.form->done(QDialog::Rejected);
    QCOMPARE(StoredText(u"SignonPos"_s), u"absent"_s);
}

void TestSignonAppearance::textColorBackToDefaultRemoves() {
    Window w;
    w.Show();
    // The first pass stores green, so the second one starts from a stored choice and can show that
    // it is removed.
    RunPropertiesWith(w.form.get(), Edit::TextColor);
    QCOMPARE(StoredText(u"IntroTextClr"_s), u"\"32768\""_s);
    WhenModal<TfrmSignonConfig>([](TfrmSignonConfig* d) {
        WhenModal<TfrmSignonDialog>([](TfrmSignonDialog* q) {
            WhenModal<TSignonFontDialog>([](TSignonFontDialog* f) {
                QCOMPARE(f->SelectedTextColor(), 32768); // the stored choice
                // The entry is found by the colour number attached to it and not by its caption,
                // so the test does not depend on how the system colour is named in the list.
                f->cboColor->setCurrentIndex(f->cboColor->findData(tcolor::clWindowText));
                f->buttons->button(QDialogButtonBox::Ok)->click();
            });
            q->btnNO->click();
        });
        d->btnChangeFont->click();
        d->btnOK->click();
    });
    w.form->WMSysCommand(TSignonFormBase::SC_PROPERTIES);
    // Choosing the system text colour deletes the value, while the record in memory goes back to
    // that system colour.
    QCOMPARE(StoredText(u"IntroTextClr"_s), u"absent"_s);
    QCOMPARE(CurrentSignonValues().TextColor(), tcolor::clWindowText);
}

void TestSignonAppearance::cancelChangesNothing() {
    Window w;
    w.Show();
    WhenModal<TfrmSignonConfig>([](TfrmSignonConfig* d) {
        d->rgPosition->Item(2)->click();
        d->rgSize->Item(2)->click();
        d->btnCancel->click();
    });
    w.form->WMSysCommand(TSignonFormBase::SC_PROPERTIES);
    // The empty texts come from opening the window, which creates missing position and size
    // values. Had the choices been accepted, they would read 2^50^60 and 2^600^420.
    QCOMPARE(StoredText(u"SignonPos"_s), u"\"\""_s);
    QCOMPARE(StoredText(u"SignonSiz"_s), u"\"\""_s);
}

void TestSignonAppearance::defaultsThenNo() {
    const QStringList stored{
        u"SignonPos=1^50^60"_s,  u"SignonSiz=1^600^420"_s,          u"IntroBackClr=255"_s,
        u"IntroTextClr=32768"_s, u"IntroTextFont=DejaVu Sans^14"_s, u"IntroTextStyle=BU"_s};
    for (const QString& entry : stored)
        Store(entry.section(u'=', 0, 0), entry.section(u'=', 1));
    Window w;
    w.Show();
    // The answer has to be queued before the properties open, because the confirmation is asked
    // while the window command is still running.
    WidgetUserInterface::SetNextAnswer(mb::IDNO);
    WhenModal<TfrmSignonConfig>([](TfrmSignonConfig* d) { d->btnDefaults->click(); });
    w.form->WMSysCommand(TSignonFormBase::SC_PROPERTIES);
    const QList<WidgetUserInterface::AskedBox> boxes = WidgetUserInterface::AskedBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).Text, u"Are you sure you want to reset all settings to their defaults?"_s);
    // The flags are masked to the button and icon parts, so other bits, such as the choice of
    // default button, do not affect the check.
    QCOMPARE(boxes.at(0).Flags & (mb::TYPEMASK | mb::ICONMASK), mb::YESNO | mb::ICONWARNING);
    for (const QString& entry : stored)
        QCOMPARE(StoredText(entry.section(u'=', 0, 0)), u'"' + entry.section(u'=', 1) + u'"');
    // A refused reset must leave the values in memory and the open window alone as well, not just
    // the registry.
    QCOMPARE(CurrentSignonValues().BackColor(), 255);
    QCOMPARE(w.form->introText->palette().color(QPalette::Base), QColor(255, 0, 0));
}

void TestSignonAppearance::defaultsThenYes() {
    Store(u"SignonPos"_s, u"1^50^60"_s);
    Store(u"SignonSiz"_s, u"1^600^420"_s);
    Store(u"IntroBackClr"_s, u"255"_s);
    Store(u"IntroTextClr"_s, u"32768"_s);
    Store(u"IntroTextFont"_s, u"DejaVu Sans^14"_s);
    Store(u"IntroTextStyle"_s, u"BU"_s);
    Window w;
    w.Show();
    // Shows that the stored red really was in use before the reset. Without it, the later check
    // for the window colour could pass on a window that had ignored the setting.
    QCOMPARE(w.form->introText->palette().color(QPalette::Base), QColor(255, 0, 0));
    WidgetUserInterface::SetNextAnswer(mb::IDYES);
    WhenModal<TfrmSignonConfig>([](TfrmSignonConfig* d) { d->btnDefaults->click(); });
    w.form->WMSysCommand(TSignonFormBase::SC_PROPERTIES);
    // Position and size must be absent, not empty: the reset removes them, and nothing afterwards
    // may create them again by reading.
    for (const QString& name : AllValues)
        QCOMPARE(StoredText(name), u"absent"_s);
    QCOMPARE(SavedPositionText(), u"0"_s);
    QCOMPARE(SavedSizeText(), u"0"_s);
    const TfrmSignon& form = *w.form;
    QCOMPARE(form.introText->palette().color(QPalette::Base),
             QApplication::palette(form.introText).color(QPalette::Base));
    // The open window returns to the look it was designed with, and the size follows below, so a
    // reset needs no reopening to be seen.
    QCOMPARE(form.introText->font().family(), u"Courier New"_s);
    QCOMPARE(form.introText->font().pointSize(), 8);
    QVERIFY(!form.introText->font().underline());
    QTRY_COMPARE(form.size(), QSize(617, 437));
}

void TestSignonAppearance::cancelledColorDialogKeepsChoice() {
    Store(u"IntroBackClr"_s, u"255"_s);
    Window w;
    w.Show();
    WhenModal<TfrmSignonConfig>([](TfrmSignonConfig* d) {
        WhenModal<TfrmSignonDialog>([](TfrmSignonDialog* q) {
            WhenModal<QColorDialog>([](QColorDialog* c) {
                // A different colour is picked before the dialog is rejected, so the test would
                // notice if the dialog's current colour were taken over regardless of how it was
                // closed.
                c->setCurrentColor(QColor(Qt::green));
                c->reject();
            });
            q->btnNO->click();
        });
        // Returns once the question and the colour dialog are both closed. That order matters,
        // since the next action waits for the same type of question and must not meet this one.
        d->rgBackColor->Item(1)->click();
        // Cancelling the font dialog keeps the font too.
        WhenModal<TfrmSignonDialog>([](TfrmSignonDialog* q) {
            WhenModal<TSignonFontDialog>([](TSignonFontDialog* f) {
                f->SetCurrentFont(QFont(FontFamilyForTests(), 20));
                f->reject();
            });
            q->btnNO->click();
        });
        d->btnChangeFont->click();
        d->btnOK->click();
    });
    w.form->WMSysCommand(TSignonFormBase::SC_PROPERTIES);
    // The old choice stays as it was stored, and the font, which was never stored, still has no
    // value.
    QCOMPARE(StoredText(u"IntroBackClr"_s), u"\"255\""_s);
    QCOMPARE(StoredText(u"IntroTextFont"_s), u"absent"_s);
    QCOMPARE(w.form->introText->font().pointSize(), 8);
}

void TestSignonAppearance::propertiesTwice() {
    Window w;
    w.Show();
    RunPropertiesWith(w.form.get(), Edit::PositionRemember);
    QCOMPARE(StoredText(u"SignonPos"_s), u"\"2^50^60\""_s);
    // The size stayed "Normal": the window is back at its design size.
    QTRY_COMPARE(w.form->size(), QSize(617, 437));
    QCOMPARE(w.form->pos(), QPoint(60, 50));
    // Moves the window between the two visits, so the saved position has to be taken afresh the
    // second time.
    w.form->move(340, 120);
    QTRY_COMPARE(w.form->pos(), QPoint(340, 120));
    int index = -1;
    WhenModal<TfrmSignonConfig>([&index](TfrmSignonConfig* d) {
        index = d->rgPosition->ItemIndex();
        // Only the size is changed on this visit. The position group is left alone at Remember,
        // and saving must still renew its numbers.
        d->rgSize->Item(2)->click();
        d->btnOK->click();
    });
    w.form->WMSysCommand(TSignonFormBase::SC_PROPERTIES);
    QCOMPARE(index, 2);
    // x 340, y 120 is stored top first, and the size is the design size that the first visit left
    // behind.
    QCOMPARE(StoredText(u"SignonPos"_s), u"\"2^120^340\""_s);
    QCOMPARE(StoredText(u"SignonSiz"_s), u"\"2^617^437\""_s);
    // Each later close rewrites the remembered values.
    w.form->resize(610, 410);
    QTRY_COMPARE(w.form->size(), QSize(610, 410));
    w.form->move(30, 20);
    QTRY_COMPARE(w.form->pos(), QPoint(30, 20));
    // Closes the window without signing on. The remembered geometry is written even then: x 30, y
    // 20 becomes 2^20^30.
    w.form->done(QDialog::Rejected);
    QCOMPARE(StoredText(u"SignonPos"_s), u"\"2^20^30\""_s);
    QCOMPARE(StoredText(u"SignonSiz"_s), u"\"2^610^410\""_s);
}

void TestSignonAppearance::notesWindowKeepsItsOwnGeometry() {
    // Opened from the notice window, the properties save that window's geometry.
    TfrmSignonMsg notice;
    notice.show();
    QVERIFY(QTest::qWaitForWindowExposed(&notice));
    // A place different from the 60, 50 used for the sign-on window, so saved numbers can be
    // traced to the window they came from.
    notice.move(70, 40);
    QTRY_COMPARE(notice.pos(), QPoint(70, 40));
    // The helper takes the common base class, so the same steps work for both kinds of window. The
    // text 1^40^70 is this window's y 40 and x 70.
    RunPropertiesWith(&notice, Edit::PositionCurrent);
    QCOMPARE(StoredText(u"SignonPos"_s), u"\"1^40^70\""_s);
    QCOMPARE(notice.pos(), QPoint(70, 40));
}

// Creates the application object and runs the slots of the class. The include after it is needed
// because a class with Q_OBJECT is defined in a source file, so its generated code has to be
// compiled in here.
QTEST_MAIN(TestSignonAppearance)
#include "tst_signonappearance.moc"
