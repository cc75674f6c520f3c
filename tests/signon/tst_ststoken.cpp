// The token request to the token service over real TLS: the request's exact bytes, the user's
// certificate proving the user, and every way the fetch can fail giving an empty token without
// a hang.

#include "common/Registry.h"
#include "fixtures/RegistryFolder.h"
#include "fixtures/TestPki.h"
#include "platform/Exceptions.h"
#include "signon/StsTokenSource.h"
#include "signon/TZPQQuixToken.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using namespace zevra;
using namespace zevra::testing;
using namespace std::chrono_literals;

namespace {

// What the token service answers in these tests: an assertion with two upn values.
const QByteArray AssertionAnswer =
    "<?xml version=\"1.0\"?>\r\n<samlp:Response xmlns:samlp=\"urn:oasis:names:tc:SAML:2.0:protocol\">"
    "<saml:Assertion xmlns:saml=\"urn:oasis:names:tc:SAML:2.0:assertion\">\r\n"
    "<saml:Attribute Name=\"upn\"><saml:AttributeValue>first@zevra.example.org</saml:AttributeValue>"
    "<saml:AttributeValue>second@zevra.example.org</saml:AttributeValue></saml:Attribute>\n"
    "<saml:Attribute Name=\"urn:oasis:names:tc:xspa:1.0:subject:subject-id\">"
    "<saml:AttributeValue>Demo One</saml:AttributeValue></saml:Attribute>"
    "<saml:Attribute Name=\"urn:kz:vrm:iam:secid\"><saml:AttributeValue>1000001</saml:AttributeValue>"
    "</saml:Attribute></saml:Assertion></samlp:Response>\r\n";

// A token service on loopback that requires a client certificate of its authority, records the
// request and answers it as told.
class TokenServiceDouble : public QSslServer {
public:
    // Answer sends the scripted reply. Silent takes in the whole request and then leaves the
    // connection open without a word, so the client has to end the wait by itself.
    enum class Mode { Answer, Silent };

    // The three arguments are file paths. The TLS settings are complete before listen, so there is
    // no moment at which a client could connect under the defaults.
    TokenServiceDouble(const QString& certificate, const QString& key, const QString& clientAuthority) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificateChain(QSslCertificate::fromPath(certificate));
        QFile keyFile(key);
        keyFile.open(QIODevice::ReadOnly);
        // The algorithm must match the key in the file, so the keys handed to this class have to
        // be elliptic curve keys.
        tls.setPrivateKey(QSslKey(&keyFile, QSsl::Ec));
        // Replaces the default authorities, so a client certificate is accepted only if it leads
        // to this one.
        tls.setCaCertificates(QSslCertificate::fromPath(clientAuthority));
        // On the server side Qt's automatic mode only asks for a certificate and goes on without
        // one. VerifyPeer makes the handshake fail unless the client proves itself.
        tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
        setSslConfiguration(tls);
        connect(this, &QTcpServer::pendingConnectionAvailable, this, &TokenServiceDouble::Accept);
        // Counts handshakes begun, not completed. Zero therefore shows that no client got as far
        // as starting TLS, which is how the tests prove that no request was tried.
        connect(this, &QSslServer::startedEncryptionHandshake, this, [this] { ++Handshakes; });
        // Port 0 lets the system pick a free port, so tests running side by side do not collide.
        // Address reads the port actually chosen.
        listen(QHostAddress::LocalHost, 0);
    }

    // Names the host localhost rather than giving its number, because the client compares this
    // name with the one in the service's certificate.
    QString Address() const {
        return QStringLiteral("https://localhost:%1/STS/RequestSecurityToken").arg(serverPort());
    }

    Mode Reply = Mode::Answer;
    // Sent unchanged as the body of the reply; a test that wants another answer sets it before
    // fetching.
    QByteArray Answer = AssertionAnswer;
    int Handshakes = 0;
    // The request line and headers without the blank line that ends them, so the last header has
    // no line end. Searches should look for the line break before a header, not the one after it.
    QByteArray RequestHead;
    QByteArray RequestBody;
    // The common name in the client's certificate, and so the proof of which user's certificate
    // was presented.
    QString ClientName;

private:
    void Accept() {
        // One signal can stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket* next = nextPendingConnection()) {
            // The cast holds because QSslServer queues QSslSocket objects; peerCertificate in Read
            // needs that type.
            auto* socket = static_cast<QSslSocket*>(next);
            socket->setParent(this);
            connect(socket, &QSslSocket::readyRead, this, [this, socket] { Read(socket); });
        }
    }

    // Runs for every piece that arrives and returns until the head and the full body are in
    // Buffer. Nothing is recorded from an incomplete body, and since Buffer is not emptied, one
    // double takes one request.
    void Read(QSslSocket* socket) {
        Buffer += socket->readAll();
        const qsizetype headEnd = Buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        RequestHead = Buffer.left(headEnd);
        qsizetype length = 0;
        for (const QByteArray& line : RequestHead.split('\n')) {
            // Header names may come in any case, hence toLower. The 15 is the length of
            // "content-length:", and trimmed drops the blank and the \r left by splitting at \n:
            // "Content-Length: 812\r" gives 812.
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // The 4 is the blank line \r\n\r\n between head and body. With the head ending at 200 and
        // a length of 800, the request is complete at 1004 bytes.
        if (Buffer.size() < headEnd + 4 + length)
            return;
        RequestBody = Buffer.mid(headEnd + 4, length);
        ClientName = socket->peerCertificate().subjectInfo(QSslCertificate::CommonName).value(0);
        // Stands after the recording, so that a test of the silent service can still show that the
        // request arrived.
        if (Reply == Mode::Silent)
            return;
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nConnection: close\r\nContent-Length: " +
                      QByteArray::number(Answer.size()) + "\r\n\r\n" + Answer);
        // Qt writes out what is still pending before it closes, so the reply is not cut short.
        socket->disconnectFromHost();
    }

    QByteArray Buffer;
};

// The address belongs to the machine, unlike the identity below, which is stored for the current
// user. Both go into the registry folder that init renews.
void SetTokenServiceAddress(const QString& address) {
    WriteRegistryText(RegistryRoot::LocalMachine, IamKey(), QStringLiteral("STS"), address);
}

// Stores file paths, not contents: the certificate and key that prove the user, and the authority
// by which the service's own certificate is judged.
void SetUserIdentity(const TestPki::Issued& user, const QString& trustedAuthority) {
    WriteRegistryText(RegistryRoot::CurrentUser, IamTlsKey(), QStringLiteral("Certificate"),
                      user.Certificate);
    WriteRegistryText(RegistryRoot::CurrentUser, IamTlsKey(), QStringLiteral("Key"), user.Key);
    WriteRegistryText(RegistryRoot::CurrentUser, IamTlsKey(), QStringLiteral("TrustedCA"), trustedAuthority);
}

} // namespace

class tst_ststoken : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void requestBody();
    void serviceAddress_data();
    void serviceAddress();
    void keyWithoutValuesLeavesTheSignOn();
    void noAddressMakesNoRequest();
    void tokenOverTlsWithTheUsersCertificate();
    void attributesOfTheFetchedToken();
    void untrustedServiceGivesNoToken();
    void answerThatIsNotXmlGivesNoToken();
    void silentServiceCostsNoMoreThanTheBound();
    void keyReadableByOthersIsRefused();
    void computerNameJoinsTheResolversDomain();
    void transportModuleThatCannotBeLoadedGivesNoToken_data();
    void transportModuleThatCannotBeLoadedGivesNoToken();

private:
    // An optional, because emplace destroys the previous folder before it makes the next one, so
    // two are never alive together.
    std::optional<RegistryFolder> FRegistry;
    // Holds the files that FServer, FUser and FAuthority name. It lives as long as the test
    // object, since they are issued once and shared by the cases.
    QTemporaryDir FPkiFolder;
    TestPki::Issued FServer;
    TestPki::Issued FUser;
    QString FAuthority;
};

void tst_ststoken::initTestCase() {
    // A skip here skips the whole test, because every later case relies on what is set up below.
    if (const QString why = TestPki::UnavailableReason(); !why.isEmpty())
        QSKIP(qPrintable(why));
    TestPki pki(FPkiFolder.path());
    QVERIFY2(pki.MakeAuthority(), qPrintable(pki.Error()));
    FAuthority = pki.AuthorityCertificate();
    FServer = pki.IssueService();
    QVERIFY2(FServer.Ok, qPrintable(pki.Error()));
    // The second argument is the certificate's common name, which the service double later reports
    // as ClientName.
    FUser =
        pki.Issue(QStringLiteral("demo1"), QStringLiteral("demo1@zevra.example.org"), TestPki::Use::Client);
    QVERIFY2(FUser.Ok, qPrintable(pki.Error()));
}

void tst_ststoken::init() {
    // A fresh registry for each case: no address, no identity.
    FRegistry.emplace();
    QVERIFY(FRegistry->IsValid());
    // The bound is static and outlives a case. silentServiceCostsNoMoreThanTheBound lowers it to
    // one second, which would otherwise carry over to the cases after it.
    StsTokenSource::SetTokenWaitBound(20s);
}

void tst_ststoken::requestBody() {
    // Compared byte for byte, so even the blank after the closing RequestType tag counts. The
    // computer and application names appear only in the AppliesTo address, the issuer address only
    // in Issuer.
    const QByteArray expected =
        "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
        "xmlns:ns=\"http://docs.oasis-open.org/ws-sx/ws-trust/200512\"><soapenv:Header/><soapenv:Body>"
        "<ns:RequestSecurityToken><ns:Base><wss:TLS xmlns:wss=\"http://docs.oasis-open.org/wss/2004/01/"
        "oasis-200401-wss-wssecurity-secext-1.0.xsd\"/></ns:Base><wsp:AppliesTo "
        "xmlns:wsp=\"http://schemas.xmlsoap.org/ws/2004/09/policy\"><wsa:EndpointReference "
        "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\"><wsa:Address>"
        "https://ward7.example.org/Pelvan_Callport/reassign-orders</wsa:Address></wsa:EndpointReference>"
        "</wsp:AppliesTo><ns:Issuer><wsa:Address "
        "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\">"
        "https://sts.example.org/Issuer/smtoken/SAML2</wsa:Address></ns:Issuer><ns:RequestType>"
        "http://schemas.xmlsoap.org/ws/2005/02/trust/Validate</ns:RequestType> </ns:RequestSecurityToken>"
        "</soapenv:Body></soapenv:Envelope>";
    QCOMPARE(TokenRequestBody(QStringLiteral("ward7.example.org"), QStringLiteral("reassign-orders"),
                              QStringLiteral("https://sts.example.org/Issuer/smtoken/SAML2")),
             expected);
    // The issuer host defaults to the token service's own host.
    QCOMPARE(IssuerAddress(QStringLiteral("https://sts.example.org:9301/STS/RequestSecurityToken")),
             QStringLiteral("https://sts.example.org/Issuer/smtoken/SAML2"));
}

void tst_ststoken::serviceAddress_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("expected");
    QTest::newRow("no key: the build's default, empty here") << QString() << QString();
    QTest::newRow("name=address") << QStringLiteral("https://sts.example.org:9301/STS/RequestSecurityToken")
                                  << QStringLiteral("https://sts.example.org:9301/STS/RequestSecurityToken");
    // The stored value is read as name=address and cut at the next equals sign, so "=ward" is
    // lost. An address with a query value does not survive storage in this form.
    QTest::newRow("cut at the next =") << QStringLiteral("https://sts.example.org/STS?realm=ward")
                                       << QStringLiteral("https://sts.example.org/STS?realm");
    // QStringLiteral("") is empty but not null, so serviceAddress does write it, while the null
    // text of the first row writes nothing. The two rows reach the default by different ways.
    QTest::newRow("empty value: the default") << QStringLiteral("") << QString();
}

void tst_ststoken::serviceAddress() {
    QFETCH(QString, stored);
    QFETCH(QString, expected);
    if (!stored.isNull())
        SetTokenServiceAddress(stored);
    QCOMPARE(GetSTSServer(), expected);
}

// A key that exists without its value is treated as a broken set-up: it throws, and FetchToken
// passes the exception on. The other failures in this test end in an empty token instead.
void tst_ststoken::keyWithoutValuesLeavesTheSignOn() {
    RemoveRegistryValue(RegistryRoot::LocalMachine, IamKey(), QStringLiteral("STS")); // the key, empty
    QVERIFY_THROWS_EXCEPTION(EZevraError, GetSTSServer());
    StsTokenSource source;
    QVERIFY_THROWS_EXCEPTION(EZevraError, source.FetchToken());
}

// The service is running and the user has an identity, so the missing address is the only thing
// that holds the request back.
void tst_ststoken::noAddressMakesNoRequest() {
    TokenServiceDouble service(FServer.Certificate, FServer.Key, FAuthority);
    SetUserIdentity(FUser, FAuthority);
    StsTokenSource source;
    QCOMPARE(source.FetchToken(), QString());
    QCOMPARE(service.Handshakes, 0);
}

void tst_ststoken::tokenOverTlsWithTheUsersCertificate() {
    TokenServiceDouble service(FServer.Certificate, FServer.Key, FAuthority);
    QVERIFY(service.isListening());
    SetTokenServiceAddress(service.Address());
    SetUserIdentity(FUser, FAuthority);

    StsTokenSource source;
    // The service double lives on this thread, so it can answer only while events are processed
    // during the fetch. A fetch that blocked the thread outright would never get its token.
    const QString token = source.FetchToken();
    QString expected = QString::fromUtf8(AssertionAnswer);
    // The token is the answer with its line breaks taken out and nothing else changed.
    expected.remove(u'\r');
    expected.remove(u'\n');
    QCOMPARE(token, expected);
    QCOMPARE(service.ClientName, QStringLiteral("demo1@zevra.example.org"));
    QVERIFY(service.RequestHead.startsWith("POST /STS/RequestSecurityToken HTTP/1.1\r\n"));
    QVERIFY(service.RequestHead.toLower().contains("\r\ncontent-type: text/plain"));
    // The issuer is derived from the service's address with the port left out, so the random port
    // does not appear in the expected body.
    QCOMPARE(service.RequestBody, TokenRequestBody(GetLocalComputerName(), QStringLiteral("tst_ststoken"),
                                                   QStringLiteral("https://localhost/Issuer/smtoken/SAML2")));
}

void tst_ststoken::attributesOfTheFetchedToken() {
    TokenServiceDouble service(FServer.Certificate, FServer.Key, FAuthority);
    SetTokenServiceAddress(service.Address());
    SetUserIdentity(FUser, FAuthority);
    // The source must be installed before the token is made, as the token is given none and uses
    // the installed one. It is taken out again at the end so that it does not reach the cases that
    // follow.
    InstallStsTokenSource();
    const TZPQQuixToken token;
    // The answer holds two upn values, and the first is the one taken.
    QCOMPARE(token.QuixADUPN(), QStringLiteral("first@zevra.example.org"));
    QCOMPARE(token.QuixLogonName(), QStringLiteral("Demo One"));
    QCOMPARE(token.QuixSECID(), QStringLiteral("1000001"));
    InstallTokenSource(nullptr);
}

void tst_ststoken::untrustedServiceGivesNoToken() {
    QTemporaryDir otherFolder;
    TestPki other(otherFolder.path());
    QVERIFY2(other.MakeAuthority(QStringLiteral("other")), qPrintable(other.Error()));
    // The certificate carries the right host name, localhost, so the refusal can rest only on its
    // unknown authority.
    const auto stranger =
        other.Issue(QStringLiteral("stranger"), QStringLiteral("localhost"), TestPki::Use::Server);
    QVERIFY(stranger.Ok);
    TokenServiceDouble service(stranger.Certificate, stranger.Key, FAuthority);
    SetTokenServiceAddress(service.Address());
    SetUserIdentity(FUser, FAuthority); // trusts our authority only

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("single sign-on: no token:")));
    StsTokenSource source;
    QCOMPARE(source.FetchToken(), QString());
    // Handshakes is not checked here, since a handshake does begin. What matters is that the
    // client gives up before it sends the request.
    QVERIFY(service.RequestBody.isEmpty());
}

void tst_ststoken::answerThatIsNotXmlGivesNoToken() {
    TokenServiceDouble service(FServer.Certificate, FServer.Key, FAuthority);
    // The elements are left open, so this does not parse as XML although the HTTP reply around it
    // is complete and has status 200.
    service.Answer = "<html><body>Service unavailable";
    SetTokenServiceAddress(service.Address());
    SetUserIdentity(FUser, FAuthority);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("not XML")));
    StsTokenSource source;
    QCOMPARE(source.FetchToken(), QString());
    // The request did arrive, so the empty token comes from judging the answer and not from the
    // connection.
    QVERIFY(!service.RequestBody.isEmpty());
}

void tst_ststoken::silentServiceCostsNoMoreThanTheBound() {
    TokenServiceDouble service(FServer.Certificate, FServer.Key, FAuthority);
    service.Reply = TokenServiceDouble::Mode::Silent;
    SetTokenServiceAddress(service.Address());
    SetUserIdentity(FUser, FAuthority);
    StsTokenSource::SetTokenWaitBound(1s);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("single sign-on: no token:")));
    QElapsedTimer elapsed;
    elapsed.start();
    StsTokenSource source;
    QCOMPARE(source.FetchToken(), QString());
    QVERIFY(!service.RequestBody.isEmpty()); // it did reach the service, which never answered
    // Bounded by the wait, not by a network time-out (whole seconds of margin for a busy machine).
    QVERIFY2(elapsed.elapsed() < 8000, qPrintable(QString::number(elapsed.elapsed())));
}

void tst_ststoken::keyReadableByOthersIsRefused() {
    TokenServiceDouble service(FServer.Certificate, FServer.Key, FAuthority);
    SetTokenServiceAddress(service.Address());
    QTemporaryDir open;
    const QString key = open.filePath(QStringLiteral("open.key"));
    // A copy is opened up, because the other cases share the user's own key file and would be
    // refused too if its permissions changed.
    QVERIFY(QFile::copy(FUser.Key, key));
    QVERIFY(QFile::setPermissions(key, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                           QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // The third value fills the Ok member; certificate and authority are the usual ones, so only
    // the key's permissions can cause the refusal.
    SetUserIdentity({FUser.Certificate, key, true}, FAuthority);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("chmod 600")));
    StsTokenSource source;
    QCOMPARE(source.FetchToken(), QString());
    QCOMPARE(service.Handshakes, 0);
}

void tst_ststoken::computerNameJoinsTheResolversDomain() {
    // The resolver's search list, overridden the way a user may (the resolver reads it once per
    // process, so the test's entry sets it before the program starts).
    const QString search = qEnvironmentVariable("LOCALDOMAIN");
    if (search.isEmpty())
        QSKIP("LOCALDOMAIN is not set (ctest sets it for this test)");
    // The variable may list several domains divided by blanks, and the first one counts: host
    // ward7 with "example.org lab.example.org" gives ward7.example.org.
    QCOMPARE(GetLocalComputerName(), QSysInfo::machineHostName() + u'.' + search.section(u' ', 0, 0));
}

void tst_ststoken::transportModuleThatCannotBeLoadedGivesNoToken_data() {
    QTest::addColumn<QByteArray>("moduleBytes"); // empty: no module file at all
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << QByteArray() << QStringLiteral("it is in none of ");
    // The file exists under the right name but is a shell script, so the search succeeds and the
    // loader is what fails.
    QTest::newRow("not a library") << QByteArray("#!/bin/sh\n") << QStringLiteral("Cannot load library");
}

void tst_ststoken::transportModuleThatCannotBeLoadedGivesNoToken() {
    QFETCH(QByteArray, moduleBytes);
    QFETCH(QString, reason);
    TokenServiceDouble service(FServer.Certificate, FServer.Key, FAuthority);
    SetTokenServiceAddress(service.Address());
    SetUserIdentity(FUser, FAuthority);
    QTemporaryDir modules;
    if (!moduleBytes.isEmpty()) {
        // The file object ends with this block, which writes out and closes the file before the
        // fetch tries to load it.
        QFile module(modules.filePath(QStringLiteral("zevra-token-transport.so")));
        QVERIFY(module.open(QIODevice::WriteOnly));
        module.write(moduleBytes);
    }
    qputenv("ZEVRA_MODULE_DIR", QFile::encodeName(modules.path()));
    // The reason names the module and the folder searched or the loader's own message.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(QStringLiteral("^single sign-on: no token request: the module .*"
                                                           "zevra-token-transport\\.so cannot be loaded: ") +
                                            QRegularExpression::escape(reason) + QStringLiteral(".*") +
                                            QRegularExpression::escape(modules.path())));
    StsTokenSource source;
    const QString token = source.FetchToken();
    // Cleared before the first comparison, because a failing QCOMPARE leaves the function at once
    // and the variable would then spoil later cases. The same source is used again below, so a
    // failed load must not be remembered.
    qunsetenv("ZEVRA_MODULE_DIR");
    QCOMPARE(token, QString());
    QCOMPARE(service.Handshakes, 0);
    // Found again where the build keeps it: the next fetch gets its token.
    QVERIFY(!source.FetchToken().isEmpty());
}

QTEST_GUILESS_MAIN(tst_ststoken)
#include "tst_ststoken.moc"
