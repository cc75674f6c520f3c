/*
 * Issues the server's own sign-on tokens and checks those and the token service's.
 * IssueSignOnToken builds an assertion as plain text and adds an HMAC of everything before the
 * signature element. ValidateSignOnToken cuts the same text out again by fixed markers, recomputes
 * the HMAC over it and reads the expiry and the identity only after the two agree, so writer and
 * reader must spell the markup identically. ValidateServiceToken leaves the XML signature to
 * sts::AssertionVerifier, then enters the assertion's id in token_seen, so that one assertion
 * signs on once.
 */
#include "Tokens.h"

#include "../Database.h"
#include "../ServerConfig.h"
#include "Credentials.h"
#include "sts/SamlAssertion.h"

using namespace Qt::Literals::StringLiterals;

namespace zevra::server {

namespace {

// The validator searches for these exact characters, down to the blank that ends the start marker;
// a changed marker makes tokens already issued unreadable.
constexpr char16_t kAssertionStart[] = u"<saml:Assertion ";
constexpr char16_t kAssertionEnd[] = u"</saml:Assertion>";
constexpr char16_t kSignatureStart[] = u"<zevra:Signature xmlns:zevra=\"urn:zevra:token\">";
constexpr char16_t kSignatureEnd[] = u"</zevra:Signature>";
constexpr char16_t kUpn[] = u"upn";
constexpr char16_t kSubject[] = u"urn:oasis:names:tc:xspa:1.0:subject:subject-id";
constexpr char16_t kSecid[] = u"urn:kz:vrm:iam:secid";
constexpr qsizetype kMaxTokenLength = 64 * 1024;

// Issuing and checking both take the key from here, so changing it refuses the tokens still in
// use.
QByteArray IssuerKey(const Database& db, const ServerConfig& config) {
    return config.tokenKey.isEmpty() ? db.TokenKey() : config.tokenKey;
}

QString Escape(const QString& text) {
    return text.toHtmlEscaped();
}

// The ampersand must come last: the text "&lt;" is stored as "&amp;lt;" and has to come back as
// "&lt;", but with "&amp;" replaced first it would go on to become "<".
QString Unescape(QString text) {
    text.replace(u"&lt;"_s, u"<"_s).replace(u"&gt;"_s, u">"_s).replace(u"&quot;"_s, u"\""_s);
    text.replace(u"&#39;"_s, u"'"_s).replace(u"&amp;"_s, u"&"_s);
    return text;
}

QString Attribute(QStringView name, const QString& value) {
    return u"<saml:Attribute Name=\""_s + name + u"\"><saml:AttributeValue>"_s + Escape(value) +
           u"</saml:AttributeValue></saml:Attribute>"_s;
}

// The value of attribute `name` inside the signed text, or empty.
QString AttributeValue(QStringView signedText, QStringView name) {
    // This must match what Attribute writes. Escaped values hold no raw "<" or quote, so a value
    // can neither imitate the marker nor end early.
    const QString marker = u"<saml:Attribute Name=\""_s + name + u"\"><saml:AttributeValue>"_s;
    const qsizetype start = signedText.indexOf(marker);
    if (start < 0)
        return QString();
    const qsizetype from = start + marker.size();
    const qsizetype end = signedText.indexOf(u"</saml:AttributeValue>", from);
    return end < 0 ? QString() : Unescape(signedText.sliced(from, end - from).toString());
}

QString TagAttribute(QStringView openTag, QStringView name) {
    // The leading blank keeps a name from matching the tail of a longer one: " ID=" is not found
    // in " xID=".
    const QString marker = u" "_s + name + u"=\""_s;
    const qsizetype start = openTag.indexOf(marker);
    if (start < 0)
        return QString();
    const qsizetype from = start + marker.size();
    const qsizetype end = openTag.indexOf(u'"', from);
    return end < 0 ? QString() : openTag.sliced(from, end - from).toString();
}

} // namespace

QString IssueSignOnToken(const Database& db, const ServerConfig& config, const TokenIdentity& identity,
                         qint64 lifetimeSeconds) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const QString id = u"_"_s + QString::fromLatin1(RandomBytes(16).toHex());
    // The signed text stops short of the closing tag, since the signature element goes in between.
    // Times are UTC in whole seconds: issued at 12:00:00 for 600 seconds, the token carries
    // 12:10:00 as NotOnOrAfter.
    const QString signedText =
        QString::fromUtf16(kAssertionStart) +
        u"xmlns:saml=\"urn:oasis:names:tc:SAML:2.0:assertion\" Version=\"2.0\" ID=\""_s + id +
        u"\" IssueInstant=\""_s + now.toString(Qt::ISODate) + u"\" NotOnOrAfter=\""_s +
        now.addSecs(lifetimeSeconds).toString(Qt::ISODate) + u"\"><saml:Issuer>zevra-server:"_s +
        Escape(config.domainName) + u"</saml:Issuer><saml:AttributeStatement>"_s +
        Attribute(kUpn, identity.upn) + Attribute(kSubject, identity.logonName) +
        Attribute(kSecid, identity.secid) + u"</saml:AttributeStatement>"_s;
    const QByteArray mac = HmacSha256(IssuerKey(db, config), signedText.toUtf8());
    return signedText + QString::fromUtf16(kSignatureStart) + QString::fromLatin1(mac.toHex()) +
           QString::fromUtf16(kSignatureEnd) + QString::fromUtf16(kAssertionEnd);
}

std::optional<TokenIdentity> ValidateSignOnToken(const Database& db, const ServerConfig& config,
                                                 const QString& token, const QDateTime& now) {
    // The length is bounded before any search or hashing, as nothing is proven about the text yet.
    if (token.size() > kMaxTokenLength)
        return std::nullopt;
    // Text around the assertion is ignored, and when the first assertion fails no later one is
    // tried.
    const qsizetype start = token.indexOf(QStringView(kAssertionStart));
    if (start < 0)
        return std::nullopt;
    const qsizetype end = token.indexOf(QStringView(kAssertionEnd), start);
    if (end < 0)
        return std::nullopt;
    // The view leaves out the closing tag, so a well-built assertion ends here with the
    // signature's own end marker.
    const QStringView assertion = QStringView(token).sliced(start, end - start);
    // The signature is the assertion's last element; everything before it is what was signed.
    const qsizetype signature = assertion.lastIndexOf(QStringView(kSignatureStart));
    if (signature < 0)
        return std::nullopt;
    const QStringView signedText = assertion.first(signature);
    const QStringView rest =
        assertion.sliced(signature + qsizetype(std::char_traits<char16_t>::length(kSignatureStart)));
    if (!rest.endsWith(QStringView(kSignatureEnd)))
        return std::nullopt;
    const QStringView hex =
        rest.first(rest.size() - qsizetype(std::char_traits<char16_t>::length(kSignatureEnd)));
    // HMAC-SHA256 gives 32 bytes, written as 64 hex digits.
    if (hex.size() != 64)
        return std::nullopt;
    const QByteArray given = QByteArray::fromHex(hex.toLatin1());
    const QByteArray expected = HmacSha256(IssuerKey(db, config), signedText.toUtf8());
    if (!ConstantTimeEqual(given, expected))
        return std::nullopt;

    // From here the text is known to be signed. The opening tag carries no escaped input, just the
    // generated id and times, so the first ">" ends it.
    const qsizetype tagEnd = signedText.indexOf(u'>');
    const QStringView openTag = tagEnd < 0 ? signedText : signedText.first(tagEnd);
    const QDateTime expiry = QDateTime::fromString(TagAttribute(openTag, u"NotOnOrAfter"), Qt::ISODate);
    // The end is exclusive: a token is refused at the very second of NotOnOrAfter. A missing or
    // unreadable time gives an invalid date and is refused too.
    if (!expiry.isValid() || now >= expiry)
        return std::nullopt;

    TokenIdentity identity;
    identity.upn = AttributeValue(signedText, kUpn);
    identity.logonName = AttributeValue(signedText, kSubject);
    identity.secid = AttributeValue(signedText, kSecid);
    // An account is bound by this number, so a token without it is of no use; the other two fields
    // may be empty.
    if (identity.secid.isEmpty())
        return std::nullopt;
    return identity;
}

std::optional<TokenIdentity> ValidateServiceToken(Database& db, const ServerConfig& config,
                                                  const QString& token, QString* reason,
                                                  const QDateTime& now) {
    auto refuse = [reason](const QString& why) {
        if (reason != nullptr)
            *reason = why;
        return std::nullopt;
    };
    sts::AssertionRefusal refusal = sts::AssertionRefusal::None;
    std::optional<sts::VerifiedAssertion> verified;
    try {
        // The verifier is built anew for each token and reads the certificate file each time. An
        // unreadable file throws, which the catch turns into a refusal with that text as its
        // reason.
        verified = sts::AssertionVerifier(config.stsCertificate)
                       .Verify(token, now, sts::IsClientApplicationAudience, &refusal);
    } catch (const std::exception& e) {
        return refuse(QString::fromUtf8(e.what()));
    }
    if (!verified)
        return refuse(sts::RefusalText(refusal));
    if (verified->identity.secid.isEmpty())
        return refuse(u"no identity number"_s);
    bool first = false;
    db.WriteTransaction([&] {
        // Clearing old ids loses no protection: an assertion ending at second 1000 is refused by
        // Verify from 1000 on, and its row goes from 1001 on. Clearing and inserting share one
        // write transaction.
        Query expired = db.Prepare("DELETE FROM token_seen WHERE expires_at < ?1");
        expired.Bind(1, now.toSecsSinceEpoch()).Run();
        Query seen =
            db.Prepare("INSERT INTO token_seen (id, expires_at) VALUES (?1, ?2) ON CONFLICT DO NOTHING");
        seen.Bind(1, verified->id).Bind(2, verified->notOnOrAfter.toSecsSinceEpoch()).Run();
        // An id already present makes the insert change no row. The count must be read straight
        // after the insert, before another statement replaces it.
        first = db.Changes() == 1;
    });
    if (!first)
        return refuse(u"seen before"_s);
    return TokenIdentity{verified->identity.secid, verified->identity.upns.value(0),
                         verified->identity.subjectId};
}

} // namespace zevra::server
