// Call time statistics of --stats.

#include "RpcStats.h"

#include <QTest>

#include <algorithm>
#include <numeric>
#include <random>

using namespace zevra::rpc;
using namespace Qt::StringLiterals;

namespace {
// Checks the minimum, median, 99th percentile and maximum computed from a list of call times, and
// the line that prints them. stats_data feeds unsorted lists and expected figures to stats, which
// runs ComputeStats on them; the larger lists come from OneTo, shuffled with a fixed seed. An
// empty list must give no result, and format checks the rounding of FormatStats on values set by
// hand.
std::vector<double> OneTo(int n) {
    std::vector<double> v(static_cast<std::size_t>(n));
    // Holding 1 to n makes the k-th smallest value k, so an expected figure is also its rank.
    std::iota(v.begin(), v.end(), 1.0);
    // Order of arrival must not matter.
    std::shuffle(v.begin(), v.end(), std::mt19937(42));
    return v;
}
} // namespace

class TestRpcStats : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void stats_data() {
        QTest::addColumn<std::vector<double>>("times");
        QTest::addColumn<double>("min");
        QTest::addColumn<double>("median");
        QTest::addColumn<double>("p99");
        QTest::addColumn<double>("max");
        QTest::newRow("one call") << std::vector<double>{5.5} << 5.5 << 5.5 << 5.5 << 5.5;
        QTest::newRow("odd count") << std::vector<double>{3, 1, 2} << 1.0 << 2.0 << 3.0 << 3.0;
        // The median is (2 + 3) / 2 = 2.5.
        QTest::newRow("even count: mean of the middle two")
            << std::vector<double>{4, 1, 3, 2} << 1.0 << 2.5 << 4.0 << 4.0;
        // The p99 rank is 99% of the count, rounded up: 99 for 100 calls, and 99.99 becomes 100
        // for 101 calls.
        QTest::newRow("100 calls: p99 is the 99th") << OneTo(100) << 1.0 << 50.5 << 99.0 << 100.0;
        QTest::newRow("101 calls: p99 is the 100th") << OneTo(101) << 1.0 << 51.0 << 100.0 << 101.0;
        QTest::newRow("1000 calls") << OneTo(1000) << 1.0 << 500.5 << 990.0 << 1000.0;
        QTest::newRow("one slow call in 100 is not the p99") << [] {
            std::vector<double> v(99, 1.0);
            v.push_back(500.0);
            return v;
        }() << 1.0 << 1.0 << 1.0 << 500.0;
        // Rank 99 now falls on the first slow call, 400, just behind the 98 fast ones.
        QTest::newRow("two slow calls in 100 are") << [] {
            std::vector<double> v(98, 1.0);
            v.push_back(400.0);
            v.push_back(500.0);
            return v;
        }() << 1.0 << 1.0 << 400.0 << 500.0;
    }
    void stats() {
        QFETCH(std::vector<double>, times);
        QFETCH(double, min);
        QFETCH(double, median);
        QFETCH(double, p99);
        QFETCH(double, max);
        const std::optional<CallStats> s = ComputeStats(times);
        // Must come before the fields are read: on failure QVERIFY leaves the test, so an empty
        // optional is not dereferenced.
        QVERIFY(s);
        QCOMPARE(s->count, int(times.size()));
        QCOMPARE(s->min, min);
        QCOMPARE(s->median, median);
        QCOMPARE(s->p99, p99);
        QCOMPARE(s->max, max);
    }

    void noCallsNoStats() { QVERIFY(!ComputeStats({})); }

    void format() {
        CallStats s;
        s.count = 10;
        s.min = 0.2104;
        s.median = 0.3;
        s.p99 = 1.02;
        s.max = 12.3456;
        // Times are rounded to three decimals: 12.3456 prints as 12.346.
        QCOMPARE(FormatStats(s), u"calls 10: min 0.210 ms, median 0.300 ms, p99 1.020 ms, max 12.346 ms\n"_s);
    }
};

QTEST_GUILESS_MAIN(TestRpcStats)
#include "tst_rpcstats.moc"
