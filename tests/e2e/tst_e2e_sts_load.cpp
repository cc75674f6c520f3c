// The token service of the real zevra-server under stalled clients: with 64 TCP clients that
// send nothing and 8 TLS clients that drip their ClientHello a byte at a time, the project's own
// token request is still answered within a second. The stalled clients come from several
// loopback addresses, each within the service's cap for one address.

#include "E2eSupport.h"

#include "common/Registry.h"
#include "fixtures/RegistryFolder.h"
#include "fixtures/TestPki.h"
#include "fixtures/TokenServiceClients.h"
#include "signon/StsTokenSource.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <optional>

using namespace zevra;
using namespace zevra::testing;
using namespace Qt::Literals::StringLiterals;

namespace {
constexpr int kSilent = 64;
constexpr int kDrippers = 8;
constexpr int kRuns = 5;

double Median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}
} // namespace

class TestE2eStsLoad : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void genuineRequestAnsweredBehindStalledClients();

private:
    // The milliseconds of each of kRuns token requests by the project's client; empty when one
    // brought no token.
    QList<double> TimedRequests();

    QTemporaryDir FPkiFolder;
    std::optional<RegistryFolder> FRegistry;
    ServerProcess FServer;
};

void TestE2eStsLoad::initTestCase() {
    if (const QString why = TestPki::UnavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    TestPki pki(FPkiFolder.path());
    QVERIFY2(pki.MakeAuthority(), qPrintable(pki.Error()));
    const TestPki::Issued service = pki.IssueService();
    const TestPki::Issued user = pki.Issue(u"demo1"_s, u"demo1@zevra.example.org"_s, TestPki::Use::Client);
    QVERIFY2(service.Ok && user.Ok, qPrintable(pki.Error()));
    ServerProcess::Options options;
    options.extraArguments = {u"--sts-port"_s, u"0"_s,      u"--sts-cert"_s,      service.Certificate,
                              u"--sts-key"_s,  service.Key, u"--sts-client-ca"_s, pki.AuthorityCertificate()};
    QVERIFY2(FServer.Start(options), qPrintable(FServer.ErrorText()));
    FRegistry.emplace();
    QVERIFY(FRegistry->IsValid());
    WriteRegistryText(RegistryRoot::LocalMachine, IamKey(), u"STS"_s,
                      u"https://localhost:%1/STS/RequestSecurityToken"_s.arg(FServer.StsPort()));
    WriteRegistryText(RegistryRoot::CurrentUser, IamTlsKey(), u"Certificate"_s, user.Certificate);
    WriteRegistryText(RegistryRoot::CurrentUser, IamTlsKey(), u"Key"_s, user.Key);
    WriteRegistryText(RegistryRoot::CurrentUser, IamTlsKey(), u"TrustedCA"_s, pki.AuthorityCertificate());
}

QList<double> TestE2eStsLoad::TimedRequests() {
    QList<double> millis;
    for (int run = 0; run < kRuns; ++run) {
        QElapsedTimer clock;
        clock.start();
        StsTokenSource source;
        if (source.FetchToken().isEmpty())
            return {};
        millis.append(double(clock.nsecsElapsed()) / 1e6);
    }
    return millis;
}

void TestE2eStsLoad::genuineRequestAnsweredBehindStalledClients() {
    const QList<double> unloaded = TimedRequests();
    QCOMPARE(unloaded.size(), kRuns);

    StallingClients stalling;
    QVERIFY(stalling.Open(FServer.StsPort(), kSilent, kDrippers, 8, std::chrono::milliseconds(500)));
    // UNAVOIDABLE: the service runs in the server's process, which shows nothing of the clients it
    // has taken in; a pause lets it take them before the requests are timed.
    QTest::qWait(300);
    const QList<double> loaded = TimedRequests();
    QCOMPARE(loaded.size(), kRuns);
    QCOMPARE(stalling.ClosedByServer(), 0); // they were held the while, not turned away
    qInfo("token request: unloaded median %.1f ms, behind %d silent and %d dripping clients %.1f ms "
          "(%.2f times), slowest %.1f ms",
          Median(unloaded), kSilent, kDrippers, Median(loaded), Median(loaded) / Median(unloaded),
          *std::max_element(loaded.begin(), loaded.end()));
    QVERIFY2(Median(loaded) < 1000, qPrintable(QString::number(Median(loaded))));
    QVERIFY(FServer.IsRunning());
}

QTEST_GUILESS_MAIN(TestE2eStsLoad)
#include "tst_e2e_sts_load.moc"
