// Merging one 44-line page of a person lookup into a long list of 100, 500 and 1,000 items, at
// the end (a forward page) and at the top of the data (a backward page, given in the server's
// descending order). The page arrives through the list's own data request, as in the provider
// dialog, and the merge (ForDataUse) is timed alone; the whole scroll step that asked for it is
// reported beside it. Goal: the merge costs flat time per line, i.e. per line at 1,000 items at
// most 1.5 times per line at 100 items (no re-sort of the whole list, no rebuild of every
// display text).

#include "../broker/BenchReport.h"
#include "support/BenchSize.h"

#include "controls/QXListBox.h"
#include "controls/QXListLogic.h"

#include <QApplication>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace zevra;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int PageLines = 44;
constexpr int RowHeight = 16;
constexpr int Rows = 20;
// The loaded window starts this far into the file, so a backward page has lines to come from.
constexpr int FirstLoaded = 1000;
// The list sizes; the smallest run takes the first two only.
std::vector<int> Sizes = {100, 500, 1000};

// A person file in the server's order: IEN^NAME^TITLE, names unique and ascending.
const QStringList& File() {
    static const QStringList lines = [] {
        static const char* const surnames[] = {"ADAMS",  "BAKER",  "CLARK",  "DAVIS",  "EVANS",  "FOSTER",
                                               "GREEN",  "HARRIS", "JONES",  "KELLY",  "LEWIS",  "MILLER",
                                               "NELSON", "OWENS",  "PARKER", "REED",   "SMITH",  "TAYLOR",
                                               "TURNER", "WALKER", "WHITE",  "WILSON", "WRIGHT", "YOUNG"};
        static const char* const titles[] = {"PHYSICIAN", "NURSE PRACTITIONER", "RESIDENT PHYSICIAN"};
        QStringList names;
        for (const char* surname : surnames) {
            for (int i = 0; i < 150; ++i) {
                names << QString::asprintf("%s,%c%c%c %c", surname, 'A' + i % 26, 'A' + (i / 26) % 26,
                                           'A' + (i * 7) % 26, 'A' + i % 13);
            }
        }
        std::sort(names.begin(), names.end(),
                  [](const QString& a, const QString& b) { return CompareTextCI(a, b) < 0; });
        names.erase(std::unique(names.begin(), names.end()), names.end());
        QStringList result;
        for (int i = 0; i < names.size(); ++i) {
            result << QString::number(10000 + i) + u'^' + names.at(i) + u'^' + QLatin1String(titles[i % 3]);
        }
        return result;
    }();
    return lines;
}

struct Samples {
    std::vector<double> mergeNs; // ForDataUse of the page
    std::vector<double> stepNs;  // the whole scroll step: request, handler and merge
};
std::map<std::pair<int, int>, Samples> Results; // (direction, size)

double Median(std::vector<double> v) {
    if (v.empty()) {
        return 0.0;
    }
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

// The provider dialog's list, shown, answering its requests from File().
class Fixture {
public:
    Fixture() {
        FList = new TQXListBox(&FWindow);
        FList->SetItemHeight(RowHeight);
        FList->SetLongList(true);
        FList->SetPieces(QStringLiteral("2,3"));
        FList->SetLookupPiece(2);
        FList->setGeometry(0, 0, 320, Rows * RowHeight + 2 * FList->frameWidth());
        FWindow.resize(340, Rows * RowHeight + 20);
        FList->OnNeedData = [this](QObject*, const QString& startFrom, int direction, int) {
            Answer(startFrom, direction);
        };
        FWindow.show();
        QApplication::processEvents();
    }

    TQXListBox* List() const { return FList; }

    // A fresh window of `size` lines from FirstLoaded on.
    void Load(int size) {
        FLoadSize = size;
        FList->InitLongList(QString());
        QApplication::processEvents();
    }

    // One scroll step that asks for a page in `direction`; returns the merge time (ns).
    double Step(int direction, double* stepNs) {
        int pos = FList->LongListScrollBar()->value();
        if (direction > 0) {
            FList->SetTopIndex(FList->Count() - 1);
        } else {
            FList->SetTopIndex(0);
        }
        const auto start = Clock::now();
        FList->ScrollBarScrolled(direction > 0 ? scLineDown : scLineUp, pos);
        *stepNs = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        return FMergeNs;
    }

private:
    void Answer(const QString& startFrom, int direction) {
        const QStringList& file = File();
        QStringList page;
        if (startFrom.isEmpty() && direction == 1) {
            page = file.mid(FirstLoaded, FLoadSize);
            FList->ForDataUse(page);
            return;
        }
        // The server's pages: ascending after the start text, descending before it.
        const auto at = std::partition_point(file.begin(), file.end(), [&](const QString& line) {
            return CompareTextCI(line.section(u'^', 1, 1), startFrom) <= 0;
        });
        qsizetype i = at - file.begin();
        if (direction > 0) {
            page = file.mid(i, PageLines);
        } else {
            // Strictly before the start text.
            while (i > 0 && CompareTextCI(file.at(i - 1).section(u'^', 1, 1), startFrom) >= 0) {
                --i;
            }
            for (qsizetype k = i - 1; k >= 0 && page.size() < PageLines; --k) {
                page << file.at(k);
            }
        }
        const auto start = Clock::now();
        FList->ForDataUse(page);
        FMergeNs = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }

    QWidget FWindow;
    TQXListBox* FList = nullptr;
    int FLoadSize = 0;
    double FMergeNs = 0.0;
};

Fixture* TheFixture = nullptr;

void RunMerge(benchmark::State& state, int direction) {
    const int size = int(state.range(0));
    Samples& samples = Results[{direction, size}];
    for (auto _ : state) {
        TheFixture->Load(size);
        if (TheFixture->List()->Count() != size) {
            state.SkipWithError("the window did not load");
            break;
        }
        double stepNs = 0.0;
        const double mergeNs = TheFixture->Step(direction, &stepNs);
        // The page went where it belongs, in the file's order.
        TQXListBox* list = TheFixture->List();
        const int firstInFile = direction > 0 ? FirstLoaded : FirstLoaded - PageLines;
        if (list->Count() != size + PageLines || list->Items()[0] != File().at(firstInFile) ||
            list->Items()[list->Count() - 1] != File().at(firstInFile + size + PageLines - 1) ||
            list->Items()[PageLines] != File().at(firstInFile + PageLines)) {
            state.SkipWithError("the page was not merged in order");
            break;
        }
        samples.mergeNs.push_back(mergeNs);
        samples.stepNs.push_back(stepNs);
        state.SetIterationTime(mergeNs / 1e9);
    }
    state.counters["ns_per_line"] = benchmark::Counter(Median(samples.mergeNs) / PageLines);
}

void BM_MergeForwardPage(benchmark::State& state) {
    RunMerge(state, 1);
}
void BM_MergeBackwardPage(benchmark::State& state) {
    RunMerge(state, -1);
}

// Twice, so both directions see the same machine state; once, with few merges, at the smallest size.
void Register(bool smallest) {
    if (smallest)
        Sizes.resize(2);
    for (int turn = 0; turn < (smallest ? 1 : 2); ++turn) {
        for (benchmark::internal::Benchmark* b :
             {benchmark::RegisterBenchmark("BM_MergeForwardPage", BM_MergeForwardPage),
              benchmark::RegisterBenchmark("BM_MergeBackwardPage", BM_MergeBackwardPage)}) {
            for (int size : Sizes)
                b->Arg(size);
            b->UseManualTime()->Iterations(smallest ? 5 : 400);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    const bool smallest = zevra::bench::TakeSmallestFlag(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    Fixture fixture;
    TheFixture = &fixture;
    Register(smallest);
    zevra::bench::BenchmarkCommandLine commandLine(argc, argv, smallest);
    benchmark::Initialize(&commandLine.Argc(), commandLine.Argv());
    zevra::bench::KeepingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    TheFixture = nullptr;

    std::printf("\nMerging a %d-line page (medians over every timed merge, same run):\n", PageLines);
    bool met = true;
    bool worked = true;
    for (int direction : {1, -1}) {
        std::printf("  %s page:\n", direction > 0 ? "forward (appended)" : "backward (inserted at the top)");
        const double baseline = Median(Results[{direction, Sizes.front()}].mergeNs) / PageLines;
        for (int size : Sizes) {
            const Samples& s = Results[{direction, size}];
            std::printf(
                "    list of %4d items: %7.0f ns per line (merge %6.1f us; whole scroll step %6.1f us; "
                "%zu samples)\n",
                size, Median(s.mergeNs) / PageLines, Median(s.mergeNs) / 1000, Median(s.stepNs) / 1000,
                s.mergeNs.size());
        }
        const double largest = Median(Results[{direction, Sizes.back()}].mergeNs) / PageLines;
        const double ratio = zevra::bench::Ratio(largest, baseline);
        met = met && ratio > 0.0 && ratio <= 1.5;
        worked = worked && ratio > 0.0;
        std::printf("    per line at %d items / per line at %d items: %.2f (goal <= 1.50): %s\n",
                    Sizes.back(), Sizes.front(), ratio, zevra::bench::Verdict(ratio, 1.5));
    }
    // The smallest run judges no figure, only that every merge was timed.
    return (smallest ? worked : met) ? 0 : 1;
}
