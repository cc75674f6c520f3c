// The socket session against a loopback peer, each figure beside its baseline from the same run:
//  1. the keep-alive call "ZPQ IM HERE" through TZPQWinsock::tCall against a plain socket
//     ping-pong of the same byte counts (goal: median within 1.5 times the plain median);
//  2. a 50 MB reply received and split into lines through TCallport::lstCall (which has the
//     transport cut the lines as the reply arrives), against raw loopback throughput of the same
//     bytes (goal: at least a third of it), with the peak memory of the receive and split (goal:
//     under 6 times the reply size). For comparison: the reply received as text through tCall
//     alone, and as text then split by SplitPlainTextLines (the route of a caller that splits
//     strCall's text). ZEVRA_BENCH_PEAK_ROUTE=text measures the peak memory of that route instead.
//     And the floors of any design: the reply merely received into new memory of its size, at
//     one and at two bytes a character, with nothing decoded and no lines cut.
// More round-trip candidates join by adding a RoundTrip entry (see roundTrips below).

#include "broker/TCallport.h"
#include "broker/transport/TZPQWinsock.h"
#include "common/Lines.h"
#include "support/BenchSize.h"
#include "support/LoopbackPeer.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace zevra;
using zevra::bench::SendAll;

namespace {

// The long reply: 50 blocks of a megabyte, one at the smallest size (main sets it).
qsizetype BigReplyBlocks = 50;
constexpr qsizetype BlockSize = 1 << 20;
qsizetype BigReplySize = 2 + BigReplyBlocks * BlockSize + 1;

const QByteArray keepAliveMessage =
    QByteArray("[ZPQ]11302") + '\x05' + "1.106" + '\x0b' + "ZPQ IM HERE" + "54f" + '\x04';
const QByteArray smallReply = QByteArray("\0\0"
                                         "1\x04",
                                         4);
const QByteArray acceptReply = QByteArray("\0\0"
                                          "accept\x04",
                                          9);

// One megabyte of result lines shaped like the order list's.
QByteArray LineBlock() {
    QByteArray block;
    block.reserve(BlockSize);
    for (int i = 0; block.size() < BlockSize; ++i)
        block += QByteArray("PATIENT") + QByteArray::number(100000 + i) + ",NAME^" +
                 QByteArray::number(7000000 + i) + "^" + QByteArray::number(9000000 + 3 * i) +
                 "^3241231.1200^ACTIVE\r\n";
    block.truncate(BlockSize - 2);
    block += "\r\n";
    return block;
}

// The processors the round trips run on: the client on one, every server thread of the peer on
// another. Left to the scheduler, a wake-up lands on a warm or on a cold processor by chance, and
// on a virtual machine that alone moves a round trip between 20 and 100 us, whichever candidate
// it is; pinned, both candidates wake the same way. -1: not pinned (one processor only).
int clientCpu = -1;
int serverCpu = -1;

void ChooseProcessors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return;
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE && cpus.size() < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            cpus.push_back(cpu);
    if (cpus.size() == 2) {
        clientCpu = cpus[0];
        serverCpu = cpus[1];
    }
}

void PinThisThread(int cpu) {
    if (cpu < 0)
        return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    ::pthread_setaffinity_np(::pthread_self(), sizeof one, &one);
}

// The answers of the run's loopback server: the connect command is accepted, "BIG" gets the
// 50 MB reply (the one block of lines sent again and again), anything else the four-byte reply
// of the keep-alive.
class Answers {
public:
    Answers() : FBlock(LineBlock()) {}
    bool operator()(int fd, const QByteArray& message) const {
        if (message.contains("TCPConnect"))
            return SendAll(fd, acceptReply.constData(), acceptReply.size());
        if (message.contains("\x03"
                             "BIG")) {
            bool ok = SendAll(fd, "\0\0", 2);
            for (qsizetype i = 0; ok && i < BigReplyBlocks; ++i)
                ok = SendAll(fd, FBlock.constData(), FBlock.size());
            return ok && SendAll(fd, "\x04", 1);
        }
        return SendAll(fd, smallReply.constData(), smallReply.size());
    }

private:
    const QByteArray FBlock;
};

bench::LoopbackPeer* peer = nullptr;

int PlainConnect() {
    return bench::PlainConnect(peer->Port());
}

// Sends `message` and reads until a chunk ends with chr(4); the byte count received.
qsizetype PlainExchange(int fd, const QByteArray& message, std::vector<char>& buffer) {
    SendAll(fd, message.constData(), message.size());
    qsizetype total = 0;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            return -1;
        total += n;
        if (buffer[static_cast<size_t>(n - 1)] == '\x04')
            return total;
    }
}

struct Session {
    TZPQWinsock transport;
    int handle = -1;
    Session() { handle = transport.NetworkConnect(QStringLiteral("127.0.0.1"), peer->Port()); }
    ~Session() { transport.NetworkDisconnect(handle); }
    QString Call(const QString& procedure, const QString& version) {
        QString sec, app;
        return transport.tCall(handle, procedure, version, nullptr, sec, app, 300);
    }
};

// --- round trips --------------------------------------------------------------------------

// A round-trip candidate: set up once, then one call per iteration.
struct RoundTrip {
    const char* Name;
    std::function<std::function<void()>()> Prepare;
};

std::vector<RoundTrip> roundTrips = {
    {"plain_socket_ping_pong",
     [] {
         auto fd = std::make_shared<int>(PlainConnect());
         auto buffer = std::make_shared<std::vector<char>>(64);
         return std::function<void()>(
             [fd, buffer] { benchmark::DoNotOptimize(PlainExchange(*fd, keepAliveMessage, *buffer)); });
     }},
    {"TZPQWinsock_tCall",
     [] {
         auto session = std::make_shared<Session>();
         return std::function<void()>([session] {
             benchmark::DoNotOptimize(session->Call(QStringLiteral("ZPQ IM HERE"), QStringLiteral("1.106")));
         });
     }},
};

void BM_KeepAliveRoundTrip(benchmark::State& state) {
    const auto call = roundTrips[static_cast<size_t>(state.range(0))].Prepare();
    for (auto _ : state)
        call();
    state.SetLabel(roundTrips[static_cast<size_t>(state.range(0))].Name);
}

// --- the long reply -----------------------------------------------------------------------

void BM_BigReplyRaw(benchmark::State& state) {
    const int fd = PlainConnect();
    std::vector<char> buffer(1 << 18);
    qsizetype received = 0;
    for (auto _ : state)
        received = PlainExchange(fd,
                                 QByteArray("\x03"
                                            "BIG\x04"),
                                 buffer);
    ::close(fd);
    if (received != BigReplySize)
        state.SkipWithError("the raw receive did not get the whole reply");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BigReplySize);
}

// The broker of the lines route, on a peer that needs no sign-on.
struct BrokerSession {
    TCallport broker;
    BrokerSession() {
        TCallport::SetSignOnEntry([](TCallport&) {});
        broker.SetServer(QStringLiteral("127.0.0.1"));
        broker.SetListenerPort(peer->Port());
        broker.SetConnected(true);
    }
    ~BrokerSession() {
        broker.SetConnected(false);
        TCallport::SetSignOnEntry({});
    }
    qsizetype Lines() {
        broker.SetRemoteProcedure(QStringLiteral("BIG"));
        broker.SetRpcVersion(QStringLiteral("0"));
        QStringList lines;
        broker.lstCall(lines);
        return lines.size();
    }
};

qsizetype ReceiveTextAndSplit(Session& session) {
    const QStringList lines = SplitPlainTextLines(session.Call(QStringLiteral("BIG"), QStringLiteral("0")));
    return lines.size();
}

void BM_BigReplyLines(benchmark::State& state) {
    BrokerSession session;
    qsizetype lines = 0;
    for (auto _ : state)
        lines = session.Lines();
    state.counters["lines"] = static_cast<double>(lines);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BigReplySize);
}

void BM_BigReplyTextThenSplit(benchmark::State& state) {
    Session session;
    qsizetype lines = 0;
    for (auto _ : state)
        lines = ReceiveTextAndSplit(session);
    state.counters["lines"] = static_cast<double>(lines);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BigReplySize);
}

// What the result alone costs on this machine: the same lines copied into a new list from text
// already in memory (no network, no decoding, no search for the breaks), and freed again.
// No receive can split faster than this.
void BM_LineListAlone(benchmark::State& state) {
    QByteArray bytes;
    for (qsizetype i = 0; i < BigReplyBlocks; ++i)
        bytes += LineBlock();
    const QString text = QString::fromLatin1(bytes);
    std::vector<std::pair<qsizetype, qsizetype>> spans;
    for (qsizetype start = 0; start < text.size();) {
        const qsizetype end = text.indexOf(u'\r', start);
        spans.emplace_back(start, end - start);
        start = end + 2;
    }
    for (auto _ : state) {
        QStringList lines;
        for (const auto& [start, size] : spans)
            lines.emplaceBack(text.constData() + start, size);
        benchmark::DoNotOptimize(lines.size());
    }
    state.counters["lines"] = static_cast<double>(spans.size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BigReplySize);
}

// Sends `message` and receives its reply straight into `into` (room for `capacity` bytes) until
// a chunk ends with chr(4); the byte count received, -1 on failure or overflow.
qsizetype PlainExchangeInto(int fd, const QByteArray& message, char* into, qsizetype capacity) {
    SendAll(fd, message.constData(), message.size());
    qsizetype total = 0;
    while (total < capacity) {
        const ssize_t n = ::recv(fd, into + total, static_cast<size_t>(capacity - total), 0);
        if (n <= 0)
            return -1;
        total += n;
        if (into[total - 1] == '\x04')
            return total;
    }
    return -1;
}

// The floors of any receive that keeps the reply, whatever its design: the same bytes received
// into new memory of the reply's size and freed after each reply, the way a result is, with
// nothing decoded and no lines cut. "bytes" keeps one byte a character; "text" widens each chunk
// into two bytes a character, as any text of the reply must be. Where the first touch of a fresh
// page is dear, this alone costs more than the receive itself.
void BM_BigReplyKeptFloor(benchmark::State& state) {
    const bool asText = state.range(0) == 1;
    const int fd = PlainConnect();
    std::vector<char> chunk(1 << 18);
    qsizetype received = 0;
    for (auto _ : state) {
        if (asText) {
            std::unique_ptr<char16_t[]> text(new char16_t[BigReplySize]);
            const QByteArray message("\x03"
                                     "BIG\x04");
            SendAll(fd, message.constData(), message.size());
            received = 0;
            for (;;) {
                const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
                if (n <= 0 || received + n > BigReplySize) {
                    received = -1;
                    break;
                }
                for (ssize_t i = 0; i < n; ++i)
                    text[static_cast<size_t>(received + i)] =
                        static_cast<uchar>(chunk[static_cast<size_t>(i)]);
                received += n;
                if (chunk[static_cast<size_t>(n - 1)] == '\x04')
                    break;
            }
            benchmark::DoNotOptimize(text.get());
        } else {
            std::unique_ptr<char[]> bytes(new char[BigReplySize]);
            received = PlainExchangeInto(fd,
                                         QByteArray("\x03"
                                                    "BIG\x04"),
                                         bytes.get(), BigReplySize);
            benchmark::DoNotOptimize(bytes.get());
        }
    }
    ::close(fd);
    if (received != BigReplySize)
        state.SkipWithError("the receive did not get the whole reply");
    state.SetLabel(asText ? "text" : "bytes");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BigReplySize);
}

void BM_BigReplyOnly(benchmark::State& state) {
    Session session;
    for (auto _ : state)
        benchmark::DoNotOptimize(session.Call(QStringLiteral("BIG"), QStringLiteral("0")).size());
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * BigReplySize);
}
// Five repetitions of four long replies each; two of one at the smallest size.
void Register(bool smallest) {
    const int repetitions = smallest ? 2 : 5; // two at least: the figures are their medians
    const int iterations = smallest ? 1 : 4;
    auto longReply = [&](const char* name, void (*function)(benchmark::State&)) {
        return benchmark::RegisterBenchmark(name, function)
            ->Repetitions(repetitions)
            ->Iterations(iterations)
            ->Unit(benchmark::kMillisecond);
    };
    longReply("BM_BigReplyOnly", BM_BigReplyOnly);
    benchmark::RegisterBenchmark("BM_KeepAliveRoundTrip", BM_KeepAliveRoundTrip)
        ->DenseRange(0, 1)
        ->Repetitions(repetitions)
        ->Unit(benchmark::kMicrosecond)
        ->MinTime(smallest ? 0.001 : 0.5);
    longReply("BM_BigReplyRaw", BM_BigReplyRaw);
    longReply("BM_BigReplyLines", BM_BigReplyLines);
    longReply("BM_BigReplyTextThenSplit", BM_BigReplyTextThenSplit);
    longReply("BM_LineListAlone", BM_LineListAlone);
    longReply("BM_BigReplyKeptFloor", BM_BigReplyKeptFloor)->DenseRange(0, 1);
}

// Keeps the median of each benchmark.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred && run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                NsPerIteration[run.run_name.function_name +
                               (run.run_name.args.empty() ? std::string() : "/" + run.run_name.args)] =
                    run.GetAdjustedRealTime() * Scale(run.time_unit);
    }
    double Ns(const std::string& name) const {
        const auto found = NsPerIteration.find(name);
        return found == NsPerIteration.end() ? 0.0 : found->second;
    }

private:
    static double Scale(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kNanosecond:
            return 1.0;
        case benchmark::kMicrosecond:
            return 1e3;
        case benchmark::kMillisecond:
            return 1e6;
        case benchmark::kSecond:
            return 1e9;
        }
        return 1.0;
    }
    std::map<std::string, double> NsPerIteration;
};

double Median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Every round-trip candidate called in turn, in blocks of `block` calls, `rounds` times, each call
// timed by itself: the candidates see the same load on the machine over the run. Blocks rather
// than single calls: each candidate has its own server thread, and one that sat out the other's
// call wakes on a colder processor, which on a virtual machine costs more than the call itself.
// The median of each, in nanoseconds.
std::vector<double> InterleavedMedians(int rounds, int block) {
    std::vector<std::function<void()>> calls;
    for (const RoundTrip& candidate : roundTrips)
        calls.push_back(candidate.Prepare());
    std::vector<std::vector<double>> samples(calls.size());
    for (int round = 0; round < rounds; ++round) {
        for (size_t i = 0; i < calls.size(); ++i) {
            for (int n = 0; n < block; ++n) {
                const auto start = std::chrono::steady_clock::now();
                calls[i]();
                samples[i].push_back(
                    std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start)
                        .count());
            }
        }
    }
    std::vector<double> medians;
    for (auto& candidate : samples)
        medians.push_back(Median(std::move(candidate)));
    return medians;
}

long CurrentRssKb() {
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f)
        return 0;
    long pages = 0, resident = 0;
    const int read = std::fscanf(f, "%ld %ld", &pages, &resident);
    std::fclose(f);
    return read == 2 ? resident * (::sysconf(_SC_PAGESIZE) / 1024) : 0;
}

long MaxRssKb() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    const bool smallest = zevra::bench::TakeSmallestFlag(argc, argv);
    if (smallest) {
        BigReplyBlocks = 1;
        BigReplySize = 2 + BigReplyBlocks * BlockSize + 1;
    }
    QCoreApplication app(argc, argv);
    // The broker writes its registry defaults on creation: keep them out of the real store.
    QTemporaryDir registry;
    if (qEnvironmentVariableIsEmpty("ZEVRA_REGISTRY_DIR"))
        qputenv("ZEVRA_REGISTRY_DIR", registry.path().toLocal8Bit());
    const bool textRoutePeak = qgetenv("ZEVRA_BENCH_PEAK_ROUTE") == "text";

    ChooseProcessors();
    bench::LoopbackPeer loopback(Answers(), [] { PinThisThread(serverCpu); });
    peer = &loopback;

    // Peak memory of one long reply, received and split, measured before anything else has
    // raised the process's high-water mark.
    long peakKb = 0;
    qsizetype lineCount = 0;
    {
        Session session;
        BrokerSession broker;
        const long before = CurrentRssKb();
        const long maxBefore = MaxRssKb();
        lineCount = textRoutePeak ? ReceiveTextAndSplit(session) : broker.Lines();
        peakKb = MaxRssKb() - std::max(before, 0L);
        if (maxBefore > before)
            std::printf("(the high-water mark was %ld kB above the resident size before the reply)\n",
                        maxBefore - before);
    }

    Register(smallest);
    zevra::bench::BenchmarkCommandLine commandLine(argc, argv, smallest);
    benchmark::Initialize(&commandLine.Argc(), commandLine.Argv());
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    PinThisThread(clientCpu);
    const int rounds = smallest ? 2 : 40;
    const int block = smallest ? 20 : 500;
    const std::vector<double> interleaved = InterleavedMedians(rounds, block);
    const double plainNs = interleaved[0];
    const double tCallNs = interleaved[1];
    const double rawNs = reporter.Ns("BM_BigReplyRaw");
    const double receiveNs = reporter.Ns("BM_BigReplyOnly");
    const double linesNs = reporter.Ns("BM_BigReplyLines");
    const double textSplitNs = reporter.Ns("BM_BigReplyTextThenSplit");
    const double listAloneNs = reporter.Ns("BM_LineListAlone");
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    const double mb = static_cast<double>(BigReplySize) / 1e6;

    std::printf("\nKeep-alive round trip (median of %d calls each, in alternating blocks of %d, client on "
                "processor %d, peer on %d): plain socket ping-pong %.1f us, tCall %.1f us: ratio %.2f "
                "(goal <= 1.5: %s)\n",
                rounds * block, block, clientCpu, serverCpu, plainNs / 1e3, tCallNs / 1e3,
                ratio(tCallNs, plainNs),
                ratio(tCallNs, plainNs) > 0 && ratio(tCallNs, plainNs) <= 1.5 ? "met" : "NOT met");
    const double rawMBs = rawNs > 0 ? mb / (rawNs / 1e9) : 0;
    const double linesMBs = linesNs > 0 ? mb / (linesNs / 1e9) : 0;
    const double receiveMBs = receiveNs > 0 ? mb / (receiveNs / 1e9) : 0;
    std::printf(
        "%.1f MB reply (median): raw loopback %.0f MB/s, tCall alone (received as text) %.0f MB/s: %.2f of "
        "raw\n",
        mb, rawMBs, receiveMBs, ratio(receiveMBs, rawMBs));
    const double textSplitMBs = textSplitNs > 0 ? mb / (textSplitNs / 1e9) : 0;
    std::printf(
        "%.1f MB reply (median): raw loopback %.0f MB/s, tCall as text + SplitPlainTextLines %.0f MB/s: "
        "%.2f of raw\n",
        mb, rawMBs, textSplitMBs, ratio(textSplitMBs, rawMBs));
    std::printf(
        "%.1f MB reply (median): raw loopback %.0f MB/s, TCallport.lstCall into %lld lines %.0f MB/s: "
        "%.2f of raw (goal >= 0.33: %s)\n",
        mb, rawMBs, static_cast<long long>(lineCount), linesMBs, ratio(linesMBs, rawMBs),
        ratio(linesMBs, rawMBs) >= 1.0 / 3 ? "met" : "NOT met");
    const double listAloneMBs = listAloneNs > 0 ? mb / (listAloneNs / 1e9) : 0;
    std::printf(
        "(the result list alone, its %lld lines copied from memory and freed: %.0f MB/s = %.2f of raw, "
        "the ceiling of any receive into lines on this machine)\n",
        static_cast<long long>(lineCount), listAloneMBs, ratio(listAloneMBs, rawMBs));
    const double keptBytesNs = reporter.Ns("BM_BigReplyKeptFloor/0");
    const double keptTextNs = reporter.Ns("BM_BigReplyKeptFloor/1");
    const double keptBytesMBs = keptBytesNs > 0 ? mb / (keptBytesNs / 1e9) : 0;
    const double keptTextMBs = keptTextNs > 0 ? mb / (keptTextNs / 1e9) : 0;
    std::printf(
        "(the floors of any receive that keeps the reply in new memory, nothing else done: one byte a "
        "character %.0f MB/s = %.2f of raw, two bytes a character %.0f MB/s = %.2f of raw)\n",
        keptBytesMBs, ratio(keptBytesMBs, rawMBs), keptTextMBs, ratio(keptTextMBs, rawMBs));
    std::printf("Peak memory of receive + split (%s): %.1f MB = %.2f x the reply size (goal < 6: %s)\n",
                textRoutePeak ? "tCall as text + SplitPlainTextLines" : "TCallport.lstCall",
                static_cast<double>(peakKb) / 1024.0, static_cast<double>(peakKb) * 1024.0 / BigReplySize,
                static_cast<double>(peakKb) * 1024.0 / BigReplySize < 6 ? "met" : "NOT met");
    // A benchmark that could not time its calls is broken, whatever the size.
    const bool timed =
        plainNs > 0 && tCallNs > 0 && rawNs > 0 && receiveNs > 0 && linesNs > 0 && lineCount > 0;
    return timed ? 0 : 1;
}
