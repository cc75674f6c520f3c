// Start-up to the sign-on window: the real reassign-orders program, started with S= and P= of a
// real zevra-server on loopback, from its start until its sign-on window has been drawn, against
// a trivial Qt dialog (trivial_dialog, built the same way) from its start until it has been
// drawn. Both run on the offscreen platform with the same probe plugin, which ends each program
// the moment its window is painted; both keep one registry folder for all their runs, as a
// person's machine does. Alternated, the median of each, in the same run (goal: the tool within
// 1.3 times the dialog).
//
// With --smallest (as the test suite runs it): three runs of each, no verdict.

#include "fixtures/ServerProcess.h"
#include "support/BenchSize.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zevra::testing;
using namespace Qt::StringLiterals;

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// Milliseconds from the start of `program` until the probe ended it; negative when it did not.
double TimeToWindow(const QString& program, const QStringList& arguments, const QString& window,
                    const QString& home) {
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    environment.insert(u"QT_PLUGIN_PATH"_s, QStringLiteral(ZEVRA_PROBE_PLUGIN_DIR));
    environment.insert(u"QT_QPA_GENERIC_PLUGINS"_s, u"zevra-startup-probe"_s);
    environment.insert(u"ZEVRA_STARTUP_PROBE_WINDOW"_s, window);
    environment.insert(u"ZEVRA_REGISTRY_DIR"_s, home + u"/registry"_s);
    environment.insert(u"XDG_DATA_HOME"_s, home + u"/data"_s);
    environment.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
    environment.insert(u"HOME"_s, home);
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        std::fprintf(stderr, "%s did not reach its window %s\n", qPrintable(program), qPrintable(window));
        return -1;
    }
    const double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    const QByteArray output = process.readAll();
    const QByteArray painted = "zevra-startup-probe: " + window.toLatin1() + " painted";
    if (process.exitCode() != 0 || !output.contains(painted)) {
        std::fprintf(stderr, "%s ended without drawing %s (exit code %d):\n%s\n", qPrintable(program),
                     qPrintable(window), process.exitCode(), output.constData());
        return -1;
    }
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    const bool smallest = zevra::bench::TakeSmallestFlag(argc, argv);
    QCoreApplication app(argc, argv);
    const int rounds = smallest ? 3 : 21;
    ServerProcess server;
    if (!server.Start()) {
        std::fprintf(stderr, "%s\n", qPrintable(server.ErrorText()));
        return 1;
    }
    QTemporaryDir toolHome;
    QTemporaryDir dialogHome;
    const QStringList toolArguments{u"S="_s + server.Host(), u"P="_s + QString::number(server.Port())};
    std::vector<double> tool, dialog;
    // The first run of each fills the disk cache and the tool's registry; it is not counted.
    for (int round = 0; round <= rounds; ++round) {
        const double t =
            TimeToWindow(QStringLiteral(ZEVRA_TOOL_EXE), toolArguments, u"frmSignon"_s, toolHome.path());
        const double d =
            TimeToWindow(QStringLiteral(ZEVRA_TRIVIAL_DIALOG_EXE), {}, u"TrivialDialog"_s, dialogHome.path());
        if (t < 0 || d < 0)
            return 1;
        if (round > 0) {
            tool.push_back(t);
            dialog.push_back(d);
        }
    }
    const double ratio = Median(tool) / Median(dialog);
    std::printf(
        "Start-up to the first window drawn (offscreen, median of %d, alternated, after one warm-up)\n",
        rounds);
    std::printf("  trivial Qt dialog:                        %7.1f ms (min %.1f, max %.1f)\n", Median(dialog),
                *std::min_element(dialog.begin(), dialog.end()),
                *std::max_element(dialog.begin(), dialog.end()));
    std::printf("  reassign-orders to its sign-on window:    %7.1f ms (min %.1f, max %.1f)\n", Median(tool),
                *std::min_element(tool.begin(), tool.end()), *std::max_element(tool.begin(), tool.end()));
    const bool met = ratio <= 1.3;
    std::printf("  ratio %.2f (goal <= 1.30): %s\n", ratio, met ? "met" : "NOT met");
    return smallest || met ? 0 : 1;
}
