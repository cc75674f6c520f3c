// Signed assertions of the token service: what it signs verifies against its certificate, and a
// token altered in any way that matters, out of its window, for another audience, signed by
// another key or hiding a second assertion is refused. A signature that would make the XML
// security library run anything but the service's own transforms, reach outside the document or
// take another key is refused before any of it runs, and so is a token over the size bound.

#include "fixtures/DoublingStylesheet.h"
#include "fixtures/TestPki.h"
#include "sts/SamlAssertion.h"
#include "sts/TokenService.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>

#include <ctime>

using namespace zevra::server::sts;
using namespace zevra::testing;
using namespace Qt::Literals::StringLiterals;

namespace {
// The address the tokens are issued for. appliesTo() pins its shape: IsClientApplicationAudience
// takes it as it stands, but refuses it over http or without the last path segment.
const QString Audience = QStringLiteral("https://ward7.example.org/Pelvan_Callport/reassign-orders");
// A fixed clock, handed to signer and verifier alike, so no result depends on the day the tests
// run. The window text in refused_data() is derived from it: 09:30:00 plus 300 seconds is
// 09:35:00Z. Changing the time means changing that row too.
const QDateTime Now = QDateTime(QDate(2026, 12, 21), QTime(9, 30), Qt::UTC);

// The identity in the signed tokens. refused_data() looks for "1000000001" and "claire.brennan@"
// in the token text, so new values here need new rows there.
AssertionIdentity Demo() {
    return {{QStringLiteral("demo1@zevra.example.org"), QStringLiteral("claire.brennan@zevra.example.org")},
            QStringLiteral("demo1@zevra.example.org"),
            QStringLiteral("1000000001")};
}

// CPU time of this thread in milliseconds.
double ThreadCpuMs() {
    // Only what this thread computes is counted, not time spent waiting or work done on other
    // threads; that is why the caller reads a wall clock beside it.
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

// Cuts the first stretch from start to end, both markers included, so callers must trim them off
// themselves. It is empty when either marker is not found.
QString Between(const QString& text, const QString& start, const QString& end) {
    const qsizetype from = text.indexOf(start);
    // The search for the end begins behind the whole start marker. With the start URI="# and a
    // quote as the end, searching from the marker's first character would stop at the quote inside
    // the marker itself.
    const qsizetype to = from < 0 ? -1 : text.indexOf(end, from + start.size());
    return to < 0 ? QString() : text.mid(from, to + end.size() - from);
}

} // namespace

// The certificates are made once in initTestCase() and then only read; each test builds its own
// signer, verifier and token from them, so the tests can run in any order or singly.
class TestSamlAssertion : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void signedAssertionVerifies();
    void refused_data();
    void refused();
    void otherKeyRefused();
    void hostileSignatureRefusedUnrun_data();
    void hostileSignatureRefusedUnrun();
    void tokenAtTheBoundVerifies();
    void withoutIdentityNumber();
    void appliesTo();

private:
    // Holds the certificate and key files that the Issued members name by path. The folder is
    // deleted with this object, so the files last as long as the tests.
    QTemporaryDir FFolder;
    TestPki::Issued FService;
    TestPki::Issued FForger; // another authority's certificate and key
    QString FServiceCertificate;
};

// Makes two unrelated authorities: one issues the service's certificate, the other the forger's.
// Both certificates are properly issued, so what sets the forger apart is whose certificate the
// verifier was given.
void TestSamlAssertion::initTestCase() {
    // A skip in initTestCase() skips all the tests of the class, which could do nothing without
    // certificates.
    if (!TestPki::Available())
        QSKIP("the openssl program is not installed (scripts/setup installs it)");
    TestPki pki(FFolder.path());
    QVERIFY2(pki.MakeAuthority(), qPrintable(pki.Error()));
    FService = pki.IssueService();
    QVERIFY2(FService.Ok, qPrintable(pki.Error()));
    // The second authority gets a subfolder, which keeps its files apart from the first one's. It
    // has to exist before MakeAuthority() runs.
    TestPki other(FFolder.path() + QStringLiteral("/other"));
    QVERIFY(QDir().mkpath(FFolder.path() + QStringLiteral("/other")));
    QVERIFY2(other.MakeAuthority(QStringLiteral("other")), qPrintable(other.Error()));
    FForger = other.Issue(QStringLiteral("forger"), QStringLiteral("localhost"), TestPki::Use::Server);
    QVERIFY2(FForger.Ok, qPrintable(other.Error()));
}

// The round trip: what goes into SignedResponse() must come out of Verify() unchanged, ten seconds
// into a window of 300.
void TestSamlAssertion::signedAssertionVerifies() {
    const AssertionSigner signer(FService.Certificate, FService.Key);
    const QByteArray document = signer.SignedResponse(Demo(), Audience, 300, Now);
    QVERIFY(!document.contains('\n') && !document.contains('\r'));
    QVERIFY(document.contains("<SignatureValue>"));

    const AssertionVerifier verifier(FService.Certificate);
    // Starts as a refusal where the refusal tests start at None: each begins at the value its test
    // does not hope for.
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

// Each row replaces one text in a good token and names the refusal expected. An empty "from"
// leaves the token as signed, and only the moment of verifying moves.
void TestSamlAssertion::refused_data() {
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
    // One second beyond the 300 the token is signed for, so the end of the window is kept without
    // any grace.
    QTest::newRow("past its window") << ""
                                     << "" << 301 << int(AssertionRefusal::Expired);
    // Two minutes early. The row does not settle how a smaller difference between two clocks is
    // judged.
    QTest::newRow("before its window") << ""
                                       << "" << -120 << int(AssertionRefusal::NotYetValid);
    // In a foreign namespace the element no longer counts as a signature, so the refusal is
    // Signature and not Form.
    QTest::newRow("signature not a signature") << "xmlns=\"http://www.w3.org/2000/09/xmldsig#\""
                                               << "xmlns=\"urn:zevra:nothing\"" << 0 << signature;
    // The extra element goes in beside the signed assertion, whose own text stays as it was. The
    // refusal is therefore Malformed, for the count of assertions, and not Signature.
    QTest::newRow("a second assertion")
        << "</samlp:Response>"
        << "<saml:Assertion xmlns:saml=\"urn:oasis:names:tc:SAML:2.0:assertion\" "
           "ID=\"_x\"/></samlp:Response>"
        << 0 << int(AssertionRefusal::Malformed);
    // The entity is declared but not used anywhere: the declaration alone is enough for a refusal.
    QTest::newRow("a document type") << "<samlp:Response"
                                     << "<!DOCTYPE r [<!ENTITY e \"x\">]><samlp:Response" << 0
                                     << int(AssertionRefusal::Malformed);
    QTest::newRow("not XML") << "<samlp:Response"
                             << "<samlp:Response <<" << 0 << int(AssertionRefusal::Malformed);
}

void TestSamlAssertion::refused() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, afterSeconds);
    QFETCH(int, refusal);
    const AssertionSigner signer(FService.Certificate, FService.Key);
    QString token = QString::fromUtf8(signer.SignedResponse(Demo(), Audience, 300, Now));
    if (!from.isEmpty()) {
        // A row whose text the signer does not write stops here and prints the token, instead of
        // failing further down as an altered token that was accepted.
        QVERIFY2(token.contains(from), qPrintable(token));
        // Replaces each occurrence, so a value the token carries in several places changes in all
        // of them.
        token.replace(from, to);
    }
    const AssertionVerifier verifier(FService.Certificate);
    // Starts at None, so a refusal that forgot to give its reason would fail the comparison.
    AssertionRefusal why = AssertionRefusal::None;
    QVERIFY(!verifier.Verify(token, Now.addSecs(afterSeconds), IsClientApplicationAudience, &why));
    QCOMPARE(int(why), refusal);
}

// The verifier knows the service's certificate alone. The reasons also show the order of the
// checks: the form of the signature is judged before its value.
void TestSamlAssertion::otherKeyRefused() {
    const AssertionSigner signer(FForger.Certificate, FForger.Key);
    const AssertionVerifier verifier(FService.Certificate);
    AssertionRefusal why = AssertionRefusal::None;
    QString forged = QString::fromUtf8(signer.SignedResponse(Demo(), Audience, 300, Now));
    // Naming its own certificate, the forgery is refused for its form; without, for its signature.
    QVERIFY(!verifier.Verify(forged, Now, IsClientApplicationAudience, &why));
    QCOMPARE(why, AssertionRefusal::Form);
    // KeyInfo stands outside SignedInfo, over which the signature value is computed, so the value
    // still fits the forger's key after the cut. What remains to refuse is the key itself.
    // Between() returns the tags too, so the whole element goes.
    forged.remove(Between(forged, QStringLiteral("<KeyInfo>"), QStringLiteral("</KeyInfo>")));
    QVERIFY(!forged.contains(u"KeyInfo"));
    QVERIFY(!verifier.Verify(forged, Now, IsClientApplicationAudience, &why));
    QCOMPARE(why, AssertionRefusal::Signature);

    // Another audience is refused too, signed right or not.
    const AssertionSigner own(FService.Certificate, FService.Key);
    // Signed with the service's own key and inside its window, so the audience is the one thing
    // left to refuse.
    QVERIFY(!verifier.Verify(QString::fromUtf8(own.SignedResponse(
                                 Demo(), QStringLiteral("https://elsewhere.example.org/app"), 300, Now)),
                             Now, IsClientApplicationAudience, &why));
    QCOMPARE(why, AssertionRefusal::Audience);
}

// As in refused_data(), a row swaps one text for another, but both may hold placeholders, which
// hostileSignatureRefusedUnrun() fills from the token it has just signed. Rows that add a
// transform put it right behind the opening tag, ahead of the transforms the service wrote.
void TestSamlAssertion::hostileSignatureRefusedUnrun_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<int>("refusal");
    const int form = int(AssertionRefusal::Form);
    // {id} is the assertion's ID, {reference} its Reference element, {certificate} the service's
    // certificate as the token carries it.
    const QString transforms = QStringLiteral("<Transforms>");
    QTest::newRow("XSLT doubling its work") << transforms << transforms + DoublingStylesheet(22) << form;
    QTest::newRow("XPath") << transforms
                           << transforms +
                                  u"<Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\">"
                                  "<XPath>count(//. | //@*) &gt; 0</XPath></Transform>"_s
                           << form;
    QTest::newRow("XPath 2 filter")
        << transforms
        << transforms + u"<Transform Algorithm=\"http://www.w3.org/2002/06/xmldsig-filter2\"><XPath "
                        "xmlns=\"http://www.w3.org/2002/06/xmldsig-filter2\" Filter=\"union\">//.</XPath>"
                        "</Transform>"_s
        << form;
    // The pointer still selects the very same assertion; it is refused for how it is written, not
    // for what it reaches.
    QTest::newRow("XPointer") << u"URI=\"#{id}\""_s << u"URI=\"#xpointer(id('{id}'))\""_s << form;
    // The bare placeholder matches the assertion's ID and the reference to it alike, so the two
    // still agree after the swap and only the shape of the ID is wrong.
    QTest::newRow("an ID that is an expression") << u"{id}"_s << u"xpointer(/)"_s << form;
    QTest::newRow("base64") << transforms
                            << transforms +
                                   u"<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#base64\"/>"_s
                            << form;
    QTest::newRow("an external URI") << u"URI=\"#{id}\""_s
                                     << u"URI=\"https://attacker.example.org/assertion.xml\""_s << form;
    // The genuine certificate stays in place behind the added element, so finding the right
    // certificate in KeyInfo is not enough to pass.
    QTest::newRow("RetrievalMethod")
        << u"<KeyInfo>"_s
        << u"<KeyInfo><RetrievalMethod URI=\"https://attacker.example.org/key.der\" "
           "Type=\"http://www.w3.org/2000/09/xmldsig#rawX509Certificate\"/>"_s
        << form;
    QTest::newRow("KeyInfo naming another key")
        << u"<X509Data><X509Certificate>{certificate}</X509Certificate></X509Data>"_s
        << u"<KeyName>forger</KeyName>"_s << form;
    QTest::newRow("KeyInfo naming another certificate") << u"{certificate}"_s << u"{forger}"_s << form;
    // The service's certificate is still there and still first; a second one beside it is refused
    // all the same.
    QTest::newRow("KeyInfo adding a certificate")
        << u"</X509Data>"_s << u"<X509Certificate>{forger}</X509Certificate></X509Data>"_s << form;
    // The copy is the token's own Reference, good in itself and to the same assertion, so it is
    // the number of references that is refused.
    QTest::newRow("a second reference") << u"</SignedInfo>"_s << u"{reference}</SignedInfo>"_s << form;
    // Object lies outside SignedInfo, so adding it does not touch the signed part.
    QTest::newRow("a manifest") << u"</Signature>"_s
                                << u"<Object><Manifest><Reference URI=\"https://attacker.example.org/\"/>"
                                   "</Manifest></Object></Signature>"_s
                                << form;
    // A standard algorithm that runs no code from the token, yet refused: the exclusive form the
    // service writes is the one accepted here.
    QTest::newRow("inclusive canonical form of SignedInfo")
        << u"<CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>"_s
        << u"<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"_s
        << form;
    // The fixture wraps its stylesheet in a Transform element. The cut drops the opening tag, and
    // the replacement turns the closing one into the end of CanonicalizationMethod, which keeps
    // the token well formed.
    QTest::newRow("XSLT as SignedInfo's canonical form")
        << u"<CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>"_s
        << u"<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/1999/REC-xslt-19991116\">"_s +
               DoublingStylesheet(22)
                   .mid(DoublingStylesheet(22).indexOf(u"<xsl:stylesheet"))
                   .replace(u"</Transform>"_s, u"</CanonicalizationMethod>"_s)
        << form;
    // The space in the searched text matters: without it SignatureMethod and SignatureValue would
    // match as well. The empty signature lands in front of the genuine one.
    QTest::newRow("a second signature") << u"<Signature "_s
                                        << u"<Signature xmlns=\"http://www.w3.org/2000/09/"
                                           "xmldsig#\"><SignedInfo/></Signature><Signature "_s
                                        << form;
    // Spaces behind the closing tag leave the XML and the signed part intact, so size is the only
    // ground for refusal.
    QTest::newRow("one byte over the bound")
        << u"</samlp:Response>"_s << u"{padding}"_s << int(AssertionRefusal::TooLarge);
}

// Signs a token, fills the row's placeholders from it, makes the swap and then times Verify()
// alone. The reason shows which check refused the token, the two clocks that it did so early.
void TestSamlAssertion::hostileSignatureRefusedUnrun() {
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(int, refusal);
    const AssertionSigner signer(FService.Certificate, FService.Key);
    QString token = QString::fromUtf8(signer.SignedResponse(Demo(), Audience, 300, Now));
    // Between() gives the whole attribute, such as URI="#_a1". Dropping the six characters in
    // front and the quote at the end leaves _a1.
    const QString id = Between(token, u"URI=\"#"_s, u"\""_s).mid(6).chopped(1);
    QVERIFY(id.startsWith(u'_'));
    // 17 and 18 are the lengths of the opening and the closing X509Certificate tag.
    const QString certificate =
        Between(token, u"<X509Certificate>"_s, u"</X509Certificate>"_s).mid(17).chopped(18);
    QFile forgerFile(FForger.Certificate);
    QVERIFY(forgerFile.open(QIODevice::ReadOnly));
    QString forger = QString::fromLatin1(forgerFile.readAll());
    // Split at the five dashes, a PEM file has the BEGIN label as field 1 and the base64 text as
    // field 2. Its line breaks go, so that it takes the form the token uses.
    forger = forger.section(u"-----"_s, 2, 2).remove(u'\n');
    // With an empty or equal certificate, the rows that swap or add one would no longer alter what
    // they mean to.
    QVERIFY(!certificate.isEmpty() && !forger.isEmpty() && certificate != forger);
    // Reads the token by reference, so it has to run while the token is still as signed. Both
    // calls below do: the second is evaluated before the replacement starts.
    const auto fill = [&](QString text) {
        text.replace(u"{id}"_s, id).replace(u"{certificate}"_s, certificate).replace(u"{forger}"_s, forger);
        text.replace(u"{reference}"_s, Between(token, u"<Reference "_s, u"</Reference>"_s));
        // The closing tag is put back with this many spaces behind it. A token of 6000 characters
        // gets the bound minus 5999 spaces, which ends one above the bound.
        const qsizetype over = kMaxTokenBytes + 1 - token.size();
        return text.replace(u"{padding}"_s, u"</samlp:Response>"_s + QString(over, u' '));
    };
    from = fill(from);
    QVERIFY2(token.contains(from), qPrintable(from));
    token.replace(from, fill(to));
    // The padding was counted in characters, while the bound is in bytes; this makes sure that the
    // two agree for this token.
    if (refusal == int(AssertionRefusal::TooLarge))
        QCOMPARE(token.toUtf8().size(), kMaxTokenBytes + 1);

    const AssertionVerifier verifier(FService.Certificate);
    AssertionRefusal why = AssertionRefusal::None;
    // The wall clock catches waiting, such as a fetch over the network, and the CPU clock catches
    // computing; a transform or a download that did run would show in one of them.
    QElapsedTimer clock;
    clock.start();
    const double cpuBefore = ThreadCpuMs();
    QVERIFY(!verifier.Verify(token, Now, IsClientApplicationAudience, &why));
    const double cpuMs = ThreadCpuMs() - cpuBefore;
    const qint64 elapsedMs = clock.elapsed();
    QCOMPARE(int(why), refusal);
    // Refused before anything of it ran: a refusal costs what parsing the token costs.
    QVERIFY2(elapsedMs < 50, qPrintable(QString::number(elapsedMs)));
    QVERIFY2(cpuMs < 50, qPrintable(QString::number(cpuMs)));
}

// With the row "one byte over the bound" this fixes the limit as inclusive: exactly kMaxTokenBytes
// passes, one more does not.
void TestSamlAssertion::tokenAtTheBoundVerifies() {
    const AssertionSigner signer(FService.Certificate, FService.Key);
    QString token = QString::fromUtf8(signer.SignedResponse(Demo(), Audience, 300, Now));
    QVERIFY(token.size() < kMaxTokenBytes / 8); // the bound is far above a genuine token
    // White space after the root element is allowed in XML and lies outside the signed assertion,
    // so the signature still holds.
    token += QString(kMaxTokenBytes - token.size(), u' ');
    AssertionRefusal why = AssertionRefusal::Malformed;
    QVERIFY2(AssertionVerifier(FService.Certificate).Verify(token, Now, IsClientApplicationAudience, &why),
             qPrintable(RefusalText(why)));
}

// An empty identity number is left out of the token altogether, not written as an empty attribute,
// and reads back as an empty string.
void TestSamlAssertion::withoutIdentityNumber() {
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

// The input is a fragment: its root is not closed and the ns prefix is not declared, so
// AppliesToAddress() must manage without a well-formed document. It decodes the ampersand and
// passes over the Issuer's address.
void TestSamlAssertion::appliesTo() {
    QCOMPARE(AppliesToAddress(
                 "<ns:RequestSecurityToken><wsp:AppliesTo xmlns:wsp=\"p\"><wsa:EndpointReference "
                 "xmlns:wsa=\"a\"><wsa:Address>https://h.example.org/Pelvan_Callport/x&amp;y</wsa:Address>"
                 "</wsa:EndpointReference></wsp:AppliesTo><ns:Issuer><wsa:Address>https://i.example.org/"
                 "</wsa:Address></ns:Issuer>"),
             QStringLiteral("https://h.example.org/Pelvan_Callport/x&y"));
    // An address outside AppliesTo does not count, even when it is the only one; the answer is
    // then empty.
    QCOMPARE(AppliesToAddress("<ns:Issuer><wsa:Address>https://i.example.org/</wsa:Address></ns:Issuer>"),
             QString());
    QVERIFY(IsClientApplicationAudience(Audience));
    QVERIFY(!IsClientApplicationAudience(
        QStringLiteral("http://ward7.example.org/Pelvan_Callport/reassign-orders")));
    QVERIFY(!IsClientApplicationAudience(QStringLiteral("https://ward7.example.org/Pelvan_Callport/")));
}

QTEST_GUILESS_MAIN(TestSamlAssertion)
#include "tst_samlassertion.moc"
