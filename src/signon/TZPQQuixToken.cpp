/*
 * Fetches the sign-on token and cuts three identity attributes out of it by plain text search,
 * without an XML parser. The constructor calls the token setter first because the other three read
 * the stored token. Those values are not refreshed when the token changes later, so their setters
 * must then be called again.
 */
#include "signon/TZPQQuixToken.h"

#include "platform/TokenSource.h"

namespace zevra {

TZPQQuixToken::TZPQQuixToken(QObject* owner) : FOwner(owner) {
    SetQuixToken(QString());
    SetQuixADUPN(QString());
    SetQuixLogonName(QString());
    SetQuixSECID(QString());
}

void TZPQQuixToken::SetQuixToken(const QString&) {
    // A token once obtained is kept, while an empty one makes the next call fetch again.
    if (!FQuixTokenValue.isEmpty())
        return;
    QString token = CurrentTokenSource().FetchToken();
    token.remove(u'\r');
    token.remove(u'\n');
    FQuixTokenValue = token;
}

void TZPQQuixToken::SetQuixADUPN(const QString&) {
    FQuixADUPNValue = AttributeValue(FQuixTokenValue, ADUPNMarker());
}

void TZPQQuixToken::SetQuixLogonName(const QString&) {
    FQuixLogonNameValue = AttributeValue(FQuixTokenValue, LogonNameMarker());
}

void TZPQQuixToken::SetQuixSECID(const QString&) {
    FQuixSECIDValue = AttributeValue(FQuixTokenValue, SECIDMarker());
}

QString TZPQQuixToken::AttributeValue(const QString& token, const QString& marker) {
    static const QString valueStart = QStringLiteral("<saml:AttributeValue>");
    static const QString valueEnd = QStringLiteral("</saml:AttributeValue>");
    if (token.isEmpty() || marker.isEmpty())
        return QString();
    const qsizetype at = token.indexOf(marker);
    if (at < 0)
        return QString();
    QString t = token.mid(at + marker.size());
    if (const qsizetype next = t.indexOf(marker); next >= 0)
        t.truncate(next);
    // The end tag is cut before the start tag is sought, so with two values "a" and "b" only "a"
    // is left. Escaped characters in the value are returned undecoded.
    if (const qsizetype end = t.indexOf(valueEnd); end >= 0)
        t.truncate(end);
    // The value is the second part of t cut at its value tags: none without a tag.
    const qsizetype start = t.indexOf(valueStart);
    if (start < 0)
        return QString();
    t = t.mid(start + valueStart.size());
    if (const qsizetype again = t.indexOf(valueStart); again >= 0)
        t.truncate(again);
    return t;
}

} // namespace zevra
