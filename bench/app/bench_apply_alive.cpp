// Apply with the window alive against Apply without: one provider's 200,000 orders moved in one
// "QXQ3 XFER" call to the real zevra-server over loopback, on the offscreen platform.
//
//  - alive: the program's widget user interface installed and a window shown with the call's
//    status text and a widget that asks to be repainted 60 times a second, so every slice of the
//    wait handles the window's events;
//  - plain: a quiet user interface, whose wait handles nothing (as a blocking call).
//
// Each run works on a fresh copy of a generated store (a transfer changes data) and its own
// server; the runs alternate, plain first, and the fastest of each kind is compared (the work is
// the same; the machine's noise only adds). Goal: alive at most 1.1 times plain.
//
// bench_apply_alive [ORDERS [ROUNDS]]: ORDERS orders for ORDERS/10 patients (default 200000),
// ROUNDS runs of each kind (default 2). The test suite runs it once at its smallest size
// (--smallest: 200 orders, one run of each).
// With ZEVRA_BENCH_APPLY_DB set, the file it names is generated once and reused.

#include "app/ProviderEngine.h"
#include "broker/TCallport.h"
#include "broker/TZevraUser.h"
#include "common/ui/CallProgress.h"
#include "common/ui/WidgetUserInterface.h"
#include "e2e/E2eSupport.h"
#include "fixtures/ServerProcess.h"
#include "net/ConnectionBootstrap.h"
#include "net/QXNet.h"
#include "platform/CallActivity.h"
#include "platform/UserInterface.h"
#include "signon/SignOn.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zevra;
using namespace zevra::testing;
using namespace Qt::StringLiterals;

namespace {

class QuietUserInterface : public UserInterface {
public:
    int MessageBox(const QString&, const QString&, unsigned flags) override {
        return mb::DefaultAnswer(flags);
    }
    void SetBusy(bool) override {}
};

// A widget that is repainted on every frame of a 60 Hz timer: the window's events the wait handles.
class Busy : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

struct Holder {
    QString ien, name;
    qint64 orders = 0;
};

Holder TopHolder(const QString& path) {
    Holder h;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db,
                               "SELECT o.provider, p.name, COUNT(*) FROM clinical_order o JOIN person p ON "
                               "p.ien = o.provider GROUP BY o.provider ORDER BY 3 DESC LIMIT 1",
                               -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW) {
            h.ien = QString::number(sqlite3_column_int64(s, 0));
            h.name = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 1)));
            h.orders = sqlite3_column_int64(s, 2);
        }
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return h;
}

QString OtherProvider(const QString& path, const QString& notThis) {
    QString ien;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        const QByteArray sql = "SELECT ien FROM person WHERE provider = 1 AND active = 1 AND ien <> " +
                               notThis.toLatin1() + " LIMIT 1";
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            ien = QString::number(sqlite3_column_int64(s, 0));
        sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return ien;
}

bool StartServer(ServerProcess& server, const QString& path, const QString& generate = {}) {
    ServerProcess::Options options;
    options.demo = false;
    options.databasePath = path;
    options.startTimeoutMs = 600000;
    if (!generate.isEmpty())
        options.extraArguments = {u"--generate"_s, generate};
    if (!server.Start(options)) {
        std::fprintf(stderr, "%s\n", qPrintable(server.ErrorText()));
        return false;
    }
    return true;
}

struct RunResult {
    bool ok = false;
    double applyMs = 0;
    int moved = 0;
    int paints = 0;
};

// One run: a fresh copy, its server, the shared broker signed on, the provider's orders fetched,
// then every order moved in one call, timed.
RunResult OneRun(const QString& pristine, const QString& copy, const Holder& holder, const QString& target,
                 bool alive) {
    RunResult result;
    // The store and the key file its codes are checked with.
    for (const QString& suffix : {QString(), u".keys"_s}) {
        QFile::remove(copy + suffix);
        if (!QFile::copy(pristine + suffix, copy + suffix)) {
            std::fprintf(stderr, "cannot copy %s\n", qPrintable(pristine + suffix));
            return result;
        }
        QFile(copy + suffix).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    ServerProcess server;
    if (!StartServer(server, copy))
        return result;
    EnsureSharedBroker().SetAccessVerifyCodes(e2e::Admin().Codes());
    ConnectBroker(server.Host(), server.Port(), false);
    if (!OpenAppContext(e2e::AppContext()))
        return result;
    SharedBroker()->SetRPCTimeLimit(600);

    tOrderEngine engine;
    tPersonRecord current;
    setPerson(current, holder.name, holder.ien);
    engine.SetCurrentProvider(current);
    engine.setDateStart(QDate::currentDate().addYears(-3));
    if (!engine.getProviderOrdersFromServer())
        return result;
    tReassignOrderRecords requests;
    requests.reserve(engine.Orders().size());
    for (const tOrderRecord& order : engine.Orders())
        requests.push_back(
            {engine.DateStop(), SharedBroker()->User().DUZ(), order.OrderIEN, holder.ien, target, {}});

    QuietUserInterface quiet;
    WidgetUserInterface widgets;
    UserInterface* previous = InstallUserInterface(alive ? static_cast<UserInterface*>(&widgets) : &quiet);
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* busy = new Busy;
    busy->setMinimumSize(400, 200);
    layout->addWidget(busy);
    layout->addWidget(new TCallProgress);
    QTimer frames;
    frames.setInterval(16);
    QObject::connect(&frames, &QTimer::timeout, busy, [busy] { busy->update(); });
    if (alive) {
        window.show();
        frames.start();
        QApplication::processEvents();
    }
    QElapsedTimer clock;
    clock.start();
    {
        const CallActivity::Scope activity(
            u"Applying %1 orders\u2026"_s.arg(CallActivity::CountText(requests.size())));
        result.moved = engine.transferOrders(requests).moved;
    }
    result.applyMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    result.paints = busy->paints;
    frames.stop();
    InstallUserInterface(previous);
    FinalizeQXNet();
    InitializeQXNet();
    result.ok = result.moved == requests.size() && !requests.isEmpty();
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // --smallest: the suite's run, once at the smallest size.
    const bool smallest = args.contains(u"--smallest"_s);
    const qint64 orders = smallest ? 200 : args.size() > 1 ? args.at(1).toLongLong() : 200000;
    const int rounds = smallest ? 1 : args.size() > 2 ? std::max(1, args.at(2).toInt()) : 2;
    if (orders < 10) {
        std::fprintf(stderr, "usage: bench_apply_alive [ORDERS [ROUNDS]]\n");
        return 64;
    }
    QTemporaryDir scratch;
    if (qEnvironmentVariableIsEmpty("ZEVRA_REGISTRY_DIR"))
        qputenv("ZEVRA_REGISTRY_DIR", scratch.filePath(u"registry"_s).toLocal8Bit());
    qputenv("XDG_DATA_HOME", scratch.filePath(u"data"_s).toLocal8Bit());
    InstallSignOn();

    QString pristine = qEnvironmentVariable("ZEVRA_BENCH_APPLY_DB");
    if (pristine.isEmpty())
        pristine = scratch.filePath(u"bench.db"_s);
    pristine = QFileInfo(pristine).absoluteFilePath();
    Holder holder = TopHolder(pristine);
    QElapsedTimer clock;
    clock.start();
    if (holder.orders != orders) {
        QFile::remove(pristine);
        ServerProcess generator;
        if (!StartServer(
                generator, pristine,
                u"persons=1000,patients=%1,orders=%2"_s.arg(std::max<qint64>(1, orders / 10)).arg(orders)))
            return 1;
        generator.Stop(60000);
        holder = TopHolder(pristine);
    }
    const QString target = OtherProvider(pristine, holder.ien);
    std::printf("store %s: provider %s holds %lld orders (%.1f s to make ready)\n", qPrintable(pristine),
                qPrintable(holder.ien), static_cast<long long>(holder.orders), clock.elapsed() / 1000.0);
    if (holder.orders != orders || target.isEmpty()) {
        std::fprintf(stderr, "the store has no provider holding %lld orders\n",
                     static_cast<long long>(orders));
        return 1;
    }

    std::vector<double> plain, alive;
    int paints = 0;
    for (int round = 0; round < rounds; ++round) {
        for (const bool keepAlive : {false, true}) {
            const RunResult run = OneRun(pristine, scratch.filePath(u"run.db"_s), holder, target, keepAlive);
            if (!run.ok) {
                std::fprintf(stderr, "run %d (%s) failed: %d moved\n", round, keepAlive ? "alive" : "plain",
                             run.moved);
                return 1;
            }
            (keepAlive ? alive : plain).push_back(run.applyMs);
            if (keepAlive)
                paints = std::max(paints, run.paints);
            std::printf("   %-5s apply of %lld orders: %.1f ms%s\n", keepAlive ? "alive" : "plain",
                        static_cast<long long>(orders), run.applyMs,
                        keepAlive ? qPrintable(u", %1 paintings during it"_s.arg(run.paints)) : "");
        }
    }
    const double bestPlain = *std::min_element(plain.begin(), plain.end());
    const double bestAlive = *std::min_element(alive.begin(), alive.end());
    const double ratio = bestAlive / bestPlain;
    std::printf(
        "Apply of %lld orders, fastest of %d each: plain %.1f ms, alive %.1f ms, ratio %.3f (goal <= 1.10): "
        "%s\n",
        static_cast<long long>(orders), rounds, bestPlain, bestAlive, ratio,
        ratio <= 1.10 ? "met" : "NOT met");
    // At the smallest size the call is too short to say anything about the ratio; the run shows the
    // program works end to end.
    return 0;
}
