#pragma once

// The single sign-on token of the user the program runs as, fetched through the installed
// TokenSource when the component is created, and the three identity attributes read out of
// the assertion it holds.

#include <QString>

class QObject;

namespace zevra {

class TZPQQuixToken {
public:
    // Creation fetches the token (a failure of the fetch passes to the caller) and derives the
    // three attributes from it.
    explicit TZPQQuixToken(QObject* owner = nullptr);
    TZPQQuixToken(const TZPQQuixToken&) = delete;
    TZPQQuixToken& operator=(const TZPQQuixToken&) = delete;

    QObject* Owner() const noexcept { return FOwner; }

    // The whole answer of the token service without its carriage returns and line feeds;
    // empty when none was obtained.
    const QString& QuixToken() const noexcept { return FQuixTokenValue; }
    // The first value of the attribute named upn.
    const QString& QuixADUPN() const noexcept { return FQuixADUPNValue; }
    // The first value of "urn:oasis:names:tc:xspa:1.0:subject:subject-id".
    const QString& QuixLogonName() const noexcept { return FQuixLogonNameValue; }
    // The first value of "urn:kz:vrm:iam:secid".
    const QString& QuixSECID() const noexcept { return FQuixSECIDValue; }

    // The setters keep the component's rules: the token is fetched only while it is still empty
    // (the argument is not used), and the three attributes are always derived from the token.
    void SetQuixToken(const QString& value);
    void SetQuixADUPN(const QString& value);
    void SetQuixLogonName(const QString& value);
    void SetQuixSECID(const QString& value);

    // The markers the attributes are found by.
    static QString ADUPNMarker() { return QStringLiteral("<saml:Attribute Name=\"upn\""); }
    static QString LogonNameMarker() {
        return QStringLiteral("urn:oasis:names:tc:xspa:1.0:subject:subject-id");
    }
    static QString SECIDMarker() { return QStringLiteral("urn:kz:vrm:iam:secid"); }

    // The value found after `marker` in `token`: the text after the first marker (up to the
    // next marker or the end), cut before the first "</saml:AttributeValue>", then taken after
    // the first "<saml:AttributeValue>" (up to the next one or the end). Empty when the marker or
    // that tag does not occur.
    static QString AttributeValue(const QString& token, const QString& marker);

private:
    QObject* FOwner;
    QString FQuixTokenValue;
    QString FQuixADUPNValue;
    QString FQuixLogonNameValue;
    QString FQuixSECIDValue;
};

} // namespace zevra
