// The provider and date selection dialog: its rules as tables, and the real window against the
// reference server with a few thousand generated providers, driven with keys and the mouse from
// inside its own modal loop (and the date picker's, nested in it).

#include "LoggedCalls.h"
#include "ServerProcess.h"
#include "app/FrmSelectProvider.h"
#include "app/ProviderEngine.h"
#include "common/Pieces.h"
#include "common/ui/WidgetUserInterface.h"
#include "controls/QXCalendar.h"
#include "controls/QXComboBox.h"
#include "controls/QXComboEdit.h"
#include "controls/QXDateBox.h"
#include "controls/QXListBox.h"
#include "controls/QXListLogic.h"
#include "controls/QXfrmDtTm.h"
#include "net/CallLog.h"
#include "net/QXNet.h"
#include "platform/UserInterface.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace zevra::testing {
// In frmselectprovider_signon.cpp.
bool SignOnSharedBroker(const QString& host, quint16 port, const QString& context, QString& error);
} // namespace zevra::testing

using namespace zevra;
using namespace zevra::testing;
using namespace Qt::StringLiterals;

// Each window test opens the dialog through SelectProvider, which blocks in a modal loop until the
// window closes, so a ModalDriver is made first and its timer runs the test's steps from inside
// that loop. The steps cannot fail the test directly: STEP_VERIFY and STEP_WAIT note the first
// failure in StepError, which the test reads after SelectProvider has returned. The rule tests
// call SelectProviderRules with table rows and need no window. One server, one signed-on broker
// and one user interface, set up in initTestCase, serve the whole run, while init clears StepError
// and the list of asked boxes before each test. Expected names and IENs are asked of the server,
// because its providers are generated.
Q_DECLARE_METATYPE(tPersonRecord)

namespace {

// The application context that initTestCase hands to SignOnSharedBroker.
const QString AppContextName = u"QX KOLT GUI CHART"_s;

// The first failure inside a modal loop; the test checks it once the loop has ended.
QString StepError;

// Keeps the first failure and drops later ones, since these tend to follow from it. When a step in
// PickDate fails, for example, the picker is left open, and "the date picker stayed open" would
// otherwise replace the real reason.
void NoteStepFailure(const char* file, int line, const char* what) {
    if (StepError.isEmpty())
        StepError =
            QString::fromLatin1(file) + u':' + QString::number(line) + u": "_s + QString::fromLatin1(what);
}

} // namespace

// Checks inside a driver's steps: the first failure is noted and the steps stop there.
#define STEP_VERIFY(cond)                                                                                    \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            NoteStepFailure(__FILE__, __LINE__, #cond);                                                      \
            return;                                                                                          \
        }                                                                                                    \
    } while (false)
// Handles events while it waits, up to 10 seconds, and evaluates the condition again each time, so
// it suits states that change only after timers or replies have run. As with STEP_VERIFY, the
// return leaves just the enclosing lambda, not the test function.
#define STEP_WAIT(cond) STEP_VERIFY(QTest::qWaitFor([&] { return bool(cond); }, 10000))

namespace {

// Runs `steps` on the modal window of type W once it is up. A window the steps leave open is
// rejected, so a failing test cannot hang; LeftOpen() tells.
template <class W> class ModalDriver {
public:
    // Make the driver before the call that opens the window: that call does not return until the
    // window has closed, and the timer started here is what gets control inside its loop. The
    // timer's slot holds `this`, so the driver must outlive the modal call. As a local variable of
    // the test it does.
    explicit ModalDriver(std::function<void(W*)> steps, int limitMs = 30000)
        : FSteps(std::move(steps)), FLimitMs(limitMs) {
        FClock.start();
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Poll(); });
        FTimer.start();
    }

    // False when no visible modal window of type W turned up, either within the time limit or
    // before the opening call returned.
    bool Found() const { return FFound; }
    // True when the steps ended, normally or at a failed check, with the window still visible, so
    // that Poll had to reject it.
    bool LeftOpen() const { return FLeftOpen; }
    // The window, while it exists.
    W* Window() const { return FWindow.data(); }
    // Gives the guarded pointer itself rather than the window, so a test can wait for it to turn
    // null and so prove that the dialog was deleted.
    const QPointer<W>& Guard() const { return FWindow; }

private:
    // Runs every 5 ms until the window is found. The steps are called from within this slot, so
    // the whole scenario takes place on the stack of one timer event inside the dialog's modal
    // loop.
    void Poll() {
        if (FFound)
            return;
        // The cast passes over modal windows of other types, which lets a driver for the date
        // picker run inside the steps of a driver for the provider dialog without either taking
        // the other's window.
        if (auto* window = dynamic_cast<W*>(QApplication::activeModalWidget());
            window && window->isVisible()) {
            // Stopped before the steps run, because their waits handle events and would otherwise
            // let this timer fire again in the middle of them.
            FTimer.stop();
            FFound = true;
            FWindow = window;
            FSteps(window);
            // The steps may have closed the window and even had it deleted, hence the test of the
            // guarded pointer before isVisible. Rejecting a window that is still up ends the modal
            // loop and lets the test go on to report what failed.
            if (FWindow && FWindow->isVisible()) {
                FLeftOpen = true;
                FWindow->reject();
            }
        } else if (FClock.elapsed() > FLimitMs) {
            // The search is given up, and Found() stays false.
            FTimer.stop();
        }
    }

    std::function<void(W*)> FSteps;
    // Limits the search for the window, not the time the steps may take once it is found.
    int FLimitMs;
    QElapsedTimer FClock;
    QTimer FTimer;
    bool FFound = false;
    bool FLeftOpen = false;
    // Turns null by itself when the window is destroyed, so Poll and the tests can ask about it
    // after the dialog has gone.
    QPointer<W> FWindow;
};

// The IEN stays text because the rules tell an empty one from "0": the first counts as a chosen
// provider, the second as none.
tPersonRecord Person(const QString& name, const QString& ien) {
    tPersonRecord p;
    setPerson(p, name, ien);
    return p;
}

// Midnight at the start of the day, so two values made here compare as plain dates, and a row can
// add seconds to test the time of day.
QDateTime Day(int y, int m, int d) {
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}

// The start texts of the provider pages in the call log, oldest first.
QStringList ProviderPageStarts() {
    QStringList starts;
    // Takes the first parameter of each logged call and drops everything up to its first tab,
    // which leaves the start text. An empty start text stands for the beginning of the provider
    // file. Calls logged without parameters are passed over.
    for (const QStringList& params : app::LoggedParams(u"QXWU NEWPERS"_s))
        if (!params.isEmpty())
            starts << params.first().section(u'\t', 1);
    return starts;
}

// The row of the list whose line has this IEN (-1 for none).
int RowOfIEN(TQXComboBox* combo, qint64 ien) {
    // Looks through the rows loaded so far, so -1 means that the provider is not in the list yet,
    // not that the server lacks it.
    for (int i = 0; i < combo->ListBox()->Count(); ++i)
        if (combo->GetIEN(i) == ien)
            return i;
    return -1;
}

// The point is in the coordinates of the list's viewport, so mouse events that use it must be sent
// to viewport() and not to the list itself.
QPoint RowCentre(TQXListBox* list, int row) {
    return list->visualRect(list->model()->index(row, 0)).center();
}

// Picks `day` in the date picker of `box`: the button, a click on the day's cell, OK.
void PickDate(TQXDateBox* box, QDate day) {
    // Made before the button is clicked, for the click opens a second modal loop inside the
    // dialog's own and returns only when the picker has closed. `day` is captured by value.
    ModalDriver<TQXfrmDtTm> picker([day](TQXfrmDtTm* w) {
        STEP_WAIT(w->calSelect->Date().isValid());
        // The picker opens at the box's date; the month of `day` is reached with Page keys.
        for (int guard = 0; guard < 240 && w->calSelect->DateRect(day).isEmpty(); ++guard) {
            // The direction is worked out anew for each key. From 20 March to 29 February 2024 it
            // pages up, from 20 March to 2 April it pages down, and it stops as soon as the wanted
            // day has a cell on the shown page. The guard of 240 pages ends the loop if that never
            // happens.
            const bool back = w->calSelect->Date() > day;
            QTest::keyClick(w->calSelect, back ? Qt::Key_PageUp : Qt::Key_PageDown);
        }
        // Without a cell the rectangle is empty and its centre would be a click somewhere else in
        // the calendar.
        STEP_VERIFY(!w->calSelect->DateRect(day).isEmpty());
        QTest::mouseClick(w->calSelect, Qt::LeftButton, Qt::NoModifier, w->calSelect->DateRect(day).center());
        // Proves that the click landed on the wanted day before OK hands the date to the box.
        STEP_VERIFY(w->calSelect->Date() == day);
        QTest::mouseClick(w->cmdOK, Qt::LeftButton);
    });
    // By the time this returns the picker has been opened, driven and closed, so the driver's
    // answers can be read straight after it.
    QTest::mouseClick(box->Button(), Qt::LeftButton);
    if (!picker.Found())
        NoteStepFailure(__FILE__, __LINE__, "the date picker did not open");
    if (picker.LeftOpen())
        NoteStepFailure(__FILE__, __LINE__, "the date picker stayed open");
}

// With ZEVRA_SCREENSHOT_DIR set, the window as shown is saved there as <name>.png.
void SaveScreenshot(QWidget* window, const QString& name) {
    // Empty when the variable is not set, and then nothing is saved. The folder has to exist
    // already, since saving a pixmap does not create it, and a failed save does not fail the test.
    const QString folder = qEnvironmentVariable("ZEVRA_SCREENSHOT_DIR");
    if (!folder.isEmpty())
        window->grab().save(folder + u'/' + name + u".png"_s);
}

// Types `text` into the provider box and waits until the list has selected the item with `ien`.
bool TypeProvider(TFrmSelectProvider* w, const QString& text, qint64 ien) {
    // The keys go in at the cursor and existing text is not cleared, so a caller that types a
    // second name first selects the old text and deletes it.
    w->cboPtProvider->EditBox()->setFocus();
    QTest::keyClicks(w->cboPtProvider->EditBox(), text);
    // The list may have to fetch a page before the typed name can be selected, so this waits up to
    // 10 seconds with events running. It returns false on a timeout and leaves it to the caller's
    // STEP_VERIFY to note that.
    return QTest::qWaitFor([&] { return w->cboPtProvider->ItemIEN() == ien; }, 10000);
}

} // namespace

// Qt Test runs the private slots in the order they are declared and calls each _data slot before
// the test of the same name. The rule tests come first, so a broken rule shows up before the
// window tests that depend on it.
class TestFrmSelectProvider : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanupTestCase();

    // The rules without the window.
    void okEnabled_data();
    void okEnabled();
    void dateProblemText_data();
    void dateProblemText();
    void providerOfSelection_data();
    void providerOfSelection();
    void readBack_data();
    void readBack();
    void dateText_data();
    void dateText();

    // The window against the server.
    void layoutAsDesigned();
    void currentProviderModeFirstUse();
    void typingPagesTheListAndOKReturnsProviderAndDates();
    void newProviderModeDoubleClickReturnsProvider();
    void newProviderModeOKWithoutSelectionAddsNothing();
    void startAfterStopDisablesOKEqualDatesEnableIt();
    void typedDates_data();
    void typedDates();
    void cancelChangesNothing();
    void failedPageIsShownAndTheDialogGoesOn();
    void escapeCancels_data();
    void escapeCancels();
    void escapeCancelsTheDatePicker();
    void failedDateCheckKeepsTheDialogOpen_data();
    void failedDateCheckKeepsTheDialogOpen();
    void refusedProviderKeepsTheDialogOpen();

private:
    // A line of the server's provider list found from `from` onwards (not an alias line).
    QString ProviderLineFrom(const QString& from);
    // The name and IEN of that line's provider.
    struct ListedProvider {
        QString name;
        qint64 ien = 0;
    };
    ListedProvider ProviderFrom(const QString& from);

    ServerProcess FServer;
    std::unique_ptr<WidgetUserInterface> FUi;
    // The user interface that was installed before this test's own, put back in cleanupTestCase.
    // Not owned.
    UserInterface* FPrevious = nullptr;
};

// The server has to run before the sign-on, which needs its host and port. The widget user
// interface and the terminate hook are in place before that first call too, so a failure during
// the sign-on is already caught by them. When a check fails here, Qt Test skips the test
// functions.
void TestFrmSelectProvider::initTestCase() {
    ServerProcess::Options options;
    options.demo = false;
    // The failure tests below steer the server with ZZ FAULT calls.
    options.faults = true;
    // With 3000 persons the names under letters such as M lie well past the first page, which the
    // paging test needs. The dialog shows neither patients nor orders, so few or none are made.
    options.extraArguments = {u"--generate"_s, u"persons=3000,patients=5,orders=0"_s};
    QVERIFY2(FServer.Start(options), qPrintable(FServer.ErrorText()));
    FUi = std::make_unique<WidgetUserInterface>();
    FPrevious = InstallUserInterface(FUi.get());
    // Replaces the ending of the program by a failed test. QFAIL returns from the lambda only, so
    // the code that called the hook carries on.
    SetTerminateHook([] { QFAIL("the call layer ended the program"); });
    QString error;
    QVERIFY2(SignOnSharedBroker(FServer.Host(), FServer.Port(), AppContextName, error), qPrintable(error));
}

// Qt Test calls this before each test function and also before each data row. Both values are
// static state that would leak from one row to the next: several tests compare the exact number of
// asked boxes, or expect none.
void TestFrmSelectProvider::init() {
    StepError.clear();
    WidgetUserInterface::ClearAskedBoxes();
}

void TestFrmSelectProvider::cleanupTestCase() {
    // The call layer is shut down first, while the hook and the user interface it may use are
    // still installed. The previous interface goes back last but before FUi is destroyed, so the
    // installed pointer does not dangle.
    FinalizeQXNet();
    SetTerminateHook({});
    InstallUserInterface(FPrevious);
}

// The line's first piece is the IEN and its second the name, so "42^SMITH,JOHN^..." gives the name
// SMITH,JOHN and the IEN 42. An empty line gives an empty name and 0.
TestFrmSelectProvider::ListedProvider TestFrmSelectProvider::ProviderFrom(const QString& from) {
    const QString line = ProviderLineFrom(from);
    return {PieceOf(line, u'^', 2), PieceOf(line, u'^', 1).toLongLong()};
}

// Asks the server directly with the remote procedure whose page requests ProviderPageStarts reads
// from the log. The tests thus learn a real name and IEN without fixed values for generated data.
QString TestFrmSelectProvider::ProviderLineFrom(const QString& from) {
    QStringList lines;
    CallRemoteCopy(&lines, u"QXWU NEWPERS"_s, {from, 1, u"PROVIDER"_s});
    // The first line without a '<' is taken. If there is none, the result is a null string.
    for (const QString& line : lines)
        if (!line.contains(u'<'))
            return line;
    return QString();
}

// ---- the rules ------------------------------------------------------------------------------

void TestFrmSelectProvider::okEnabled_data() {
    // The rows pin down the rule: OK needs an IEN other than "0", both dates set, and a start no
    // later than the stop.
    QTest::addColumn<QString>("ien");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("stop");
    QTest::addColumn<bool>("enabled");
    const QDateTime mar10 = Day(2024, 3, 10);
    const QDateTime mar20 = Day(2024, 3, 20);
    QTest::newRow("provider, start before stop") << u"42"_s << mar10 << mar20 << true;
    QTest::newRow("provider, equal dates") << u"42"_s << mar20 << mar20 << true;
    QTest::newRow("provider, start after stop") << u"42"_s << mar20 << mar10 << false;
    // The comparison covers the time of day as well: 20 March 00:00:01 is after 20 March 00:00:00,
    // although both fall on the same day.
    QTest::newRow("start a second after stop") << u"42"_s << mar20.addSecs(1) << mar20 << false;
    // Same day and month, a year apart: the year has to count in the comparison.
    QTest::newRow("start a year before stop") << u"42"_s << Day(2023, 3, 20) << mar20 << true;
    QTest::newRow("no provider (IEN 0)") << u"0"_s << mar10 << mar20 << false;
    // The new-provider mode starts with an empty IEN, and this is what makes OK available there
    // before anything has been picked.
    QTest::newRow("empty IEN counts as chosen") << QString() << mar10 << mar20 << true;
    QTest::newRow("empty IEN, start after stop") << QString() << mar20 << mar10 << false;
    QTest::newRow("start never set") << u"42"_s << QDateTime() << mar20 << false;
    QTest::newRow("stop never set") << u"42"_s << mar10 << QDateTime() << false;
    QTest::newRow("neither date set") << u"42"_s << QDateTime() << QDateTime() << false;
}

void TestFrmSelectProvider::okEnabled() {
    QFETCH(QString, ien);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, stop);
    QFETCH(bool, enabled);
    // The name is the same in each row, because just the IEN and the two dates are under test.
    const tPersonRecord provider = Person(u"SOMEONE"_s, ien);
    QCOMPARE(SelectProviderRules::OKEnabled(provider, start, stop), enabled);
}

void TestFrmSelectProvider::dateProblemText_data() {
    // The first two columns are what the date boxes themselves complain about, empty for a box
    // with no complaint. The last is the text expected beside the dates, empty when there is
    // nothing to say.
    QTest::addColumn<QString>("startProblem");
    QTest::addColumn<QString>("stopProblem");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("stop");
    QTest::addColumn<QString>("text");
    const QDateTime mar10 = Day(2024, 3, 10);
    const QDateTime mar20 = Day(2024, 3, 20);
    QTest::newRow("in order") << QString() << QString() << mar10 << mar20 << QString();
    QTest::newRow("equal") << QString() << QString() << mar20 << mar20 << QString();
    QTest::newRow("start after stop")
        << QString() << QString() << mar20 << mar10 << u"The start date is after the stop date."_s;
    QTest::newRow("a date never set is no order fault")
        << QString() << QString() << QDateTime() << mar10 << QString();
    QTest::newRow("the start box's words")
        << u"Invalid Date/Time"_s << QString() << mar10 << mar20 << u"Orders Start Date: Invalid Date/Time"_s;
    // The dates are reversed here as well, 20 March to 10 March, yet just the box's complaint is
    // expected: a date that was not accepted says nothing about the order.
    QTest::newRow("the stop box's words, over the order")
        << QString() << u"Time not Required"_s << mar20 << mar10 << u"Orders Stop Date: Time not Required"_s;
    // Each box's words follow its own label and a newline separates the two. The \r\n inside the
    // second complaint has to come out as a plain \n, so the expected text has three lines.
    QTest::newRow("both, on lines of their own")
        << u"Invalid Date/Time"_s << u"Date/Time selected (x)\r\ncan't be less than y"_s << mar10 << mar20
        << u"Orders Start Date: Invalid Date/Time\nOrders Stop Date: Date/Time selected (x)\ncan't be less than y"_s;
}

void TestFrmSelectProvider::dateProblemText() {
    QFETCH(QString, startProblem);
    QFETCH(QString, stopProblem);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, stop);
    QFETCH(QString, text);
    QCOMPARE(SelectProviderRules::DateProblemText(startProblem, stopProblem, start, stop), text);
}

void TestFrmSelectProvider::providerOfSelection_data() {
    QTest::addColumn<qint64>("itemIEN");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("ien");
    // The whole displayed text becomes the name, including the two blanks and the title after it.
    QTest::newRow("selected line") << qint64(1234) << u"SMITH,JOHN A  PHYSICIAN"_s
                                   << u"SMITH,JOHN A  PHYSICIAN"_s << u"1234"_s;
    // 9876543210 is larger than a 32-bit number can hold, so the IEN must stay 64 bits wide until
    // it is turned into text.
    QTest::newRow("large IEN in decimal") << qint64(9876543210LL) << u"X"_s << u"X"_s << u"9876543210"_s;
    // Typed text that selects no line is not taken for a name: the person comes back with an empty
    // name and the IEN "0".
    QTest::newRow("nothing selected") << qint64(0) << u"SMI"_s << QString() << u"0"_s;
    QTest::newRow("negative IEN is no person") << qint64(-7) << u"SMITH"_s << QString() << u"0"_s;
}

void TestFrmSelectProvider::providerOfSelection() {
    QFETCH(qint64, itemIEN);
    QFETCH(QString, text);
    QFETCH(QString, name);
    QFETCH(QString, ien);
    const tPersonRecord p = SelectProviderRules::ProviderOfSelection(itemIEN, text);
    QCOMPARE(p.name, name);
    QCOMPARE(p.IEN, ien);
}

void TestFrmSelectProvider::readBack_data() {
    // The first four columns and datesAlone go into ReadBack. The others are its return value and
    // the caller's person and dates afterwards, which can change even when it returns false.
    QTest::addColumn<bool>("closedWithOK");
    QTest::addColumn<QString>("chosenIEN");
    QTest::addColumn<QDateTime>("start");
    QTest::addColumn<QDateTime>("stop");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("personIEN");
    QTest::addColumn<QDate>("startOut");
    QTest::addColumn<QDate>("stopOut");
    QTest::addColumn<bool>("datesAlone");
    // The caller passes provider 7 with 1 Jan - 31 Jan 2024. Rows without datesAlone are the
    // new-provider mode's rules (and the current-provider mode's with a provider picked).
    const QDate callerStart(2024, 1, 1), callerStop(2024, 1, 31);
    QTest::newRow("OK, provider, dates in order")
        << true << u"42"_s << Day(2024, 3, 10) << Day(2024, 3, 20) << true << u"42"_s << QDate(2024, 3, 10)
        << QDate(2024, 3, 20) << false;
    // The person and the dates are judged apart: provider 42 is returned with true, while the
    // reversed dates are dropped and the caller keeps 1 to 31 January.
    QTest::newRow("OK, provider, dates reversed: not copied")
        << true << u"42"_s << Day(2024, 3, 20) << Day(2024, 3, 10) << true << u"42"_s << callerStart
        << callerStop << false;
    // False does not mean untouched: the person becomes IEN "0" and the caller's dates become 10
    // and 20 March.
    QTest::newRow("OK without a selection: empty person, false")
        << true << u"0"_s << Day(2024, 3, 10) << Day(2024, 3, 20) << false << u"0"_s << QDate(2024, 3, 10)
        << QDate(2024, 3, 20) << false;
    // An empty IEN counts as a choice here just as it does in OKEnabled, so the result is true.
    QTest::newRow("OK with the new-provider empty IEN")
        << true << QString() << Day(2024, 3, 10) << Day(2024, 3, 20) << true << QString()
        << QDate(2024, 3, 10) << QDate(2024, 3, 20) << false;
    QTest::newRow("Cancel changes nothing") << false << u"42"_s << Day(2024, 3, 10) << Day(2024, 3, 20)
                                            << false << u"7"_s << callerStart << callerStop << false;
    // 01:00 on 10 March and 02:00 on 20 March come back as the plain dates.
    QTest::newRow("a time of day is dropped")
        << true << u"42"_s << Day(2024, 3, 10).addSecs(3600) << Day(2024, 3, 20).addSecs(7200) << true
        << u"42"_s << QDate(2024, 3, 10) << QDate(2024, 3, 20) << false;
    // With the dates shown: changed dates count without a provider picked anew.
    QTest::newRow("dates alone changed: the provider stays, true")
        << true << u"0"_s << Day(2023, 12, 1) << Day(2024, 1, 31) << true << u"7"_s << QDate(2023, 12, 1)
        << callerStop << true;
    // 1 and 31 January are what the caller passed in, so nothing has changed and no provider was
    // picked. The result is false and the person becomes IEN "0", unlike in the row above, where
    // the earlier start date lets provider 7 stay.
    QTest::newRow("dates alone unchanged: nothing to do")
        << true << u"0"_s << Day(2024, 1, 1) << Day(2024, 1, 31) << false << u"0"_s << callerStart
        << callerStop << true;
    QTest::newRow("dates alone reversed: nothing") << true << u"0"_s << Day(2024, 3, 20) << Day(2024, 3, 10)
                                                   << false << u"0"_s << callerStart << callerStop << true;
    // The start date was changed, but a dialog closed without OK leaves person and dates as they
    // were.
    QTest::newRow("dates alone, cancelled") << false << u"0"_s << Day(2023, 12, 1) << Day(2024, 1, 31)
                                            << false << u"7"_s << callerStart << callerStop << true;
    QTest::newRow("dates and a provider picked")
        << true << u"42"_s << Day(2023, 12, 1) << Day(2024, 1, 31) << true << u"42"_s << QDate(2023, 12, 1)
        << callerStop << true;
}

void TestFrmSelectProvider::readBack() {
    QFETCH(bool, closedWithOK);
    QFETCH(QString, chosenIEN);
    QFETCH(QDateTime, start);
    QFETCH(QDateTime, stop);
    QFETCH(bool, result);
    QFETCH(QString, personIEN);
    QFETCH(QDate, startOut);
    QFETCH(QDate, stopOut);
    QFETCH(bool, datesAlone);
    // ReadBack changes these three in place. They must hold the same provider 7 and the same
    // January dates as callerStart and callerStop in the data, or the rows that expect no change
    // would compare with the wrong values.
    QDate s(2024, 1, 1), t(2024, 1, 31);
    tPersonRecord p = Person(u"OLD,PROVIDER"_s, u"7"_s);
    // An IEN of "0" comes with an empty name, the pair that ProviderOfSelection gives for no
    // selection.
    const tPersonRecord chosen = Person(chosenIEN == u"0"_s ? QString() : u"NEW,PROVIDER"_s, chosenIEN);
    QCOMPARE(SelectProviderRules::ReadBack(closedWithOK, chosen, start, stop, s, t, p, datesAlone), result);
    QCOMPARE(p.IEN, personIEN);
    QCOMPARE(s, startOut);
    QCOMPARE(t, stopOut);
}

void TestFrmSelectProvider::dateText_data() {
    // The order is month, day, year in every row, and just the separator follows the locale.
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("text");
    QTest::newRow("C locale has no separator: /") << QLocale::c() << QDate(2024, 3, 5) << u"03/05/2024"_s;
    QTest::newRow("US") << QLocale(QLocale::English, QLocale::UnitedStates) << QDate(2023, 12, 31)
                        << u"12/31/2023"_s;
    // 5 March, written month first in spite of the German locale, whose own order would put the
    // day first.
    QTest::newRow("German dot") << QLocale(QLocale::German, QLocale::Germany) << QDate(2024, 3, 5)
                                << u"03.05.2024"_s;
    QTest::newRow("Dutch dash") << QLocale(QLocale::Dutch, QLocale::Netherlands) << QDate(2024, 11, 9)
                                << u"11-09-2024"_s;
    QTest::newRow("no date") << QLocale::c() << QDate() << QString();
}

void TestFrmSelectProvider::dateText() {
    QFETCH(QLocale, locale);
    QFETCH(QDate, date);
    QFETCH(QString, text);
    // A default-constructed QLocale is a copy of the current default, kept here so that it can be
    // put back.
    const QLocale previous;
    QLocale::setDefault(locale);
    const QString made = SelectProviderRules::DateText(date);
    // Put back before the comparison: QCOMPARE returns from the function when it fails, and the
    // changed locale would then stay for the tests that follow.
    QLocale::setDefault(previous);
    QCOMPARE(made, text);
}

// ---- the window -----------------------------------------------------------------------------

void TestFrmSelectProvider::layoutAsDesigned() {
    // Built directly and not through SelectProvider, so it shows the bare window with its
    // design-time title and no mode applied. It is shown without a modal loop, and the checks can
    // therefore be ordinary QVERIFY and QCOMPARE.
    TFrmSelectProvider w;
    QCOMPARE(w.windowTitle(), u"Select a Provider"_s);
    const Qt::WindowFlags flags = w.windowFlags();
    // With none of these hints the title bar offers no way to close the window, which leaves the
    // buttons and the Escape key.
    QVERIFY(!flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(w.font().family(), u"Tahoma"_s);
    QCOMPARE(w.font().pointSize(), 8);
    // Looked up by object name, so renaming a widget's object breaks this even if the member keeps
    // its name.
    for (const char* name : {"pnlDate", "lblStartDate", "LblStopDate", "ordbStart", "ordbStop",
                             "cboPtProvider", "pnlBottom", "btnOK", "btnCancel"})
        QVERIFY2(w.findChild<QWidget*>(QString::fromLatin1(name)) != nullptr, name);
    QCOMPARE(w.lblStartDate->text(), u"Orders Start Date"_s);
    QCOMPARE(w.LblStopDate->text(), u"Orders Stop Date"_s);
    QCOMPARE(w.btnOK->text(), u"OK"_s);
    QCOMPARE(w.btnCancel->text(), u"Cancel"_s);
    QVERIFY(w.btnOK->isDefault());
    QVERIFY(w.ordbStart->DateOnly() && !w.ordbStart->RequireTime());
    QVERIFY(w.ordbStop->DateOnly() && !w.ordbStop->RequireTime());
    TQXComboBox* c = w.cboPtProvider;
    QCOMPARE(c->Style(), qxcsSimple);
    QVERIFY(c->LongList() && c->ListItemsOnly() && c->AutoSelect() && !c->Sorted());
    // The list shows pieces 2 and 3 of a line and looks names up in piece 2, which ProviderFrom
    // also reads as the name.
    QCOMPARE(c->Pieces(), u"2,3"_s);
    QCOMPARE(c->LookupPiece(), 2);
    QCOMPARE(c->CharsNeedMatch(), 1);
    // What a screen reader says: the list of providers and the box to type a name into, and
    // each date box and the button that opens its calendar.
    QCOMPARE(c->Caption(), u"Encounter Provider"_s);
    QCOMPARE(c->EditBox()->accessibleName(), u"Provider name"_s);
    QCOMPARE(w.ordbStart->Caption(), u"Orders start date"_s);
    QCOMPARE(w.ordbStop->Caption(), u"Orders stop date"_s);
    QCOMPARE(w.ordbStart->Button()->accessibleName(), u"Choose the start date"_s);
    QCOMPARE(w.ordbStop->Button()->accessibleName(), u"Choose the stop date"_s);
    QCOMPARE(c->ItemTipColor(), w.palette().color(QPalette::Window));
    QVERIFY(isValidPerson(w.Provider()) == false);

    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // 468 x 529 design pixels, panels of 73 and 52, buttons of 129 x 35 at 176 and 320.
    QCOMPARE(w.size(), QSize(374, 423));
    // The design sizes are scaled by 0.8 and rounded: 468 x 529 gives 374 x 423, the panels' 73
    // and 52 give 58 and 42, the buttons' 129 x 35 gives 103 x 28, and their left edges at 176 and
    // 320 give 141 and 256.
    QCOMPARE(w.pnlDate->geometry(), QRect(0, 0, 374, 58));
    QCOMPARE(w.pnlBottom->geometry(), QRect(0, 423 - 42, 374, 42));
    QCOMPARE(w.btnOK->geometry(), QRect(141, 5, 103, 28));
    QCOMPARE(w.btnCancel->geometry(), QRect(256, 5, 103, 28));
    QCOMPARE(c->geometry().left(), 8);
    // QRect counts its last pixel as inside, so right() is one less than the edge: 374 - 8 - 1 =
    // 365. The list fills the space between the two panels, from 58 down to 423 - 42 - 1 = 380.
    QCOMPARE(c->geometry().right(), 374 - 8 - 1);
    QCOMPARE(c->geometry().top(), 58);
    QCOMPARE(c->geometry().bottom(), 423 - 42 - 1);
    // At the screen's centre.
    const QPoint centre = w.screen()->availableGeometry().center();
    // Two pixels are allowed for the rounding of odd widths and heights.
    QVERIFY2((w.frameGeometry().center() - centre).manhattanLength() <= 2,
             qPrintable(u"%1,%2"_s.arg(w.frameGeometry().center().x()).arg(w.frameGeometry().center().y())));
    // Showing loaded the beginning of the provider file.
    QVERIFY(c->ListBox()->Count() >= 44);
    // The latest page request had an empty start text.
    QCOMPARE(ProviderPageStarts().constLast(), QString());
    QCOMPARE(c->ListBox()->TopIndex(), 0);
}

void TestFrmSelectProvider::currentProviderModeFirstUse() {
    // Fetched before the dialog opens, to be compared with the first row of the dialog's own list.
    const QString firstLine = ProviderLineFrom(QString());
    QDate start = QDate::currentDate().addMonths(-12), stop = QDate::currentDate();
    tPersonRecord provider;
    clearPerson(provider);
    // SelectProvider takes the dates by reference. The copies let the steps and the final checks
    // compare with the values that were passed in.
    const QDate startBefore = start, stopBefore = stop;

    ModalDriver<TFrmSelectProvider> driver([&](TFrmSelectProvider* w) {
        STEP_VERIFY(w->windowTitle() == u"Select Current Provider and Order Dates"_s);
        STEP_VERIFY(w->pnlDate->isVisible());
        STEP_VERIFY(w->ordbStart->text() == startBefore.toString(u"MM/dd/yyyy"_s));
        STEP_VERIFY(w->ordbStop->text() == stopBefore.toString(u"MM/dd/yyyy"_s));
        STEP_VERIFY(w->ordbStart->DateSelected() == QDateTime(startBefore, QTime(0, 0)));
        // The first use: no provider yet, OK stays disabled.
        STEP_VERIFY(!w->ActionOK->isEnabled());
        STEP_VERIFY(!w->btnOK->isEnabled());
        // The list holds the beginning of the server's file.
        STEP_VERIFY(w->cboPtProvider->ListBox()->Count() > 0);
        STEP_VERIFY(w->cboPtProvider->GetIEN(0) == PieceOf(firstLine, u'^', 1).toLongLong());
        STEP_VERIFY(w->cboPtProvider->ItemIndex() == -1);
        SaveScreenshot(w, u"provider-dialog-current"_s);
        // Tab order: start, stop, provider.
        w->ordbStart->setFocus();
        // Focus can move a little after it was asked for, so each stop of the Tab order is waited
        // for before the next key is sent.
        STEP_WAIT(w->ordbStart->hasFocus());
        QTest::keyClick(w->ordbStart, Qt::Key_Tab);
        STEP_WAIT(w->ordbStop->hasFocus());
        QTest::keyClick(w->ordbStop, Qt::Key_Tab);
        STEP_WAIT(w->cboPtProvider->EditBox()->hasFocus());
        // Enter with OK disabled does not close the window.
        QTest::keyClick(w->cboPtProvider->EditBox(), Qt::Key_Return);
        QTest::qWait(50); // UNAVOIDABLE: proving that Enter does not close it
        STEP_VERIFY(w->isVisible());
        STEP_VERIFY(!w->btnOK->isEnabled());
        QTest::mouseClick(w->btnCancel, Qt::LeftButton);
    });
    // The whole scenario above runs inside this call. It gives false because the steps end with
    // Cancel.
    QVERIFY(!SelectProvider(SelectProviderCurrent, start, stop, provider));
    QVERIFY(driver.Found());
    QVERIFY2(StepError.isEmpty(), qPrintable(StepError));
    QVERIFY(!driver.LeftOpen());
    QCOMPARE(start, startBefore);
    QCOMPARE(stop, stopBefore);
    // The "0" that clearPerson set is still there, so Cancel did not write an empty or half-picked
    // person.
    QCOMPARE(provider.IEN, u"0"_s);
    // Released once its pending events are handled.
    QTRY_VERIFY(driver.Guard().isNull());
}

void TestFrmSelectProvider::typingPagesTheListAndOKReturnsProviderAndDates() {
    // A provider far past the first page of the file.
    const QString line = ProviderLineFrom(u"M"_s);
    QVERIFY(!line.isEmpty());
    const QString name = PieceOf(line, u'^', 2);
    const qint64 ien = PieceOf(line, u'^', 1).toLongLong();
    // Makes sure that a name under M was found. With any other name the checks below would prove
    // nothing about paging.
    QVERIFY(name.startsWith(u'M'));

    QDate start(2024, 3, 10), stop(2024, 3, 20);
    tPersonRecord provider;
    clearPerson(provider);
    QString shownText;
    ModalDriver<TFrmSelectProvider> driver([&](TFrmSelectProvider* w) {
        TQXComboBox* c = w->cboPtProvider;
        // The provider must not be loaded yet, or typing its name would select it without asking
        // the server for another page.
        STEP_VERIFY(RowOfIEN(c, ien) == -1);
        const qsizetype pagesBefore = ProviderPageStarts().size();
        STEP_VERIFY(TypeProvider(w, name, ien));
        // The typed name was asked for just before itself, and the list completed it.
        const QStringList starts = ProviderPageStarts();
        STEP_VERIFY(starts.size() > pagesBefore);
        // Just the requests made since pagesBefore count. The start text is one that sorts before
        // the typed name, so that the page found from it includes the name itself.
        STEP_VERIFY(starts.mid(pagesBefore).contains(StartTextBefore(name.toUpper())));
        STEP_VERIFY(c->Text().startsWith(name));
        // The completed part is selected and the typed part is not, so the next key typed replaces
        // the completion. If "MILLER,ANN" were completed to "MILLER,ANN  NURSE", the selection
        // would be "  NURSE".
        STEP_VERIFY(c->EditBox()->selectedText() == c->Text().mid(name.size()));
        STEP_WAIT(w->btnOK->isEnabled());
        // Read before the click, since OK closes the window.
        shownText = c->Text();
        QTest::mouseClick(w->btnOK, Qt::LeftButton);
    });
    QVERIFY(SelectProvider(SelectProviderCurrent, start, stop, provider));
    QVERIFY2(StepError.isEmpty(), qPrintable(StepError));
    QVERIFY(!driver.LeftOpen());
    QCOMPARE(provider.IEN, QString::number(ien));
    // The name returned is the full text shown in the box, which can be longer than the name piece
    // that was typed.
    QCOMPARE(provider.name, shownText);
    QCOMPARE(start, QDate(2024, 3, 10));
    QCOMPARE(stop, QDate(2024, 3, 20));
    QVERIFY(WidgetUserInterface::AskedBoxes().isEmpty());
}

void TestFrmSelectProvider::newProviderModeDoubleClickReturnsProvider() {
    QDate start(2024, 3, 10), stop(2024, 3, 20);
    // An empty IEN, unlike the "0" of clearPerson, so that OK is enabled before anything is
    // picked.
    tPersonRecord person = Person(QString(), QString());
    qint64 chosenIEN = 0;
    QString chosenText;
    ModalDriver<TFrmSelectProvider> driver([&](TFrmSelectProvider* w) {
        STEP_VERIFY(w->windowTitle() == u"Add New Provider"_s);
        STEP_VERIFY(w->pnlDate->isHidden() && !w->ordbStart->isVisible());
        // An empty IEN counts as chosen: OK is enabled at once.
        STEP_WAIT(w->btnOK->isEnabled());
        TQXListBox* list = w->cboPtProvider->ListBox();
        STEP_WAIT(list->Count() > 5);
        const int row = 3;
        // Remembered before the double click, which closes the window and may take the list with
        // it.
        chosenIEN = w->cboPtProvider->GetIEN(row);
        chosenText = w->cboPtProvider->DisplayText(row);
        SaveScreenshot(w, u"provider-dialog-new"_s);
        // What a widget gets from a real double click: press, release, double click, release.
        const QPoint at = RowCentre(list, row);
        // An item view gets its mouse events through the viewport, and RowCentre gives its point
        // in the same coordinates.
        QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        // The double click may already have closed the window, and then no list is left to receive
        // the last release.
        if (w->isVisible())
            QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    });
    QVERIFY(SelectProvider(SelectProviderNew, start, stop, person));
    QVERIFY2(StepError.isEmpty(), qPrintable(StepError));
    QVERIFY2(!driver.LeftOpen(), "the double click did not close the window");
    // Rules out that a missing row gave 0 and the comparison below agreed by accident.
    QVERIFY(chosenIEN > 0);
    QCOMPARE(person.IEN, QString::number(chosenIEN));
    QCOMPARE(person.name, chosenText);
}

void TestFrmSelectProvider::newProviderModeOKWithoutSelectionAddsNothing() {
    QDate start(2024, 3, 10), stop(2024, 3, 20);
    tPersonRecord person = Person(QString(), QString());
    ModalDriver<TFrmSelectProvider> driver([&](TFrmSelectProvider* w) {
        STEP_WAIT(w->btnOK->isEnabled());
        STEP_VERIFY(w->cboPtProvider->ItemIndex() == -1);
        QTest::mouseClick(w->btnOK, Qt::LeftButton);
    });
    // OK can be pressed here, because the empty IEN counts as chosen, but no line is selected. The
    // selection therefore reads as IEN "0" and the call gives false, as in the readBack row for OK
    // without a selection.
    QVERIFY(!SelectProvider(SelectProviderNew, start, stop, person));
    QVERIFY2(StepError.isEmpty(), qPrintable(StepError));
    QVERIFY2(!driver.LeftOpen(), "OK did not close the window");
    QVERIFY(!isValidPerson(person));
    QCOMPARE(start, QDate(2024, 3, 10));
    QCOMPARE(stop, QDate(2024, 3, 20));
}

void TestFrmSelectProvider::startAfterStopDisablesOKEqualDatesEnableIt() {
    const QString line = ProviderLineFrom(u"K"_s);
    const QString name = PieceOf(line, u'^', 2);
    const qint64 ien = PieceOf(line, u'^', 1).toLongLong();
    QDate start(2024, 3, 10), stop(2024, 3, 20);
    // Chosen before: OK is enabled at once.
    tPersonRecord provider = Person(u"OLD,PROVIDER"_s, u"77"_s);
    ModalDriver<TFrmSelectProvider> driver([&](TFrmSelectProvider* w) {
        STEP_WAIT(w->btnOK->isEnabled());
        // The picks go through the cases in turn, beginning with 10 to 20 March. A start of 25
        // March is after the stop and disables OK, and 20 March equals it and enables OK. A stop
        // of 29 February is before the start and disables it, and 2 April enables it.
        PickDate(w->ordbStart, QDate(2024, 3, 25));
        // PickDate runs its checks in a lambda of its own, so a failure there does not end these
        // steps. Looking at StepError after each pick does.
        STEP_VERIFY(StepError.isEmpty());
        STEP_VERIFY(w->ordbStart->DateSelected().date() == QDate(2024, 3, 25));
        STEP_WAIT(!w->btnOK->isEnabled());
        PickDate(w->ordbStart, QDate(2024, 3, 20));
        STEP_VERIFY(StepError.isEmpty());
        STEP_WAIT(w->btnOK->isEnabled());
        // A stop date before the start disables it again.
        PickDate(w->ordbStop, QDate(2024, 2, 29));
        STEP_VERIFY(StepError.isEmpty());
        STEP_WAIT(!w->btnOK->isEnabled());
        PickDate(w->ordbStop, QDate(2024, 4, 2));
        STEP_VERIFY(StepError.isEmpty());
        STEP_WAIT(w->btnOK->isEnabled());
        // The provider is typed last, which leaves the focus in its box for the Enter key that
        // follows.
        STEP_VERIFY(TypeProvider(w, name, ien));
        // Enter is the default button.
        QTest::keyClick(w->cboPtProvider->EditBox(), Qt::Key_Return);
    });
    QVERIFY(SelectProvider(SelectProviderCurrent, start, stop, provider));
    QVERIFY2(StepError.isEmpty(), qPrintable(StepError));
    QVERIFY2(!driver.LeftOpen(), "Enter did not close the window");
    QCOMPARE(provider.IEN, QString::number(ien));
    QCOMPARE(start, QDate(2024, 3, 20));
    QCOMPARE(stop, QDate(2024, 4, 2));
}

void TestFrmSelectProvider::typedDates_data() {
    // Typed into the boxes (null: left as opened, 03/10/2024 to 03/20/2024), then OK pressed at
    // once, without leaving the box first. A typed date the box accepts is the date used; one it
    // cannot read, or a start after the stop, keeps the dialog open and says why beside the dates.
    QTest::addColumn<QString>("startText");
    // A null text leaves the box alone, while an empty one clears it. The two are told apart with
    // isNull.
    QTest::addColumn<QString>("stopText");
    QTest::addColumn<bool>("closes");
    // The two date columns are the expected results of rows that close at once. The other rows end
    // with the corrected dates the test types itself, so theirs stay null.
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("stop");
    QTest::addColumn<QString>("problem");
    QTest::newRow("both typed") << u"03/01/2024"_s << u"03/31/2024"_s << true << QDate(2024, 3, 1)
                                << QDate(2024, 3, 31) << QString();
    // Month and day without leading zeros are accepted: this is 2 April.
    QTest::newRow("the stop typed") << QString() << u"4/2/2024"_s << true << QDate(2024, 3, 10)
                                    << QDate(2024, 4, 2) << QString();
    QTest::newRow("the stop typed before the start")
        << QString() << u"02/29/2024"_s << false << QDate() << QDate()
        << u"The start date is after the stop date."_s;
    QTest::newRow("start typed after the stop") << u"12/31/2030"_s << QString() << false << QDate() << QDate()
                                                << u"The start date is after the stop date."_s;
    // There is no month 31.
    QTest::newRow("an unreadable start") << u"31/31/2024"_s << QString() << false << QDate() << QDate()
                                         << u"Orders Start Date: Invalid Date/Time"_s;
    QTest::newRow("a stop with a time") << QString() << u"03/25/2024@10:30"_s << false << QDate() << QDate()
                                        << u"Orders Stop Date: Time not Required"_s;
    // An empty literal is not null, so the test deletes the box's text here instead of leaving it
    // as opened.
    QTest::newRow("an emptied stop") << QString() << u""_s << false << QDate() << QDate()
                                     << u"Orders Stop Date: Invalid Date/Time"_s;
}

void TestFrmSelectProvider::typedDates() {
    QFETCH(QString, startText);
    QFETCH(QString, stopText);
    QFETCH(bool, closes);
    QFETCH(QDate, start);
    QFETCH(QDate, stop);
    QFETCH(QString, problem);
    const QString line = ProviderLineFrom(u"D"_s);
    const QString name = PieceOf(line, u'^', 2);
    const qint64 ien = PieceOf(line, u'^', 1).toLongLong();
    QDate startDate(2024, 3, 10), stopDate(2024, 3, 20);
    tPersonRecord provider;
    clearPerson(provider);
    // Selects the old text first, so that what is typed replaces it and is not added to it.
    auto type = [](TQXDateBox* box, const QString& text) {
        box->setFocus();
        box->selectAll();
        if (text.isEmpty()) {
            // The box has read its text before (as its button does): what it stored then must
            // not stand for the empty text.
            box->VTDateTime();
            QTest::keyClick(box, Qt::Key_Delete);
        } else
            QTest::keyClicks(box, text);
    };
    ModalDriver<TFrmSelectProvider> driver([&](TFrmSelectProvider* w) {
        // The provider comes first: with the cleared person OK would stay disabled whatever the
        // dates are, and the checks on it would say nothing about the typed text.
        STEP_VERIFY(TypeProvider(w, name, ien));
        STEP_WAIT(w->btnOK->isEnabled());
        STEP_VERIFY(!w->lblDateProblem->isVisible()); // nothing to say
        if (!startText.isNull())
            type(w->ordbStart, startText);
        if (!stopText.isNull())
            type(w->ordbStop, stopText);
        STEP_WAIT(w->btnOK->isEnabled()); // typing alone changes nothing yet
        QTest::mouseClick(w->btnOK, Qt::LeftButton);
        // The steps for a row that should close end here. If the window is still up, the driver
        // rejects it and LeftOpen() makes the test fail.
        if (closes)
            return;
        STEP_VERIFY(w->isVisible());
        STEP_WAIT(w->lblDateProblem->text() == problem);
        STEP_VERIFY(w->lblDateProblem->isVisible());
        // After the refusal OK is disabled until something is typed again, so the same dates
        // cannot be sent twice.
        STEP_WAIT(!w->btnOK->isEnabled());
        // Typing again takes back what was said; good dates then close it with those dates.
        type(w->ordbStart, u"03/02/2024"_s);
        type(w->ordbStop, u"03/30/2024"_s);
        STEP_WAIT(w->btnOK->isEnabled());
        QTest::mouseClick(w->btnOK, Qt::LeftButton);
    });
    const bool chosen = SelectProvider(SelectProviderCurrent, startDate, stopDate, provider);
    QVERIFY2(StepError.isEmpty(), qPrintable(StepError));
    QVERIFY2(!driver.LeftOpen(), "OK did not close the window");
    QVERIFY(chosen);
    QCOMPARE(provider.IEN, QString::number(ien));
    // The rows that were refused first end with the dates typed afterwards, 2 and 30 March.
    QCOMPARE(startDate, closes ? start : QDate(2024, 3, 2));
    QCOMPARE(stopDate, closes ? stop : QDate(2024, 3, 30));
}

void TestFrmSelectProvider::cancelChangesNothing() {
    const QString line = ProviderLineFrom(u"S"_s);
    const QString name = PieceOf(line, u'^', 2);
    const qint64 ien = PieceOf(line, u'^', 1).toLongLong();
    QDate start(2024, 3, 10), stop(2024, 3, 20);
    tPersonRecord provider = Person(u"OLD,PROVIDER"_s, u"77"_s);
    ModalDriver<TFrmSelectProvider> driver([&](TFrmSelectProvider* w) {
        // A date and the provider are both changed to valid values and OK is enabled, so nothing
        // but the Cancel button can account for the unchanged results.
        PickDate(w->ordbStart, QDate(2024, 3, 1));
        STEP_VERIFY(StepError.isEmpty());
        STEP_VERIFY(TypeProvider(w, name, ien));
        STEP_WAIT(w->btnOK->isEnabled());
        QTest::mouseClick(w->btnCancel, Qt::LeftButton);
    });
    QVERIFY(!SelectProvider(SelectProviderCurrent, start, stop, provider));
    QVERIFY2(StepError.isEmpty(), qPrintable(StepError));
    QVERIFY2(!driver.LeftOpen(), "Cancel did not close the window");
    QCOMPARE(provider.name, u"OLD,PROVIDER"_s);
    QCOMPARE(provider.IEN, u"77"_s);
    QCOMPARE(start, QDate(2024, 3, 10));
    QCOMPARE(stop, QDate(2024, 3, 20));
}

void TestFrmSelectProvider::failedPageIsShownAndTheDialogGoesOn() {
    const QString line = ProviderLineFrom(u"T"_s);
    const QString name = PieceOf(line, u'^', 2);
    const qint64 ien = PieceOf(line, u'^', 1).toLongLong();
    QDate start(2024, 3, 10), stop(2024, 3, 20);
    tPersonRecord provider;
    clearPerson(provider);
    // The answer for the error box is given in advance, as nobody is there to press its button
    // while the steps run.
    WidgetUserInterface::SetNextAnswer(mb::IDOK);
    ModalDriver<TFrmSelectProvider> driver([&](TFrmSelectProvider* w) {
        TQXComboBox* c = w->cboPtProvider;
        // The row count before the failure, to show later that the refused page added nothing.
        const int loaded = c->ListBox()->Count();
        // The server refuses the next call: the page the typed name needs.
        QStringList answer;
        // The order matters: this fault hits the next call, so nothing else may call the server
        // between here and the typing. The answer "1" says that the server took the directive.
        CallRemoteCopy(&answer, u"ZZ FAULT"_s, {u"ERROR=Provider file is locked"_s});
        STEP_VERIFY(answer == QStringList{u"1"_s});
        w->cboPtProvider->EditBox()->setFocus();
        QTest::keyClicks(c->EditBox(), name);
        // The box can come up some time after the last key, when the list asks for its page.
        STEP_WAIT(!WidgetUserInterface::AskedBoxes().isEmpty());
        STEP_VERIFY(w->isVisible());
        STEP_VERIFY(c->ItemIEN() <= 0);
        STEP_VERIFY(!w->btnOK->isEnabled());
        STEP_VERIFY(c->ListBox()->Count() <= loaded);
        // The next try reaches the server again.
        c->EditBox()->selectAll();
        // The box is emptied so that the name is typed afresh. Otherwise TypeProvider would add it
        // to the text left by the failed try.
        QTest::keyClick(c->EditBox(), Qt::Key_Backspace);
        STEP_VERIFY(TypeProvider(w, name, ien));
        STEP_WAIT(w->btnOK->isEnabled());
        QTest::mouseClick(w->btnOK, Qt::LeftButton);
    });
    QVERIFY(SelectProvider(SelectProviderCurrent, start, stop, provider));
    QVERIFY2(StepError.isEmpty(), qPrintable(StepError));
    QCOMPARE(provider.IEN, QString::number(ien));
    const QList<WidgetUserInterface::AskedBox> boxes = WidgetUserInterface::AskedBoxes();
    // Exactly one box, although the name was typed key by key: one failed page is reported once.
    QCOMPARE(boxes.size(), 1);
    QVERIFY2(boxes.first().Text.contains(u"Provider file is locked"_s), qPrintable(boxes.first().Text));
    QCOMPARE(boxes.first().Caption, u"Error"_s);
}

void TestFrmSelectProvider::escapeCancels_data() {
    // The focus is named by text, because the widgets do not exist yet when the rows are made. The
    // new-provider mode has no row for the start box, as its date panel is hidden.
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("focus");
    QTest::newRow("current provider, in the start box") << SelectProviderCurrent << u"start"_s;
    QTest::newRow("current provider, in the provider box") << SelectProviderCurrent << u"provider"_s;
    QTest::newRow("current provider, in the list") << SelectProviderCurrent << u"list"_s;
    QTest::newRow("current provider, on OK") << SelectProviderCurrent << u"ok"_s;
    QTest::newRow("new provider, in the provider box") << SelectProviderNew << u"provider"_s;
    QTest::newRow("new provider, in the list") << SelectProviderNew << u"list"_s;
}

void TestFrmSelectProvider::escapeCancels() {
    QFETCH(int, mode);
    QFETCH(QString, focus);
    // The lambda below captures these two structured bindings, which the language allows from
    // C++20 on.
    const auto [name, ien] = ProviderFrom(u"S"_s);
    QDate start(2024, 3, 10), stop(2024, 3, 20);
    tPersonRecord provider = Person(u"OLD,PROVIDER"_s, u"77"_s);
    ModalDriver<TFrmSelectProvider> driver([&](TFrmSelectProvider* w) {
        // A provider picked and a date typed: Escape still changes nothing.
        STEP_VERIFY(TypeProvider(w, name, ien));
        QWidget* target = w->cboPtProvider->EditBox();
        // Dates are typed only in the mode that shows the date boxes. Typing last in the start box
        // also means that most rows have to move the focus afterwards.
        if (mode == SelectProviderCurrent) {
            w->ordbStart->setFocus();
            w->ordbStart->selectAll();
            QTest::keyClicks(w->ordbStart, u"03/01/2024"_s);
        }
        if (focus == u"start")
            target = w->ordbStart;
        else if (focus == u"list")
            target = w->cboPtProvider->ListBox();
        else if (focus == u"ok")
            target = w->btnOK;
        // The key is sent to the widget under test once it has the focus. An edit box, a list and
        // a button each handle keys in their own way, and Escape has to reach the dialog from all
        // of them.
        target->setFocus();
        STEP_WAIT(target->hasFocus());
        QTest::keyClick(target, Qt::Key_Escape);
        STEP_WAIT(!w->isVisible());
    });
    QVERIFY(!SelectProvider(mode, start, stop, provider));
    QVERIFY2(StepError.isEmpty(), qPrintable(StepError));
    QVERIFY2(!driver.LeftOpen(), "Escape did not close the window");
    QCOMPARE(provider.IEN, u"77"_s);
    QCOMPARE(start, QDate(2024, 3, 10));
    QCOMPARE(stop, QDate(2024, 3, 20));
    // Escape asks no question, even with changes made.
    QVERIFY(WidgetUserInterface::AskedBoxes().isEmpty());
}

void TestFrmSelectProvider::escapeCancelsTheDatePicker() {
    QDate start(2024, 3, 10), stop(2024, 3, 20);
    tPersonRecord provider = Person(u"OLD,PROVIDER"_s, u"77"_s);
    // Kept outside the steps, because the picker's driver is local to them and gone when the test
    // makes its final checks.
    bool pickerFound = false;
    bool pickerClosed = false;
    ModalDriver<TFrmSelectProvider> driver([&](TFrmSelectProvider* w) {
        // This second driver works while the first is still inside its steps. The first has
        // stopped its timer, and this one reacts to the date picker alone.
        ModalDriver<TQXfrmDtTm> picker([&](TQXfrmDtTm* p) {
            STEP_WAIT(p->calSelect->Date().isValid());
            // A day moved to with the keys, then Escape from the calendar and from the time box.
            QTest::keyClick(p->calSelect, Qt::Key_Right);
            QTest::keyClick(p->calSelect, Qt::Key_Escape);
            STEP_WAIT(!p->isVisible());
            pickerClosed = true;
        });
        QTest::mouseClick(w->ordbStart->Button(), Qt::LeftButton);
        // Can be read at once: the click returned only after the picker had closed.
        pickerFound = picker.Found();
        STEP_VERIFY(!picker.LeftOpen());
        STEP_VERIFY(w->isVisible()); // the provider dialog goes on
        // The picker had been moved off 10 March before Escape, so the unchanged date shows that
        // the move was thrown away.
        STEP_VERIFY(w->ordbStart->DateSelected() == Day(2024, 3, 10));
        STEP_VERIFY(w->ordbStart->text() == u"03/10/2024"_s);
        // Escape once more: the provider dialog itself.
        QTest::keyClick(w->ordbStart, Qt::Key_Escape);
        STEP_WAIT(!w->isVisible());
    });
    QVERIFY(!SelectProvider(SelectProviderCurrent, start, stop, provider));
    QVERIFY2(StepError.isEmpty(), qPrintable(StepError));
    QVERIFY(pickerFound);
    QVERIFY(pickerClosed);
    QVERIFY(!driver.LeftOpen());
    QCOMPARE(start, QDate(2024, 3, 10));
}

void TestFrmSelectProvider::failedDateCheckKeepsTheDialogOpen_data() {
    // An unreadable date can come to light in two places: when OK is pressed with the cursor still
    // in the box, or already when the box loses the focus. Both must end with the same message.
    QTest::addColumn<bool>("leaveTheBox");
    QTest::newRow("OK pressed in the box") << false;
    QTest::newRow("the box left with Tab, then OK") << true;
}

void TestFrmSelectProvider::failedDateCheckKeepsTheDialogOpen() {
    QFETCH(bool, leaveTheBox);
    const auto [name, ien] = ProviderFrom(u"D"_s);
    QDate start(2024, 3, 10), stop(2024, 3, 20);
    tPersonRecord provider;
    clearPerson(provider);
    // Sends one directive to the server and says whether it was taken. FAIL= with a name makes
    // that remote procedure fail until FAIL= with nothing after it ends this, unlike the ERROR=
    // directive in failedPageIsShownAndTheDialogGoesOn, which hits one call.
    auto setFault = [](const QString& directive) {
        QStringList answer;
        CallRemoteCopy(&answer, u"ZZ FAULT"_s, {directive});
        return answer == QStringList{u"1"_s};
    };
    ModalDriver<TFrmSelectProvider> driver([&](TFrmSelectProvider* w) {
        STEP_VERIFY(TypeProvider(w, name, ien));
        STEP_WAIT(w->btnOK->isEnabled());
        // The server's date check fails from now on.
        STEP_VERIFY(setFault(u"FAIL=QXWU DT"_s));
        w->ordbStart->setFocus();
        w->ordbStart->selectAll();
        QTest::keyClicks(w->ordbStart, u"03/01/2024"_s);
        // With Tab the check has already run and failed before OK comes into play, so the message
        // is waited for here.
        if (leaveTheBox) {
            QTest::keyClick(w->ordbStart, Qt::Key_Tab);
            STEP_WAIT(!w->lblDateProblem->text().isEmpty());
        }
        // After Tab the failed check may have disabled OK already, and then there is nothing to
        // press. The checks below hold for both ways.
        if (w->btnOK->isEnabled())
            QTest::mouseClick(w->btnOK, Qt::LeftButton);
        STEP_VERIFY(w->isVisible());
        STEP_WAIT(w->lblDateProblem->isVisible());
        const QString problem = w->lblDateProblem->text();
        STEP_VERIFY(problem.startsWith(u"Orders Start Date: the date could not be checked: "_s));
        // The message names the remote procedure that failed.
        STEP_VERIFY(problem.contains(u"QXWU DT"_s));
        STEP_WAIT(!w->btnOK->isEnabled());
        // The server reads dates again: typing again asks once more, and OK closes.
        STEP_VERIFY(setFault(u"FAIL="_s));
        // A different day from the first try, so the 2 March checked at the end can come only from
        // this second entry.
        w->ordbStart->selectAll();
        QTest::keyClicks(w->ordbStart, u"03/02/2024"_s);
        STEP_WAIT(w->btnOK->isEnabled());
        QTest::mouseClick(w->btnOK, Qt::LeftButton);
    });
    const bool chosen = SelectProvider(SelectProviderCurrent, start, stop, provider);
    // Ends the fault again in case the steps stopped before they did so themselves. The server is
    // shared, and the following tests would fail with it.
    setFault(u"FAIL="_s);
    QVERIFY2(StepError.isEmpty(), qPrintable(StepError));
    QVERIFY2(!driver.LeftOpen(), "OK did not close the window");
    QVERIFY(chosen);
    QCOMPARE(start, QDate(2024, 3, 2));
    // Said beside the dates, not in a box.
    QVERIFY(WidgetUserInterface::AskedBoxes().isEmpty());
}

void TestFrmSelectProvider::refusedProviderKeepsTheDialogOpen() {
    const ListedProvider refused = ProviderFrom(u"K"_s);
    const ListedProvider accepted = ProviderFrom(u"S"_s);
    QDate start(2024, 3, 10), stop(2024, 3, 20);
    tPersonRecord person = Person(QString(), QString());
    QStringList asked;
    // The dialog calls this with the picked provider when OK is pressed. A text refuses the
    // provider and is shown to the user, and an empty string accepts it. The IENs are noted so
    // that the calls can be counted.
    const ProviderCheck check = [&](const tPersonRecord& p) {
        asked << p.IEN;
        return p.IEN == QString::number(refused.ien) ? u"Not this one."_s : QString();
    };
    // One answer for the one box expected, queued before the dialog opens.
    WidgetUserInterface::QueueAnswers({mb::IDOK});
    ModalDriver<TFrmSelectProvider> driver([&](TFrmSelectProvider* w) {
        STEP_VERIFY(TypeProvider(w, refused.name, refused.ien));
        STEP_WAIT(w->btnOK->isEnabled());
        QTest::mouseClick(w->btnOK, Qt::LeftButton);
        STEP_VERIFY(w->isVisible());
        STEP_VERIFY(WidgetUserInterface::AskedBoxes().size() == 1);
        // The name stays where it was typed; another one closes the dialog.
        STEP_VERIFY(w->cboPtProvider->ItemIEN() == refused.ien);
        // The refused name is still in the box, so it is deleted before the accepted one is typed.
        w->cboPtProvider->EditBox()->selectAll();
        QTest::keyClick(w->cboPtProvider->EditBox(), Qt::Key_Backspace);
        STEP_VERIFY(TypeProvider(w, accepted.name, accepted.ien));
        STEP_WAIT(w->btnOK->isEnabled());
        // The second press goes through the Enter key and the first through the mouse, so the
        // check is seen to run on both ways to OK.
        QTest::keyClick(w->cboPtProvider->EditBox(), Qt::Key_Return);
    });
    QVERIFY(SelectProvider(SelectProviderNew, start, stop, person, check));
    QVERIFY2(StepError.isEmpty(), qPrintable(StepError));
    QVERIFY(!driver.LeftOpen());
    QCOMPARE(person.IEN, QString::number(accepted.ien));
    const auto boxes = WidgetUserInterface::AskedBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.at(0).Text, u"Not this one."_s);
    QCOMPARE(boxes.at(0).Caption, u"Add New Provider"_s);
    // Asked once per press of OK (the button and its action are one press).
    QCOMPARE(asked, (QStringList{QString::number(refused.ien), QString::number(accepted.ien)}));
}

// Creates the QApplication the widgets need and runs the test object. The include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestFrmSelectProvider)
#include "tst_frmselectprovider.moc"
