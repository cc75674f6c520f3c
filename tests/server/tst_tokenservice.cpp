// The token service over real TLS with certificates made by the test: an exchange has one
// deadline for the whole of it, however the client drips its bytes; connections past the cap
// for one address or in all are closed at once while other clients are served; stopping ends
// stalled exchanges; a certificate name is taken whole, and one longer than the directory holds
// gets no assertion.

#include "fixtures/TestPki.h"
#include "fixtures/TokenServiceClients.h"
#include "sts/IdentityDirectory.h"
#include "sts/TokenService.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

#include <mutex>
#include <unistd.h>

using namespace zevra::server::sts;
using namespace zevra::testing;
using namespace Qt::Literals::StringLiterals;

class TestTokenService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void genuineRequestAnswered();
    void exchangeHasOneDeadline();
    void connectionsCappedPerAddressAndInAll();
    void stopEndsStalledExchanges();
    void namesTakenWhole_data();
    void namesTakenWhole();

private:
    TokenAnswer Request(const TestPki::Issued& user, const QString& from = u"127.0.0.1"_s) const {
        return RequestToken(FPort, user.Certificate, user.Key, FAuthority, SampleTokenRequestBody(), 10000,
                            from);
    }
    std::unique_ptr<TokenService> StartService(int exchangeSeconds);

    QTemporaryDir FFolder;
    std::unique_ptr<TestPki> FPki;
    QString FAuthority;
    TestPki::Issued FServiceCert;
    TestPki::Issued FUser;
    std::unique_ptr<TokenService> FService;
    quint16 FPort = 0;
    std::mutex FNamesMutex;
    QStringList FLookedUp; // the names the directory was asked for
};

void TestTokenService::initTestCase() {
    if (const QString why = TestPki::UnavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    FPki = std::make_unique<TestPki>(FFolder.path());
    QVERIFY2(FPki->MakeAuthority(), qPrintable(FPki->Error()));
    FAuthority = FPki->AuthorityCertificate();
    FServiceCert = FPki->IssueService();
    FUser = FPki->Issue(u"demo1"_s, u"demo1@zevra.example.org"_s, TestPki::Use::Client);
    QVERIFY2(FServiceCert.Ok && FUser.Ok, qPrintable(FPki->Error()));
}

std::unique_ptr<TokenService> TestTokenService::StartService(int exchangeSeconds) {
    TokenServiceOptions options{u"127.0.0.1"_s, 0, FServiceCert.Certificate, FServiceCert.Key, FAuthority};
    options.exchangeSeconds = exchangeSeconds;
    options.maxConnections = 12;
    options.maxPerAddress = 4;
    auto service = std::make_unique<TokenService>(options, [this](const QString& name) {
        std::lock_guard lock(FNamesMutex);
        FLookedUp.append(name);
        return std::optional<AssertionIdentity>(AssertionIdentity{{name}, name, u"1000000001"_s});
    });
    FPort = service->Start();
    return service;
}

void TestTokenService::init() {
    FService = StartService(2);
    QVERIFY(FPort > 0);
    std::lock_guard lock(FNamesMutex);
    FLookedUp.clear();
}

void TestTokenService::cleanup() {
    FService.reset();
}

void TestTokenService::genuineRequestAnswered() {
    const TokenAnswer answer = Request(FUser);
    QVERIFY2(answer.http.startsWith("HTTP/1.1 200 OK"),
             qPrintable(answer.error + QString::fromUtf8(answer.http)));
    QVERIFY(answer.http.contains("<saml:Assertion"));
    QVERIFY(answer.http.contains("demo1@zevra.example.org"));
}

void TestTokenService::exchangeHasOneDeadline() {
    // A byte every 100 ms never lets a read wait long, yet the exchange ends at its deadline.
    StallingClients stalling;
    QElapsedTimer clock;
    clock.start();
    QVERIFY(stalling.Open(FPort, 1, 1, 4, std::chrono::milliseconds(100)));
    QTRY_COMPARE_WITH_TIMEOUT(stalling.ClosedByServer(), 2, 8000);
    QVERIFY2(clock.elapsed() >= 1800, qPrintable(QString::number(clock.elapsed())));
    // Meanwhile and after, a genuine request is answered.
    QVERIFY(Request(FUser).http.startsWith("HTTP/1.1 200 OK"));
}

void TestTokenService::connectionsCappedPerAddressAndInAll() {
    // A deadline long enough that no held connection is cut while the test looks.
    FService.reset();
    FService = StartService(30);
    // Four from one address are held; the fifth from it is closed at once.
    StallingClients first;
    QVERIFY(first.Open(FPort, 4, 0, 4, std::chrono::milliseconds(100)));
    const int fifth = ConnectFrom(u"127.0.0.2"_s, FPort);
    QVERIFY(fifth >= 0);
    QVERIFY(ClosedByPeer(fifth, 1000));
    close(fifth);
    QCOMPARE(first.ClosedByServer(), 0);
    QVERIFY(Request(FUser).http.startsWith("HTTP/1.1 200 OK")); // another address is served

    // Twelve in all: one more from a new address is closed at once, until places come free.
    StallingClients more;
    QVERIFY(more.Open(FPort, 4, 0, 4, std::chrono::milliseconds(100), 3));
    StallingClients yetMore;
    QVERIFY(yetMore.Open(FPort, 4, 0, 4, std::chrono::milliseconds(100), 4));
    // Once the service has taken them all, a request is closed unanswered.
    QTRY_COMPARE_WITH_TIMEOUT(FService->OpenExchanges(), 12, 10000);
    QVERIFY(Request(FUser).http.isEmpty());
    more.Release();
    QTRY_VERIFY_WITH_TIMEOUT(Request(FUser).http.startsWith("HTTP/1.1 200 OK"), 2000);
}

void TestTokenService::stopEndsStalledExchanges() {
    FService.reset();
    FService = StartService(60);
    StallingClients stalling;
    QVERIFY(stalling.Open(FPort, 3, 3, 2, std::chrono::milliseconds(100)));
    QTRY_COMPARE(FService->OpenExchanges(), 6);
    QElapsedTimer clock;
    clock.start();
    FService->Stop();
    QVERIFY2(clock.elapsed() < 2000, qPrintable(QString::number(clock.elapsed())));
    QTRY_COMPARE_WITH_TIMEOUT(stalling.ClosedByServer(), 6, 2000);
}

void TestTokenService::namesTakenWhole_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("answered");
    QTest::newRow("the longest the directory holds") << int(kMaxNameLength) << true;
    QTest::newRow("one character longer") << int(kMaxNameLength) + 1 << false;
    QTest::newRow("far longer") << 2 * int(kMaxNameLength) << false;
}

void TestTokenService::namesTakenWhole() {
    QFETCH(int, length);
    QFETCH(bool, answered);
    const QString domain = u"@zevra.example.org"_s;
    const QString name = QString(length - domain.size(), u'a') + domain;
    const TestPki::Issued user = FPki->Issue(u"long%1"_s.arg(length), name, TestPki::Use::Client);
    QVERIFY2(user.Ok, qPrintable(FPki->Error()));
    const TokenAnswer answer = Request(user);
    std::lock_guard lock(FNamesMutex);
    if (answered) {
        QVERIFY2(answer.http.startsWith("HTTP/1.1 200 OK"), qPrintable(QString::fromUtf8(answer.http)));
        QCOMPARE(FLookedUp, QStringList{name});
        QVERIFY(answer.http.contains(name.toUtf8()));
    } else {
        QVERIFY2(answer.http.startsWith("HTTP/1.1 403"), qPrintable(QString::fromUtf8(answer.http)));
        QVERIFY(!answer.http.contains("Assertion"));
        QVERIFY(FLookedUp.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestTokenService)
#include "tst_tokenservice.moc"
