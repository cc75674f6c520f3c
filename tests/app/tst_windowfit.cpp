// Every window of the tool at the platform's default font, at one and a half times it and
// under a style sheet of a larger font: no label, button, edit, combo box or list row shows less
// than its whole text, every framed list draws its whole frame (this program also runs with the
// screen scaled by one and a half), and the main window at its minimum size has no control over
// another. The main window and the provider dialog run signed on to a real zevra-server, so
// their lists hold the server's rows.

#include "MainWindowFixture.h"
#include "WindowFit.h"

#include "app/FrmSelectProvider.h"
#include "broker/ui/TfrmErrMsg.h"
#include "broker/ui/TunnelDialogs.h"
#include "common/ui/Accessibility.h"
#include "config/ServerList.h"
#include "config/TfrmAddServer.h"
#include "config/TrpcConfig.h"
#include "controls/QXfrmDtTm.h"
#include "fixtures/RegistryFolder.h"
#include "signon/Division.h"
#include "signon/SignonExchange.h"
#include "signon/VerifyCodeChange.h"
#include "signon/ui/SignonAppearance.h"
#include "signon/ui/TSelDivForm.h"
#include "signon/ui/TSignonFontDialog.h"
#include "signon/ui/TfrmSignonConfig.h"
#include "signon/ui/TfrmSignonDialog.h"
#include "signon/ui/TfrmSignonMsg.h"
#include "signon/ui/TfrmVCEdit.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QTemporaryDir>

#include <functional>
#include <memory>

using namespace zevra;
using namespace zevra::testing;
using namespace zevra::testing::app;
using namespace Qt::StringLiterals;

namespace {

// A verify code as long as the server allows.
const QString LongestCode = u"WWWWWWWWWWWWWWWWWWWW"_s;

const char* const StyleSheetRow = "13 pt style sheet";

void AddScales() {
    QTest::addColumn<double>("scale");
    QTest::newRow("default font") << 1.0;
    QTest::newRow("1.5 times") << 1.5;
    // A style sheet that sets every font to 13 points, as a site's or a person's sheet may.
    QTest::newRow(StyleSheetRow) << 1.0;
}

// What does not fit in `window`: texts cut short and frames not drawn whole.
QStringList Misfits(QWidget* window) {
    return ClippedTexts(window) + LostFrameBorders(window);
}

// Shows `window` at `scale`, lets `fill` put in what a person sees there, and reports what
// does not fit.
QStringList FitOf(QWidget& window, double scale, const std::function<void()>& fill = {}) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return {u"the window was not shown"_s};
    if (fill)
        fill();
    ScaleFonts(&window, scale);
    return Misfits(&window);
}

// Each finding on a line of its own (a failure message is cut short), then the verdict.
bool Fits(const QStringList& findings) {
    for (const QString& finding : findings)
        qInfo("%s", qPrintable(finding));
    return findings.isEmpty();
}

} // namespace

class TestWindowFit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void checkFindsWhatDoesNotFit();
    void errorWindow_data() { AddScales(); }
    void errorWindow();
    void tunnelQuestions_data() { AddScales(); }
    void tunnelQuestions();
    void serverDialogs_data() { AddScales(); }
    void serverDialogs();
    void dateTimeDialog_data() { AddScales(); }
    void dateTimeDialog();
    void signonNotice_data() { AddScales(); }
    void signonNotice();
    void signonProperties_data() { AddScales(); }
    void signonProperties();
    void fontDialog_data() { AddScales(); }
    void fontDialog();
    void divisionDialog_data() { AddScales(); }
    void divisionDialog();
    void verifyCodeWindow_data() { AddScales(); }
    void verifyCodeWindow();
    void signonWindowMainWindowAndProviderDialog_data() { AddScales(); }
    void signonWindowMainWindowAndProviderDialog();

private:
    RegistryFolder FRegistry;
    ServerProcess FServer;
    GuiUserInterface FUi;
};

void TestWindowFit::initTestCase() {
    QVERIFY(FRegistry.IsValid());
    QVERIFY2(FServer.Start(), qPrintable(FServer.ErrorText()));
    InstallSignOn();
    InstallUserInterface(&FUi);
    // The program's own focus frame and frame widths.
    InstallAccessibilitySupport();
}

void TestWindowFit::init() {
    if (qstrcmp(QTest::currentDataTag(), StyleSheetRow) == 0)
        qApp->setStyleSheet(u"* { font-size: 13pt; }"_s);
}

void TestWindowFit::cleanup() {
    qApp->setStyleSheet(QString());
    WidgetUserInterface::ClearAnswers();
}

// The check itself: each kind of control that cannot show its text, and two controls on top
// of each other, are found.
void TestWindowFit::checkFindsWhatDoesNotFit() {
    QWidget window;
    const QString text = u"A text much wider than its control"_s;
    auto* label = new QLabel(text, &window);
    label->setObjectName(u"narrowLabel"_s);
    label->setGeometry(4, 4, 40, 20);
    auto* button = new QPushButton(text, &window);
    button->setObjectName(u"narrowButton"_s);
    button->setGeometry(4, 30, 40, 24);
    auto* edit = new QLineEdit(text, &window);
    edit->setObjectName(u"narrowEdit"_s);
    edit->setGeometry(4, 60, 40, 24);
    auto* list = new QListWidget(&window);
    list->setObjectName(u"narrowList"_s);
    list->addItem(text);
    list->setGeometry(4, 90, 60, 60);
    // A list drawn with its left and top borders only, beside one with its whole frame.
    auto* halfFramed = new QListWidget(&window);
    halfFramed->setObjectName(u"halfFramedList"_s);
    halfFramed->setStyleSheet(
        u"QListWidget { border-style: solid; border-color: black; border-width: 2px 0 0 2px; }"_s);
    halfFramed->setGeometry(70, 90, 60, 60);
    auto* framed = new QListWidget(&window);
    framed->setObjectName(u"framedList"_s);
    framed->setGeometry(140, 90, 60, 60);
    auto* over = new QPushButton(u"On top"_s, &window);
    over->setObjectName(u"overButton"_s);
    over->setGeometry(20, 30, 200, 24);
    window.resize(240, 160);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QString clipped = ClippedTexts(&window).join(u'\n');
    for (const char* name : {"narrowLabel", "narrowButton", "narrowEdit", "narrowList"})
        QVERIFY2(clipped.contains(QLatin1String(name)), name);
    QVERIFY(!clipped.contains(u"overButton"_s));
    const QString frames = LostFrameBorders(&window).join(u'\n');
    QVERIFY2(frames.contains(u"halfFramedList: right border"_s), qPrintable(frames));
    QVERIFY2(frames.contains(u"halfFramedList: bottom border"_s), qPrintable(frames));
    QVERIFY2(!frames.contains(u"framedList"_s) && !frames.contains(u"narrowList"_s), qPrintable(frames));
    QCOMPARE(OverlappingSiblings(&window), QStringList{u"narrowButton overlaps overButton"_s});
}

void TestWindowFit::errorWindow() {
    QFETCH(double, scale);
    TfrmErrMsg window;
    const QStringList findings = FitOf(window, scale, [&] {
        window.mmoErrorMessage->setPlainText(u"Sign-on was not completed.\nUser Cancelled Login Process"_s);
    });
    QVERIFY2(Fits(findings), "texts that do not fit their controls: see above");
}

void TestWindowFit::tunnelQuestions() {
    QFETCH(double, scale);
    TSSHUsername user;
    QVERIFY2(Fits(FitOf(user, scale)), "texts that do not fit their controls: see above");
    TfPlinkPassword password;
    QVERIFY2(Fits(FitOf(password, scale)), "texts that do not fit their controls: see above");
}

void TestWindowFit::serverDialogs() {
    QFETCH(double, scale);
    {
        TfrmAddServer window;
        const QStringList findings = FitOf(window, scale);
        QVERIFY2(Fits(findings), "texts that do not fit their controls: see above");
    }
    // No name lookups: the address shown is the resolver's.
    RpcConfigExchange exchange(u"default"_s, [](const QString&) { return u"10.20.30.40"_s; });
    exchange.Load();
    QCOMPARE(exchange.AddServer(u"records.clinic.site.example.org"_s, u"19210"_s, u"xxxzevra"_s), QString());
    TrpcConfig window(exchange);
    const QStringList findings = FitOf(window, scale);
    QVERIFY2(Fits(findings), "texts that do not fit their controls: see above");
}

void TestWindowFit::dateTimeDialog() {
    QFETCH(double, scale);
    // This dialog follows the main window's font when it is created: a main window with the
    // larger font stands for the program's.
    QWidget mainWindow;
    QFont font = DefaultFont();
    font.setPointSizeF(font.pointSizeF() * scale);
    mainWindow.setFont(font);
    SetMainWindow(&mainWindow);
    TQXfrmDtTm window;
    SetMainWindow(nullptr);
    const QStringList findings = FitOf(window, 1.0);
    QVERIFY2(Fits(findings), "texts that do not fit their controls: see above");
}

void TestWindowFit::signonNotice() {
    QFETCH(double, scale);
    {
        TfrmSignonMsg window;
        const QStringList findings = FitOf(window, scale, [&] {
            window.SetNotice({u"WELCOME TO SITE1"_s, u"Authorised use only."_s});
            window.lblConnection->setText(u"DOE,JOHN has an encrypted connection to SITE1 using IPv6."_s);
        });
        QVERIFY2(Fits(findings), "texts that do not fit their controls: see above");
    }
    TfrmSignonDialog window;
    const QStringList findings = FitOf(window, scale);
    QVERIFY2(Fits(findings), "texts that do not fit their controls: see above");
}

void TestWindowFit::signonProperties() {
    QFETCH(double, scale);
    TSignonConfiguration controller;
    TfrmSignonConfig window(&controller);
    const QStringList findings = FitOf(window, scale);
    QVERIFY2(Fits(findings), "texts that do not fit their controls: see above");
}

void TestWindowFit::fontDialog() {
    QFETCH(double, scale);
    TSignonFontDialog window;
    const QStringList findings = FitOf(window, scale);
    QVERIFY2(Fits(findings), "texts that do not fit their controls: see above");
}

void TestWindowFit::divisionDialog() {
    QFETCH(double, scale);
    DivisionCount() = 3;
    DivisionLines() = {u"3"_s, u"1^ZEVRA MEDICAL CENTER NORTHERN DIVISION^612^0"_s,
                       u"2^ZEVRA COMMUNITY OUTPATIENT CLINIC WEST^612GA^1"_s, u"3^EAST^500^0"_s};
    DivisionExchange exchange;
    TSelDivForm window(exchange);
    const QStringList findings = FitOf(window, scale);
    QCOMPARE(window.DivListBox->count(), 3);
    QVERIFY2(Fits(findings), "texts that do not fit their controls: see above");
}

void TestWindowFit::verifyCodeWindow() {
    QFETCH(double, scale);
    TVCEdit vcEdit;
    VCEditExchange exchange(vcEdit);
    TfrmVCEdit window(exchange);
    const QStringList findings = FitOf(window, scale, [&] {
        for (QLineEdit* edit : {window.edtOldVC, window.edtNewVC, window.edtConfirmVC}) {
            edit->setFocus();
            QTest::keyClicks(edit, LongestCode);
            QCOMPARE(edit->text(), LongestCode);
        }
    });
    QVERIFY2(Fits(findings), "texts that do not fit their controls: see above");
}

void TestWindowFit::signonWindowMainWindowAndProviderDialog() {
    QFETCH(double, scale);
    const ModalWatchdog watchdog(120000);
    QStringList signonFindings;
    SignedOnWindow signedOn(FServer);
    SignOnWhenAsked(u"DEMO1ADMIN"_s, u"DEMO1ADMIN!"_s, [&](TfrmSignon* w) {
        for (QLineEdit* box : {w->accessCode, w->verifyCode})
            box->setText(LongestCode);
        ScaleFonts(w, scale);
        signonFindings = Misfits(w);
    });
    QVERIFY(signedOn.ShowAndConnect());
    TFormReassignPatients& w = *signedOn.Window;
    QStringList all;
    for (const QString& f : signonFindings)
        all << u"sign-on window: "_s + f;

    // The provider dialog with the server's list in it.
    QStringList providerFindings;
    WhenModal<TFrmSelectProvider>(
        [&](TFrmSelectProvider* dialog) {
            // The list's first rows come from the server.
            QTRY_VERIFY_WITH_TIMEOUT(dialog->findChild<QAbstractItemView*>() &&
                                         dialog->findChild<QAbstractItemView*>()->model()->rowCount() > 5,
                                     20000);
            ScaleFonts(dialog, scale);
            providerFindings = Misfits(dialog);
            QTest::mouseClick(dialog->btnCancel, Qt::LeftButton);
        },
        "the provider dialog", false, 30000);
    QTest::mouseClick(w.btnCurrentProvider, Qt::LeftButton);
    for (const QString& f : providerFindings)
        all << u"provider dialog: "_s + f;

    // The main window with patients on the left and a provider on the right.
    ScaleFonts(&w, scale);
    signedOn.ChooseCurrentProvider(u"7"_s, QDate::currentDate().addDays(-800), QDate::currentDate());
    signedOn.AddNewProvider(u"8"_s);
    QTRY_VERIFY(w.tvCurrentProviderPatients->TopNodeCount() > 0);
    for (const QString& f : Misfits(&w))
        all << u"main window: "_s + f;
    w.Pager->setCurrentWidget(w.pageActivityLog);
    for (const QString& f : Misfits(&w))
        all << u"main window, activity log: "_s + f;
    w.Pager->setCurrentWidget(w.pageReassignPatientOrders);

    const QSize minimum = w.minimumSize().expandedTo(w.minimumSizeHint());
    QVERIFY2(minimum.width() > 100 && minimum.height() > 100,
             qPrintable(u"minimum size %1 x %2"_s.arg(minimum.width()).arg(minimum.height())));
    w.resize(minimum);
    QTRY_COMPARE(w.size(), minimum);
    if (w.centralWidget()->layout())
        w.centralWidget()->layout()->activate();
    QApplication::processEvents();
    for (const QString& f : OverlappingSiblings(&w))
        all << u"main window at its minimum size: "_s + f;
    QVERIFY2(Fits(all), "texts that do not fit their controls: see above");
}

QTEST_MAIN(TestWindowFit)
#include "tst_windowfit.moc"
