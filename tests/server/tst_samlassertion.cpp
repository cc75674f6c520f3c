// Signed assertions of the token service: what it signs verifies against its certificate, and a
// token altered in any way that matters, out of its window, for another audience, signed by
// another key or hiding a second assertion is refused.

#include "fixtures/TestPki.h"
#include "sts/SamlAssertion.h"
#include "sts/TokenService.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

using namespace zevra::server::sts;
using namespace zevra::testing;

namespace {
const QString Audience = QStringLiteral("https://ward7.example.org/Pelvan_Callport/reassign-orders");
const QDateTime Now = QDateTime(QDate(2026, 12, 21), QTime(9, 30), Qt::UTC);

AssertionIdentity Demo() {
    return {{QStringLiteral("demo1@zevra.example.org"), QStringLiteral("claire.brennan@zevra.example.org")},
            QStringLiteral("demo1@zevra.example.org"),
            QStringLiteral("1000000001")};
}
} // namespace

class tst_samlassertion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void signedAssertionVerifies();
    void refused_data();
    void refused();
    void otherKeyRefused();
    void withoutIdentityNumber();
    void appliesTo();

private:
    QTemporaryDir FFolder;
    TestPki::Issued FService;
    QString FServiceCertificate;
};

void tst_samlassertion::initTestCase() {
    if (!TestPki::Available())
        QSKIP("the openssl program is not installed (scripts/setup installs it)");
    TestPki pki(FFolder.path());
    QVERIFY2(pki.MakeAuthority(), qPrintable(pki.Error()));
    FService = pki.IssueService();
    QVERIFY2(FService.Ok, qPrintable(pki.Error()));
}

void tst_samlassertion::signedAssertionVerifies() {
    const AssertionSigner signer(FService.Certificate, FService.Key);
    const QByteArray document = signer.SignedResponse(Demo(), Audience, 300, Now);
    QVERIFY(!document.contains('\n') && !document.contains('\r'));
    QVERIFY(document.contains("<SignatureValue>"));

    const AssertionVerifier verifier(FService.Certificate);
    AssertionRefusal why = AssertionRefusal::Malformed;
    const auto verified =
        verifier.Verify(QString::fromUtf8(document), Now.addSecs(10), IsClientApplicationAudience, &why);
    QVERIFY2(verified, qPrintable(RefusalText(why)));
    QCOMPARE(verified->identity.upns, Demo().upns);
    QCOMPARE(verified->identity.subjectId, Demo().subjectId);
    QCOMPARE(verified->identity.secid, Demo().secid);
    QCOMPARE(verified->audience, Audience);
    QVERIFY(verified->id.startsWith(u'_'));
    // Every assertion is a new one: a replay repeats an id.
    const auto again = verifier.Verify(QString::fromUtf8(signer.SignedResponse(Demo(), Audience, 300, Now)),
                                       Now, IsClientApplicationAudience);
    QVERIFY(again && again->id != verified->id);
}

void tst_samlassertion::refused_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("afterSeconds");
    QTest::addColumn<int>("refusal");
    const int signature = int(AssertionRefusal::Signature);
    QTest::newRow("identity number changed") << "1000000001"
                                             << "1000000002" << 0 << signature;
    QTest::newRow("principal changed") << "claire.brennan@"
                                       << "claire.brennen@" << 0 << signature;
    QTest::newRow("window lengthened") << "NotOnOrAfter=\"2026-12-21T09:35:00Z\""
                                       << "NotOnOrAfter=\"2027-12-21T09:35:00Z\"" << 0 << signature;
    QTest::newRow("past its window") << ""
                                     << "" << 301 << int(AssertionRefusal::Expired);
    QTest::newRow("before its window") << ""
                                       << "" << -120 << int(AssertionRefusal::NotYetValid);
    QTest::newRow("signature not a signature") << "xmlns=\"http://www.w3.org/2000/09/xmldsig#\""
                                               << "xmlns=\"urn:zevra:nothing\"" << 0 << signature;
    QTest::newRow("a second assertion")
        << "</samlp:Response>"
        << "<saml:Assertion xmlns:saml=\"urn:oasis:names:tc:SAML:2.0:assertion\" "
           "ID=\"_x\"/></samlp:Response>"
        << 0 << int(AssertionRefusal::Malformed);
    QTest::newRow("a document type") << "<samlp:Response"
                                     << "<!DOCTYPE r [<!ENTITY e \"x\">]><samlp:Response" << 0
                                     << int(AssertionRefusal::Malformed);
    QTest::newRow("not XML") << "<samlp:Response"
                             << "<samlp:Response <<" << 0 << int(AssertionRefusal::Malformed);
}

void tst_samlassertion::refused() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, afterSeconds);
    QFETCH(int, refusal);
    const AssertionSigner signer(FService.Certificate, FService.Key);
    QString token = QString::fromUtf8(signer.SignedResponse(Demo(), Audience, 300, Now));
    if (!from.isEmpty()) {
        QVERIFY2(token.contains(from), qPrintable(token));
        token.replace(from, to);
    }
    const AssertionVerifier verifier(FService.Certificate);
    AssertionRefusal why = AssertionRefusal::None;
    QVERIFY(!verifier.Verify(token, Now.addSecs(afterSeconds), IsClientApplicationAudience, &why));
    QCOMPARE(int(why), refusal);
}

void tst_samlassertion::otherKeyRefused() {
    QTemporaryDir other;
    TestPki pki(other.path());
    QVERIFY(pki.MakeAuthority(QStringLiteral("other")));
    const auto forger =
        pki.Issue(QStringLiteral("forger"), QStringLiteral("localhost"), TestPki::Use::Server);
    QVERIFY(forger.Ok);
    const AssertionSigner signer(forger.Certificate, forger.Key);
    const AssertionVerifier verifier(FService.Certificate);
    AssertionRefusal why = AssertionRefusal::None;
    QVERIFY(!verifier.Verify(QString::fromUtf8(signer.SignedResponse(Demo(), Audience, 300, Now)), Now,
                             IsClientApplicationAudience, &why));
    QCOMPARE(why, AssertionRefusal::Signature);

    // Another audience is refused too, signed right or not.
    const AssertionSigner own(FService.Certificate, FService.Key);
    QVERIFY(!verifier.Verify(QString::fromUtf8(own.SignedResponse(
                                 Demo(), QStringLiteral("https://elsewhere.example.org/app"), 300, Now)),
                             Now, IsClientApplicationAudience, &why));
    QCOMPARE(why, AssertionRefusal::Audience);
}

void tst_samlassertion::withoutIdentityNumber() {
    const AssertionSigner signer(FService.Certificate, FService.Key);
    const AssertionIdentity unknown{{QStringLiteral("visitor@zevra.example.org")},
                                    QStringLiteral("visitor@zevra.example.org"),
                                    QString()};
    const QByteArray document = signer.SignedResponse(unknown, Audience, 300, Now);
    QVERIFY(!document.contains("urn:kz:vrm:iam:secid"));
    const auto verified = AssertionVerifier(FService.Certificate)
                              .Verify(QString::fromUtf8(document), Now, IsClientApplicationAudience);
    QVERIFY(verified);
    QVERIFY(verified->identity.secid.isEmpty());
}

void tst_samlassertion::appliesTo() {
    QCOMPARE(AppliesToAddress(
                 "<ns:RequestSecurityToken><wsp:AppliesTo xmlns:wsp=\"p\"><wsa:EndpointReference "
                 "xmlns:wsa=\"a\"><wsa:Address>https://h.example.org/Pelvan_Callport/x&amp;y</wsa:Address>"
                 "</wsa:EndpointReference></wsp:AppliesTo><ns:Issuer><wsa:Address>https://i.example.org/"
                 "</wsa:Address></ns:Issuer>"),
             QStringLiteral("https://h.example.org/Pelvan_Callport/x&y"));
    QCOMPARE(AppliesToAddress("<ns:Issuer><wsa:Address>https://i.example.org/</wsa:Address></ns:Issuer>"),
             QString());
    QVERIFY(IsClientApplicationAudience(Audience));
    QVERIFY(!IsClientApplicationAudience(
        QStringLiteral("http://ward7.example.org/Pelvan_Callport/reassign-orders")));
    QVERIFY(!IsClientApplicationAudience(QStringLiteral("https://ward7.example.org/Pelvan_Callport/")));
}

QTEST_GUILESS_MAIN(tst_samlassertion)
#include "tst_samlassertion.moc"
