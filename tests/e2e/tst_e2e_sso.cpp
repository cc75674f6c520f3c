// Single sign-on end to end over real TLS: the project's token request with the user's
// certificate to zevra-server's token service, then "JMS ESSO VALIDATE" to the same server; an
// unknown certificate's identity bound after a window sign-on; replayed, altered and expired
// tokens refused, and so are tokens with hostile signatures or over the size bound; certificate
// names taken whole; nothing secret written anywhere.

#include "E2eSupport.h"

#include "WireReader.h"
#include "broker/transport/TZPQWinsock.h"
#include "common/Registry.h"
#include "fixtures/DoublingStylesheet.h"
#include "fixtures/RegistryFolder.h"
#include "fixtures/ScriptedUserInterface.h"
#include "fixtures/TestPki.h"
#include "platform/TokenSource.h"
#include "platform/UserInterface.h"
#include "signon/StsTokenSource.h"
#include "sts/IdentityDirectory.h"
#include "sts/SamlAssertion.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace zevra;
using namespace zevra::testing;
using namespace zevra::testing::e2e;
using namespace Qt::Literals::StringLiterals;

namespace {

// The real token request, keeping what it fetched.
class RecordedToken final : public TokenSource {
public:
    QString Token;
    // The assignment's value is also what is returned, so the broker gets the token and Token
    // keeps the same text for comparison with what went over the wire. A second fetch overwrites
    // the first.
    QString FetchToken() override { return Token = FReal.FetchToken(); }

private:
    StsTokenSource FReal;
};

// Hands out the same text at each fetch, so a test can present a token that it has changed or that
// was already used.
class FixedToken final : public TokenSource {
public:
    QString Token;
    QString FetchToken() override { return Token; }
};

// A file that cannot be opened gives an empty string, just as an empty file does.
QString ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The base64 body of a PEM key: what must never be copied anywhere.
QString KeyBody(const QString& keyFile) {
    // The BEGIN and END lines are dropped and the rest is joined without separators, so three
    // lines of 64 characters become one run of 192.
    QStringList lines = ReadAll(keyFile).split(u'\n', Qt::SkipEmptyParts);
    lines.removeIf([](const QString& line) { return line.startsWith(u"-----"); });
    return lines.join(QString());
}

// Takes the text from the first start marker to the first end marker after it. In "<a>xy</a>" with
// "<a>" and "</a>", from is 0 and to is 5, so mid(3, 2) gives "xy". A missing marker gives an
// empty string, the same as an empty value.
QString Between(const QString& text, const QString& start, const QString& end) {
    const qsizetype from = text.indexOf(start);
    const qsizetype to = text.indexOf(end, from);
    return from < 0 || to < 0 ? QString() : text.mid(from + start.size(), to - from - start.size());
}

} // namespace

class TestE2eSso : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void tokenSignOnWithoutWindow();
    void commandLineClientSignsOnByToken();
    void unknownCertificateBoundAfterWindowSignOn();
    void refusedTokenFallsThroughToWindow_data();
    void refusedTokenFallsThroughToWindow();
    void namesEqualInTheirFirstPartAreTwoOrNone_data();
    void namesEqualInTheirFirstPartAreTwoOrNone();

private:
    void UseCertificate(const TestPki::Issued& user);
    QString FetchedToken(const TestPki::Issued& user);

    // Holds the certificate and key files for the whole run: the Issued values carry paths that
    // the server's arguments and the settings refer to.
    QTemporaryDir FPkiFolder;
    // Optional so that init() can replace the folder before each test, while the server below
    // stays the same for all of them.
    std::optional<RegistryFolder> FRegistry;
    QString FAuthority;
    TestPki::Issued FService;
    TestPki::Issued FDemo1;
    TestPki::Issued FStranger;
    QMap<int, std::pair<TestPki::Issued, TestPki::Issued>> FLongNames; // by the names' length
    std::unique_ptr<ServerProcess> FServer;
    std::unique_ptr<ScriptedUserInterface> FUi;
    // A member and not a local, because it is installed by address and must outlive a test
    // function that returns early on a failed check, until cleanup() uninstalls it.
    FixedToken FFixed;
};

void TestE2eSso::initTestCase() {
    // A skip in initTestCase() skips all the test functions, so none of them runs without
    // certificates or a server.
    if (const QString why = TestPki::UnavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    TestPki pki(FPkiFolder.path());
    QVERIFY2(pki.MakeAuthority(), qPrintable(pki.Error()));
    FAuthority = pki.AuthorityCertificate();
    FService = pki.IssueService();
    FDemo1 = pki.Issue(u"demo1"_s, u"demo1@zevra.example.org"_s, TestPki::Use::Client);
    FStranger = pki.Issue(u"stranger"_s, u"stranger@zevra.example.org"_s, TestPki::Use::Client);
    QVERIFY2(FService.Ok && FDemo1.Ok && FStranger.Ok, qPrintable(pki.Error()));
    // Pairs of names equal in their first 255 characters, apart just before the "@".
    for (const int length : {300, int(server::sts::kMaxNameLength) + 1}) {
        // The domain has 18 characters, so for length 300 there are 300 - 1 - 18 = 281 letters,
        // then the digit that tells the two names apart, then the domain. A name cut at 255
        // characters would lose that digit and make the pair equal.
        const QString domain = u"@zevra.example.org"_s;
        const QString common = QString(length - 1 - domain.size(), u'a');
        FLongNames.insert(
            length, {pki.Issue(u"long%1a"_s.arg(length), common + u'1' + domain, TestPki::Use::Client),
                     pki.Issue(u"long%1b"_s.arg(length), common + u'2' + domain, TestPki::Use::Client)});
        QVERIFY2(FLongNames.value(length).first.Ok && FLongNames.value(length).second.Ok,
                 qPrintable(pki.Error()));
    }

    FServer = std::make_unique<ServerProcess>();
    ServerProcess::Options options;
    // Port 0 leaves the choice of port to the server. The real one is known from StsPort() after
    // the start, and init() builds the service's address from it.
    options.extraArguments = {u"--sts-port"_s, u"0"_s,       u"--sts-cert"_s,      FService.Certificate,
                              u"--sts-key"_s,  FService.Key, u"--sts-client-ca"_s, FAuthority};
    QVERIFY2(FServer->Start(options), qPrintable(FServer->ErrorText()));
    QVERIFY(FServer->StsPort() > 0);
}

void TestE2eSso::init() {
    // Replaces the folder of the previous test, so no certificate chosen there is carried over. It
    // must come before the settings are written.
    FRegistry.emplace();
    QVERIFY(FRegistry->IsValid());
    WriteRegistryText(RegistryRoot::LocalMachine, IamKey(), u"STS"_s,
                      u"https://localhost:%1/STS/RequestSecurityToken"_s.arg(FServer->StsPort()));
    FUi = std::make_unique<ScriptedUserInterface>();
    InstallUserInterface(FUi.get());
    // Clears the previous source before InstallSignOn() brings in the real one; in the other order
    // the real one would be removed. A test that wants its own source installs it after this.
    InstallTokenSource(nullptr);
    InstallSignOn(); // with it the token request to the service
    ContextLoginToken().clear();
}

// Runs after failed tests too. The trace and the token source may refer to locals of the test that
// has just returned, so they are dropped here, and the user interface is uninstalled before FUi
// destroys it.
void TestE2eSso::cleanup() {
    TZPQWinsock::Trace = {};
    InstallTokenSource(nullptr);
    InstallUserInterface(nullptr);
    TCallport::SetSignOnEntry({});
    TCallport::SetContextStepEntry({});
    FUi.reset();
    // One server serves all the tests, so its end is reported against the test during which it
    // stopped. The check comes last because a failing QVERIFY2 returns at once and would skip the
    // steps above.
    QVERIFY2(FServer->IsRunning(), qPrintable(FServer->Log()));
}

// Writes into the folder that init() made, replacing any user chosen earlier in the same test. The
// authority is written along with the user's pair because the client needs it to accept the
// service's own certificate.
void TestE2eSso::UseCertificate(const TestPki::Issued& user) {
    WriteRegistryText(RegistryRoot::CurrentUser, IamTlsKey(), u"Certificate"_s, user.Certificate);
    WriteRegistryText(RegistryRoot::CurrentUser, IamTlsKey(), u"Key"_s, user.Key);
    WriteRegistryText(RegistryRoot::CurrentUser, IamTlsKey(), u"TrustedCA"_s, FAuthority);
}

// Asks the service directly, past the installed token source and without any broker, so the token
// comes back not yet presented for sign-on. The user's certificate stays selected afterwards.
QString TestE2eSso::FetchedToken(const TestPki::Issued& user) {
    UseCertificate(user);
    StsTokenSource source;
    return source.FetchToken();
}

void TestE2eSso::tokenSignOnWithoutWindow() {
    UseCertificate(FDemo1);
    RecordedToken recorded;
    InstallTokenSource(&recorded);
    QByteArray validateMessage;
    // Keeps the bytes of the sent message that names the call, so the pieces can be checked as
    // they went over the wire. Received bytes are ignored.
    TZPQWinsock::Trace = [&](bool sent, QByteArrayView bytes) {
        if (sent && bytes.contains(QByteArrayView("JMS ESSO VALIDATE")))
            validateMessage = bytes.toByteArray();
    };
    // Declared after the recorder and the captured buffer, so it is destroyed before them and
    // anything it still sends at its end finds them alive.
    TCallport broker;
    Aim(broker, *FServer);
    const std::optional<EBrokerError> error = Connect(broker);
    QVERIFY2(!error, qPrintable(error ? error->Message() : QString()));
    QVERIFY(FUi->SignonWindows.isEmpty());
    QCOMPARE(broker.User().Name(), u"BRENNAN,CLAIRE M"_s);
    QCOMPARE(broker.QuixSECID(), u"1000000001"_s);
    QCOMPARE(broker.QuixADUPN(), u"claire.brennan@demo.zevra.example"_s);
    // The notice with its connection line, as after every sign-on without codes.
    QCOMPARE(FUi->Notices.size(), 1);
    QVERIFY2(FUi->Notices.first().Connection.contains(u"has a connection to"_s),
             qPrintable(FUi->Notices.first().Connection));
    QVERIFY(FServer->Log().contains(u"(JMS ESSO VALIDATE)"_s));

    // The token went in pieces of 200 characters: never 201 in a row.
    const QString token = recorded.Token;
    // More than 400 characters means at least three pieces, so the checks below see full pieces as
    // well as the last one.
    QVERIFY(token.size() > 400);
    // The server's own reader takes the captured bytes apart, so the message must be whole and
    // well formed for the test to go on.
    server::WireMessage sent;
    QCOMPARE(server::WireReader::ReadOne(validateMessage, &sent).status,
             server::WireReader::Status::Complete);
    QCOMPARE(sent.request.params.size(), 1);
    const auto& pieces = sent.request.params.first().entries;
    // Division rounded up: 400 characters give 599 / 200 = 2 pieces, and 401 give 600 / 200 = 3.
    QCOMPARE(pieces.size(), (token.size() + 199) / 200);
    QString joined;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        // Pieces are numbered from 0 without gaps, and all but the last are exactly 200 long.
        // Joined in that order they must give the token back unchanged.
        QCOMPARE(pieces.at(i).first, QString::number(i));
        QVERIFY(pieces.at(i).second.size() == 200 || i == pieces.size() - 1);
        joined += pieces.at(i).second;
    }
    QCOMPARE(joined, token);

    // Neither the token nor the user's key is in the server's log or the settings.
    const QString signature = Between(token, u"<SignatureValue>"_s, u"</SignatureValue>"_s);
    // An empty string is contained in any text, so a signature that was not found would make the
    // checks below fail for the wrong reason.
    QVERIFY(signature.size() > 40);
    const QString settings =
        ReadAll(FRegistry->Path() + u"/user.ini"_s) + ReadAll(FRegistry->Path() + u"/machine.ini"_s);
    for (const QString& secret : {signature, KeyBody(FDemo1.Key)}) {
        QVERIFY(!FServer->Log().contains(secret));
        QVERIFY(!settings.contains(secret));
    }
}

void TestE2eSso::commandLineClientSignsOnByToken() {
    UseCertificate(FDemo1);
    QProcess rpc;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The client is a process of its own, so it is pointed at this test's settings folder through
    // its environment to find the certificate and the service.
    environment.insert(u"ZEVRA_REGISTRY_DIR"_s, FRegistry->Path());
    // A value set on the machine that runs the tests must not be inherited, or the sign-on might
    // not rest on the token.
    environment.remove(u"ZEVRA_ACCESS_VERIFY"_s);
    rpc.setProcessEnvironment(environment);
    // With no input to read, a prompt meets the end of the file and does not wait for someone to
    // type.
    rpc.setStandardInputFile(QProcess::nullDevice());
    rpc.start(QStringLiteral(ZEVRA_BINARY_DIR "/tools/zevra-rpc/zevra-rpc"),
              {u"S="_s + FServer->Host(), u"P=%1"_s.arg(FServer->Port()), u"--trace"_s, u"QXWU NEWPERS"_s,
               QString(), u"1"_s, u"PROVIDER"_s});
    QVERIFY(rpc.waitForFinished(60000));
    const QString out = QString::fromUtf8(rpc.readAllStandardOutput());
    const QString err = QString::fromUtf8(rpc.readAllStandardError());
    const QString both = out + err;
    QCOMPARE(rpc.exitCode(), 0);
    QVERIFY2(out.contains(u"ABERNATHY,LAURA J"_s), qPrintable(both));
    QVERIFY2(both.contains(u"has a connection to"_s), qPrintable(both));
    QVERIFY(err.contains(u"JMS ESSO VALIDATE"_s)); // the trace shows the call ...
    QVERIFY(!both.contains(u"SignatureValue"_s));  // ... but not the token
    QVERIFY(!both.contains(KeyBody(FDemo1.Key)));
}

void TestE2eSso::unknownCertificateBoundAfterWindowSignOn() {
    UseCertificate(FStranger);
    // Queued before connecting, since the window opens while Connect() is running and plays these
    // steps then.
    FUi->QueueSignonWindow({SignonStep::TypeAccess(Admin().access), SignonStep::TypeVerify(Admin().verify),
                            SignonStep::PressOk()});
    {
        TCallport broker;
        Aim(broker, *FServer);
        const std::optional<EBrokerError> error = Connect(broker);
        QVERIFY2(!error, qPrintable(error ? error->Message() : QString()));
        QCOMPARE(FUi->SignonWindows.size(), 1); // the token knew no account: the window
        QVERIFY(!broker.QuixSECID().isEmpty());
    }
    // The log comes from another process and may lag behind the sign-on, so the check is repeated
    // until the line appears or the time runs out.
    QTRY_VERIFY(FServer->Log().contains(u"token identity bound to user "_s));

    // The next sign-on needs no codes.
    FUi = std::make_unique<ScriptedUserInterface>();
    // The new interface has no scripted steps and no recorded windows, so the check below speaks
    // of the second sign-on alone. It must be installed again because the previous object is gone.
    InstallUserInterface(FUi.get());
    TCallport again;
    Aim(again, *FServer);
    const std::optional<EBrokerError> error = Connect(again);
    QVERIFY2(!error, qPrintable(error ? error->Message() : QString()));
    QVERIFY(FUi->SignonWindows.isEmpty());
    // The certificate now leads to the account whose codes were typed in the window.
    QCOMPARE(again.User().Name(), u"BRENNAN,CLAIRE M"_s);
}

// The rows share one server and one growing log, so each expects a reason text of its own that no
// other row can supply.
void TestE2eSso::refusedTokenFallsThroughToWindow_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("logged");
    QTest::newRow("replayed") << u"replayed"_s << u"token refused: seen before"_s;
    QTest::newRow("altered by one character") << u"altered"_s << u"token refused: signature not valid"_s;
    QTest::newRow("past its window") << u"expired"_s << u"token refused: past its validity window"_s;
    QTest::newRow("an XSLT transform doubling its work")
        << u"xslt"_s << u"token refused: signature not of the accepted form"_s;
    QTest::newRow("one character over the bound")
        << u"oversized"_s << u"token refused: larger than a token can be"_s;
}

void TestE2eSso::refusedTokenFallsThroughToWindow() {
    QFETCH(QString, kind);
    QFETCH(QString, logged);
    QString token;
    if (kind == u"expired") {
        // Signed with the service's own certificate and key, so the signature holds and the age is
        // what gets the token refused: its time lies 3600 seconds back.
        const server::sts::AssertionSigner signer(FService.Certificate, FService.Key);
        token = QString::fromUtf8(signer.SignedResponse(
            {{u"claire.brennan@demo.zevra.example"_s}, u"demo1@zevra.example.org"_s, u"1000000001"_s},
            u"https://localhost/Pelvan_Callport/tst_e2e_sso"_s, 300,
            QDateTime::currentDateTimeUtc().addSecs(-3600)));
    } else {
        token = FetchedToken(FDemo1);
        QVERIFY(!token.isEmpty());
    }
    if (kind == u"altered") {
        // Makes sure the replacement hits something; otherwise an unchanged, valid token would be
        // presented. The new identifier has the same length, so just the signed content differs.
        QVERIFY(token.contains(u">1000000001<"_s));
        token.replace(u">1000000001<"_s, u">1000000002<"_s);
    } else if (kind == u"xslt") {
        QVERIFY(token.contains(u"<Transforms>"_s));
        token.replace(u"<Transforms>"_s, u"<Transforms>"_s + DoublingStylesheet(22));
    } else if (kind == u"oversized") {
        // Spaces fill the token to one past the bound: with a bound of 1000 and a token of 600,
        // 401 are added to make 1001.
        token += QString(server::sts::kMaxTokenBytes + 1 - token.size(), u' ');
    }
    FFixed.Token = token;
    InstallTokenSource(&FFixed);
    // The first use has to succeed without a window, so that the refusal below can come only from
    // presenting the same token again.
    if (kind == u"replayed") {
        TCallport first;
        Aim(first, *FServer);
        QVERIFY(!Connect(first));
        QVERIFY(FUi->SignonWindows.isEmpty());
    }
    // The refused token leaves the sign-on window; closed, the sign-on is not completed.
    TCallport broker;
    Aim(broker, *FServer);
    const std::optional<EBrokerError> error = Connect(broker);
    QVERIFY(error);
    QCOMPARE(error->Code, 20004);
    QVERIFY(!broker.Connected());
    QCOMPARE(FUi->SignonWindows.size(), 1);
    QTRY_VERIFY2(FServer->Log().contains(logged), qPrintable(FServer->Log().right(600)));
}

void TestE2eSso::namesEqualInTheirFirstPartAreTwoOrNone_data() {
    QTest::addColumn<int>("length");
    QTest::addColumn<bool>("answered");
    QTest::newRow("300 characters: two identities") << 300 << true;
    QTest::newRow("longer than the directory holds: none") << int(server::sts::kMaxNameLength) + 1 << false;
}

void TestE2eSso::namesEqualInTheirFirstPartAreTwoOrNone() {
    QFETCH(int, length);
    QFETCH(bool, answered);
    // value() returns a copy, and the const reference keeps that copy alive to the end of the
    // function.
    const auto& [first, second] = FLongNames.value(length);
    QVERIFY(first.Ok && second.Ok);
    const QString secidMarker = u"<saml:Attribute Name=\"urn:kz:vrm:iam:secid\"><saml:AttributeValue>"_s;
    QStringList secids;
    for (const TestPki::Issued& user : {first, second}) {
        const QString token = FetchedToken(user);
        // A name over the directory's limit gets no token at all, rather than one for a shortened
        // name.
        QCOMPARE(token.isEmpty(), !answered);
        secids.append(Between(token, secidMarker, u"</saml:AttributeValue>"_s));
        QCOMPARE(secids.last().isEmpty(), !answered);
    }
    // Had the names been cut to their common first part, both certificates would have led to one
    // identity and the same identifier.
    if (answered)
        QVERIFY2(secids.first() != secids.last(), qPrintable(secids.join(u' ')));
    else
        QTRY_VERIFY(FServer->Log().contains(u"longer than the directory holds"_s));
}

QTEST_GUILESS_MAIN(TestE2eSso)
#include "tst_e2e_sso.moc"
