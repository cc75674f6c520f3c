// Typing a three-letter prefix into the provider dialog's long-list combo box, with 1,000,000
// persons on the real zevra-server over loopback: the keys go to the combo box's edit as key
// events, the 500 ms typing pause passes, the list asks the server for one "QXWU NEWPERS" page
// through the call layer (the provider dialog's handler), merges it, and the edit shows the
// completed item with the untyped tail selected. Timed: from the moment the pause timer fires
// to the completed item in the edit (and, beside it, until the window is painted). Goal: median
// under 50 ms; the distribution is printed, with the page call alone through the same call
// layer as the baseline.
//
// Generating the database takes a while; with ZEVRA_BENCH_DB set, the file it names is
// generated once and reused by later runs (the same data set as bench_e2e_newpers).

#include "../broker/BenchReport.h"

#include "app/ProviderEngine.h"
#include "broker/TCallport.h"
#include "broker/transport/TZPQWinsock.h"
#include "common/Pieces.h"
#include "controls/QXComboBox.h"
#include "controls/QXComboEdit.h"
#include "controls/QXListLogic.h"
#include "fixtures/ServerProcess.h"
#include "net/ConnectionBootstrap.h"
#include "net/QXNet.h"
#include "platform/Exceptions.h"
#include "signon/SignOn.h"
#include "support/BenchSize.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <random>
#include <vector>

using namespace zevra;
using namespace zevra::testing;

namespace {

using Clock = std::chrono::steady_clock;

// The server's data and the timed rounds; the smallest run takes the second of each.
const char* const GenerateSpecText = "persons=1000000,patients=20000,orders=100000";
const char* const SmallestGenerateSpecText = "persons=5000,patients=200,orders=1000";
constexpr int Samples = 200;
constexpr int SmallestSamples = 3;
constexpr double GoalMs = 50.0;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// When the combo box's typing-pause timer fired last (seen by an application-wide filter).
class PauseWatch : public QObject {
public:
    std::optional<Clock::time_point> fired;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer) {
            const auto* timer = qobject_cast<QTimer*>(watched);
            if (timer && timer->isSingleShot() && timer->interval() == TQXComboBox::KeyPauseInterval) {
                fired = Clock::now();
            }
        }
        return false;
    }
};

struct Prefix {
    QString typed;    // as typed (lower case)
    QString expected; // the line the server lists first for it
};

// The provider dialog's combo box.
struct Dialog {
    QWidget window;
    TQXComboBox* combo = nullptr;
    int changes = 0;

    Dialog() {
        combo = new TQXComboBox(&window);
        combo->SetStyle(qxcsSimple);
        combo->SetCaption(QStringLiteral("Encounter Provider"));
        combo->SetLongList(true);
        combo->SetListItemsOnly(true);
        combo->SetPieces(QStringLiteral("2,3"));
        combo->SetLookupPiece(2);
        combo->SetCharsNeedMatch(1);
        combo->SetSynonymChars(QStringLiteral("<>"));
        combo->SetAutoSelect(true);
        combo->SetSorted(false);
        combo->SetItemHeight(16);
        combo->SetDropDownCount(8);
        combo->SetMaxLength(0);
        combo->setGeometry(10, 10, 448, 404);
        window.resize(468, 424);
        // What the provider dialog's handler does: the page's lines, copied at once, merged.
        combo->OnNeedData = [this](QObject*, const QString& startFrom, int direction, int) {
            const QStringList lines = getProviderListPage(startFrom, direction);
            combo->ForDataUse(lines);
        };
        combo->OnChange = [this](QObject*) { ++changes; };
    }
};

Dialog* TheDialog = nullptr;
PauseWatch* Watch = nullptr;
std::vector<Prefix> Prefixes;
int WireCalls = 0;

std::vector<double> AfterPauseMs, PaintedMs, KeysToItemMs, PauseMs, PageCallMs;
QString Failure;

// One prefix typed and completed; false with Failure set when the completion is wrong.
bool TypeOne(const Prefix& prefix) {
    Dialog& d = *TheDialog;
    d.combo->SetItemIndex(-1);
    QApplication::processEvents();
    const int changesBefore = d.changes;
    const int callsBefore = WireCalls;
    Watch->fired.reset();

    QTest::keyClicks(d.combo->EditBox(), prefix.typed);
    const auto keysDone = Clock::now();
    // The pause, the lookup and the completion run from the event loop.
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(5000);
    std::optional<Clock::time_point> completed;
    d.combo->OnChange = [&](QObject*) {
        ++d.changes;
        completed = Clock::now();
        loop.quit();
    };
    if (d.changes == changesBefore) {
        loop.exec();
    }
    d.combo->OnChange = [&d](QObject*) { ++d.changes; };

    if (!completed || !Watch->fired) {
        Failure = QStringLiteral("no completion for '%1'").arg(prefix.typed);
        return false;
    }
    const QString text = d.combo->EditBox()->text();
    const int index = d.combo->ItemIndex();
    if (index < 0 || d.combo->Items()[index] != prefix.expected || text != d.combo->DisplayText(index) ||
        d.combo->EditBox()->selectedText() != text.mid(prefix.typed.size()) ||
        d.combo->EditBox()->selectionStart() != prefix.typed.size()) {
        Failure = QStringLiteral("'%1' completed to '%2' (item %3: %4), expected %5")
                      .arg(prefix.typed, text)
                      .arg(index)
                      .arg(index >= 0 ? d.combo->Items()[index] : QString(), prefix.expected);
        return false;
    }
    if (WireCalls - callsBefore != 1) {
        Failure = QStringLiteral("'%1' cost %2 page calls").arg(prefix.typed).arg(WireCalls - callsBefore);
        return false;
    }
    // What the user sees: the window painted with the completed item.
    const auto paintStart = Clock::now();
    d.window.repaint();
    const auto painted = Clock::now();
    AfterPauseMs.push_back(Ms(*completed - *Watch->fired));
    PaintedMs.push_back(Ms(*completed - *Watch->fired) + Ms(painted - paintStart));
    KeysToItemMs.push_back(Ms(*completed - keysDone));
    PauseMs.push_back(Ms(*Watch->fired - keysDone));
    return true;
}

void BM_TypeThreeLettersAfterPause(benchmark::State& state) {
    size_t next = 0;
    for (auto _ : state) {
        if (!TypeOne(Prefixes[next++ % Prefixes.size()])) {
            state.SkipWithError(qPrintable(Failure));
            break;
        }
        state.SetIterationTime(AfterPauseMs.back() / 1000.0);
    }
}

// The same page through the call layer alone: the server and the wire's share.
void BM_PageCallAlone(benchmark::State& state) {
    size_t next = 0;
    for (auto _ : state) {
        const QString start = StartTextBefore(Prefixes[next++ % Prefixes.size()].typed.toUpper());
        const auto begin = Clock::now();
        const QStringList lines = getProviderListPage(start, 1);
        PageCallMs.push_back(Ms(Clock::now() - begin));
        if (lines.isEmpty()) {
            state.SkipWithError("empty page");
            break;
        }
        state.SetIterationTime(PageCallMs.back() / 1000.0);
    }
}

void Register(int samples) {
    benchmark::RegisterBenchmark("BM_PageCallAlone", BM_PageCallAlone)
        ->UseManualTime()
        ->Iterations(samples)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_TypeThreeLettersAfterPause", BM_TypeThreeLettersAfterPause)
        ->UseManualTime()
        ->Iterations(samples)
        ->Unit(benchmark::kMillisecond);
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0.0;
    }
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p / 100.0 * double(v.size() - 1) + 0.5));
    return v[i];
}

void PrintDistribution(const char* what, const std::vector<double>& v) {
    std::printf("  %-46s n=%zu  min %6.2f  p50 %6.2f  p90 %6.2f  p99 %6.2f  max %6.2f ms\n", what, v.size(),
                Percentile(v, 0), Percentile(v, 50), Percentile(v, 90), Percentile(v, 99),
                Percentile(v, 100));
}

} // namespace

int main(int argc, char** argv) {
    const bool smallest = zevra::bench::TakeSmallestFlag(argc, argv);
    const QString generateSpec = QString::fromLatin1(smallest ? SmallestGenerateSpecText : GenerateSpecText);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    if (qEnvironmentVariableIsEmpty("ZEVRA_REGISTRY_DIR")) {
        qputenv("ZEVRA_REGISTRY_DIR", scratch.filePath(QStringLiteral("registry")).toLocal8Bit());
    }

    QString databaseFile = qEnvironmentVariable("ZEVRA_BENCH_DB");
    if (databaseFile.isEmpty()) {
        databaseFile = scratch.filePath(QStringLiteral("bench.db"));
    }
    databaseFile = QFileInfo(databaseFile).absoluteFilePath();
    const bool generate = !QFileInfo(databaseFile).exists() || QFileInfo(databaseFile).size() == 0;
    ServerProcess server;
    ServerProcess::Options options;
    options.demo = false;
    options.databasePath = databaseFile;
    options.startTimeoutMs = 300000;
    if (generate) {
        options.extraArguments = {QStringLiteral("--generate"), generateSpec};
    }
    QElapsedTimer clock;
    clock.start();
    if (!server.Start(options)) {
        std::fprintf(stderr, "%s\n", qPrintable(server.ErrorText()));
        return 1;
    }
    std::printf("database %s: %s in %.1f s\n", qPrintable(databaseFile), generate ? "generated" : "reused",
                clock.elapsed() / 1000.0);

    try {
        InstallSignOn();
        EnsureSharedBroker().SetAccessVerifyCodes(QStringLiteral("DEMO1ADMIN;DEMO1ADMIN!"));
        ConnectBroker(server.Host(), server.Port(), false);
        if (!OpenAppContext(QStringLiteral("QX KOLT GUI CHART"))) {
            std::fprintf(stderr, "the application context was refused\n");
            return 1;
        }
    } catch (const EZevraError& e) {
        std::fprintf(stderr, "sign-on failed: %s\n", qPrintable(e.Message()));
        return 1;
    }

    // Three-letter prefixes that exist, from every surname of the file (a page from just past
    // one surname starts with the next), each with the line the server lists first for it;
    // shuffled, so that each typed prefix lies outside the window the one before it loaded.
    QString start = QStringLiteral(" ");
    for (int guard = 0; guard < 10000; ++guard) {
        const QStringList page = getProviderListPage(start, 1);
        if (page.isEmpty()) {
            break;
        }
        const QString name = PieceOf(page.first(), u'^', 2);
        const QString surname = name.left(name.indexOf(u','));
        const QString prefix = name.left(3);
        if (prefix.size() == 3 && std::none_of(Prefixes.begin(), Prefixes.end(), [&](const Prefix& p) {
                return p.typed == prefix.toLower();
            })) {
            const QStringList first = getProviderListPage(StartTextBefore(prefix), 1);
            if (!first.isEmpty() && PieceOf(first.first(), u'^', 2).startsWith(prefix)) {
                Prefixes.push_back({prefix.toLower(), first.first()});
            }
        }
        start = (surname.isEmpty() ? name : surname) + u'~';
    }
    std::mt19937 random(20261221);
    std::shuffle(Prefixes.begin(), Prefixes.end(), random);
    std::printf("%zu distinct three-letter prefixes\n", Prefixes.size());
    if (Prefixes.size() < 20) {
        std::fprintf(stderr, "too few prefixes\n");
        return 1;
    }

    TZPQWinsock::Trace = [](bool sent, QByteArrayView bytes) {
        if (sent && bytes.contains("QXWU NEWPERS")) {
            ++WireCalls;
        }
    };
    PauseWatch watch;
    Watch = &watch;
    app.installEventFilter(&watch);
    Dialog dialog;
    TheDialog = &dialog;
    dialog.window.show();
    dialog.window.activateWindow();
    dialog.combo->EditBox()->setFocus();
    QApplication::processEvents();
    dialog.combo->InitLongList(QString()); // the dialog's FormShow
    // A few unmeasured rounds first.
    for (int i = 0; i < 3; ++i) {
        if (!TypeOne(Prefixes[Prefixes.size() - 1 - size_t(i)])) {
            std::fprintf(stderr, "%s\n", qPrintable(Failure));
            return 1;
        }
    }
    AfterPauseMs.clear();
    PaintedMs.clear();
    KeysToItemMs.clear();
    PauseMs.clear();

    Register(smallest ? SmallestSamples : Samples);
    zevra::bench::BenchmarkCommandLine commandLine(argc, argv, smallest);
    benchmark::Initialize(&commandLine.Argc(), commandLine.Argv());
    zevra::bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    TZPQWinsock::Trace = {};
    app.removeEventFilter(&watch);
    TheDialog = nullptr;
    Watch = nullptr;

    const double median = Percentile(AfterPauseMs, 50);
    std::printf("\nThree typed letters in the provider combo box, %s (same run):\n",
                qPrintable(generateSpec));
    PrintDistribution("typing pause fired -> completed item in edit", AfterPauseMs);
    PrintDistribution("  ... and the window painted", PaintedMs);
    PrintDistribution("last key released -> completed item", KeysToItemMs);
    PrintDistribution("last key released -> pause fired", PauseMs);
    PrintDistribution("baseline: the page call alone (call layer)", PageCallMs);
    std::printf("  median after the pause %.2f ms (goal < %.0f ms): %s\n", median, GoalMs,
                !AfterPauseMs.empty() && median < GoalMs ? "met" : "NOT met");
    std::printf("  median after the pause less the page call: %.2f ms (the list and the combo box)\n",
                median - Percentile(PageCallMs, 50));
    FinalizeQXNet();
    // The smallest run judges no figure, only that the typing was timed.
    return !AfterPauseMs.empty() && (smallest || median < GoalMs) ? 0 : 1;
}
