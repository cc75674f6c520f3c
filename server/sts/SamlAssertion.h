#pragma once

// Signed identity assertions of the token service: SAML 2.0 assertions signed with XML digital
// signatures (enveloped, exclusive canonicalisation, SHA-256) by the token service's key, and
// their verification against its certificate. The XML security library does the canonical
// forms and the cryptography; this code only says what is signed and what is checked.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace zevra::server::sts {

struct AssertionIdentity {
    QStringList upns;  // one or more user principal names
    QString subjectId; // "urn:oasis:names:tc:xspa:1.0:subject:subject-id"
    QString secid;     // "urn:kz:vrm:iam:secid"; empty: the identity is bound to no one yet
};

// What a verified assertion says.
struct VerifiedAssertion {
    QString id; // the assertion's ID, unique per assertion (what a replay repeats)
    QString audience;
    QDateTime notOnOrAfter;
    AssertionIdentity identity;
};

// The largest token "JMS ESSO VALIDATE" reads: far above the token service's answers (about
// 4 KB with the service's certificate in them), and checked before anything is parsed.
constexpr qsizetype kMaxTokenBytes = 64 * 1024;

// Starts the XML security library once per process; raises EZevraError when it cannot start.
void InitXmlSecurity();

class AssertionSigner {
public:
    // The token service's key and certificate (PEM files); raises EZevraError when they cannot
    // be loaded.
    AssertionSigner(const QString& certificateFile, const QString& keyFile);

    // The answer document the token service sends: a SAML response holding one signed assertion
    // for `identity`, for `audience`, valid from a minute ago until `lifetimeSeconds` from now.
    // One line: no line breaks anywhere, since clients keep the answer without them.
    QByteArray SignedResponse(const AssertionIdentity& identity, const QString& audience,
                              qint64 lifetimeSeconds,
                              const QDateTime& now = QDateTime::currentDateTimeUtc()) const;

private:
    QString FCertificateFile;
    QString FKeyFile;
    bool FRsa = false; // else an elliptic-curve key
};

// Why a token was refused (for the server's log; the client only hears that it was).
// Form: the signature is not of the one form the service makes, so nothing of it was run.
enum class AssertionRefusal { None, TooLarge, Malformed, Form, Signature, Expired, NotYetValid, Audience };
QString RefusalText(AssertionRefusal refusal);

class AssertionVerifier {
public:
    explicit AssertionVerifier(const QString& certificateFile);

    // The assertion inside `token` when the token is at most kMaxTokenBytes long, the assertion
    // is the document's only one, its signature has the form the service makes (SignatureForm.h,
    // checked before any transform runs) and by the token service's key covers exactly it, `now`
    // lies inside its validity window and its audience is one `audienceAccepted` accepts.
    // Nothing about replays: that is the caller's.
    std::optional<VerifiedAssertion> Verify(const QString& token, const QDateTime& now,
                                            bool (*audienceAccepted)(const QString&),
                                            AssertionRefusal* refusal = nullptr) const;

private:
    QString FCertificateFile;
    QByteArray FCertificateDer;
    bool FRsa = false;
};

// The audiences this server's clients name: an https address whose path is the application
// folder of the broker's clients.
bool IsClientApplicationAudience(const QString& audience);

} // namespace zevra::server::sts
