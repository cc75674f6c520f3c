// Placing patients on the main window's assignment page at scale, on the offscreen platform and
// without a server: the left tree is filled with N patients (given back to it by Undo All), then
//
//  1. every patient is placed under 10 new providers, one contiguous run each, as Add Selected
//     and a drop from the left tree do (AssignPatients, then RemoveFromCurrentPatients);
//  2. Undo All gives them all back;
//  3. BuildReassignments walks the placements.
//
// at N = 2,000, 20,000 and 200,000 (goal: the placing at 200,000 within 12 times the placing at
// 20,000, which linear work meets with room and quadratic work misses by far). The ratios are
// of figures measured in the same run, the fastest of a few rounds each.
//
// With --smallest (as the test suite runs it) the sizes are 200 and 2,000, one round each.

#include "app/FrmReassignPatients.h"
#include "platform/UserInterface.h"
#include "support/BenchSize.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace zevra;
using namespace Qt::StringLiterals;

namespace {

constexpr int NewProviderCount = 10;

double Milliseconds(const std::function<void()>& work) {
    QElapsedTimer clock;
    clock.start();
    work();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

// Sorted names, as the server lists them; with `sharedNames` every tenth one is the name of the
// one before it too (two patients of one name).
tPersonRecords MadeUpPersons(qsizetype count, const QString& prefix, qsizetype firstIEN, bool sharedNames) {
    tPersonRecords persons;
    persons.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        tPersonRecord person;
        const qsizetype number = sharedNames && i % 10 == 9 ? i - 1 : i;
        setPerson(person, u"%1,PERSON %2"_s.arg(prefix).arg(number, 7, 10, QChar(u'0')),
                  QString::number(firstIEN + i));
        persons.append(person);
    }
    return persons;
}

class ServerChoiceCancelled : public UserInterface {
public:
    int MessageBox(const QString&, const QString&, unsigned flags) override {
        return mb::DefaultAnswer(flags);
    }
    void SetBusy(bool) override {}
    bool SelectServer(QString&, QString&) override { return false; }
};

struct Figures {
    double placeMs = 0;
    double undoMs = 0;
    double buildMs = 0;
};

// The left tree holds `patients` (and the right one nothing) afterwards.
void FillLeftTree(TFormReassignPatients& window, const tPersonRecords& providers,
                  const tPersonRecords& patients) {
    window.LoadCurrentProviderPatients(); // the engine holds no orders: both trees empty
    window.ClearNewProviders();
    window.AddNewProviderNode(providers.first());
    window.AssignPatients(window.FindNewProviderNode(providers.first().name), patients);
    window.ActionUndoAllExecute();
}

Figures Measure(TFormReassignPatients& window, const tPersonRecords& providers, qsizetype size, int rounds) {
    const tPersonRecords patients = MadeUpPersons(size, u"ZZPATIENT"_s, 100000, true);
    Figures best{1e300, 1e300, 1e300};
    for (int round = 0; round < rounds; ++round) {
        FillLeftTree(window, providers, patients);
        window.ClearNewProviders();
        for (const tPersonRecord& provider : providers)
            window.AddNewProviderNode(provider);
        QApplication::processEvents();
        const double place = Milliseconds([&] {
            for (qsizetype p = 0; p < NewProviderCount; ++p) {
                const qsizetype from = size * p / NewProviderCount;
                const qsizetype to = size * (p + 1) / NewProviderCount;
                const tPersonRecords run = patients.mid(from, to - from);
                window.AssignPatients(window.FindNewProviderNode(providers.at(p).name), run);
                window.RemoveFromCurrentPatients(run);
            }
            QApplication::processEvents();
        });
        if (window.tvCurrentProviderPatients->TopNodeCount() != 0 || !window.HasPendingAssignments()) {
            std::fprintf(stderr, "placing left %d patients in the left tree\n",
                         window.tvCurrentProviderPatients->TopNodeCount());
            std::exit(1);
        }
        const double build = Milliseconds([&] { (void)window.BuildReassignments(); });
        const double undo = Milliseconds([&] {
            window.ActionUndoAllExecute();
            QApplication::processEvents();
        });
        if (window.tvCurrentProviderPatients->TopNodeCount() != size) {
            std::fprintf(stderr, "undoing gave back %d of %lld patients\n",
                         window.tvCurrentProviderPatients->TopNodeCount(), static_cast<long long>(size));
            std::exit(1);
        }
        best.placeMs = std::min(best.placeMs, place);
        best.undoMs = std::min(best.undoMs, undo);
        best.buildMs = std::min(best.buildMs, build);
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    const bool smallest = bench::TakeSmallestFlag(argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const std::vector<qsizetype> sizes =
        smallest ? std::vector<qsizetype>{200, 2000} : std::vector<qsizetype>{2000, 20000, 200000};
    const int rounds = smallest ? 1 : 3;

    app.setQuitOnLastWindowClosed(false);
    // No server: the window's connection step finds the server choice cancelled and closes it;
    // shown again it is the assignment page with both trees empty.
    ServerChoiceCancelled userInterface;
    InstallUserInterface(&userInterface);
    TFormReassignPatients window;
    window.resize(1000, 700);
    window.show();
    QApplication::processEvents();
    QApplication::processEvents();
    if (!window.ConnectionAttempted()) {
        std::fprintf(stderr, "the window's connection step did not run\n");
        return 1;
    }
    window.show();
    QApplication::processEvents();
    const tPersonRecords providers = MadeUpPersons(NewProviderCount, u"ZZPROVIDER"_s, 10, false);

    std::printf("Placing all patients under %d providers (fastest of %d rounds; offscreen)\n",
                NewProviderCount, rounds);
    std::vector<Figures> figures;
    for (const qsizetype size : sizes) {
        figures.push_back(Measure(window, providers, size, rounds));
        const Figures& f = figures.back();
        std::printf(
            "  %7lld patients: place %9.2f ms (%.3f us each), undo all %8.2f ms, build requests %7.2f ms\n",
            static_cast<long long>(size), f.placeMs, f.placeMs * 1000.0 / double(size), f.undoMs, f.buildMs);
    }
    // The largest size against the one ten times smaller.
    const Figures& large = figures.back();
    const Figures& tenth = figures.at(figures.size() - 2);
    const double placeRatio = large.placeMs / tenth.placeMs;
    const double undoRatio = large.undoMs / tenth.undoMs;
    const bool met = placeRatio <= 12.0;
    std::printf("  %lld vs %lld patients: place ratio %.2f (goal <= 12.00): %s; undo all ratio %.2f\n",
                static_cast<long long>(sizes.back()), static_cast<long long>(sizes.at(sizes.size() - 2)),
                placeRatio, met ? "met" : "NOT met", undoRatio);
    window.ClearNewProviders();
    window.close();
    InstallUserInterface(nullptr);
    // The smallest run checks that the program works; its figures are too small to judge.
    return smallest || met ? 0 : 1;
}
