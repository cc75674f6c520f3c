/*
 * Obtains the single sign-on token by posting a WS-Trust request over HTTPS with the user's client
 * certificate. GetMyToken drives the work: it reads the service address and the certificate paths
 * from the registry, loads the transport module, builds the request body, and hands both to the
 * transport. An unusable setting, a failed exchange or an answer that is not XML ends in an empty
 * token, with a logged reason except when there is no address; an exception from GetSTSServer
 * passes to the caller. The state shared between calls is the wait bound, which is atomic, and the
 * one source object that InstallStsTokenSource registers.
 */
#include "signon/StsTokenSource.h"

#include "common/Registry.h"
#include "platform/Exceptions.h"
#include "signon/TokenTransportLoader.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSysInfo>
#include <QUrl>
#include <QXmlStreamReader>

#include <atomic>

#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/socket.h>

#ifndef ZEVRA_DEFAULT_STS_ADDRESS
// The build may define this and the issuer host below. Both must be string literals, since
// QStringLiteral wraps them further down.
#define ZEVRA_DEFAULT_STS_ADDRESS ""
#endif
#ifndef ZEVRA_STS_ISSUER_HOST
#define ZEVRA_STS_ISSUER_HOST ""
#endif

Q_LOGGING_CATEGORY(lcToken, "zevra.signon.token")

namespace zevra {

namespace {

// Long enough for a TLS handshake and a signing service on a slow site network, short enough
// that a service that never answers leaves the user waiting well under the broker's own time
// limit before the sign-on window comes.
std::atomic<long long> tokenWaitMilliseconds{20000};

QString ExecutableName() {
    // Qt knows the program's path only while an application object exists, so without one the name
    // is empty.
    if (QCoreApplication::instance() == nullptr)
        return QString();
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

QString CanonicalHostName(const QString& host) {
    // getaddrinfo requires the hint fields that are not set here to be zero, which the empty
    // braces ensure.
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.toLocal8Bit().constData(), nullptr, &hints, &found) != 0)
        return QString();
    QString name;
    // AI_CANONNAME fills the name in the first list entry only, so the list is not walked. The
    // text is copied into a QString before freeaddrinfo releases it.
    if (found != nullptr && found->ai_canonname != nullptr)
        name = QString::fromLocal8Bit(found->ai_canonname);
    freeaddrinfo(found);
    return name;
}

// Reads the whole text, because a document can break after a good start. The reader also reports
// its end after an error, so the loop stops on malformed input and hasError tells the two cases
// apart. Empty text fails.
bool IsXmlDocument(const QString& text) {
    QXmlStreamReader reader(text);
    bool sawElement = false;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            sawElement = true;
    }
    return sawElement && !reader.hasError();
}

// The resolver's default domain (the "domain" or first "search" entry of its configuration),
// empty when it has none.
QString ResolverDomain() {
    // A private resolver state, used instead of the process-wide one, keeps this lookup from
    // disturbing others. Once res_ninit succeeds it must be closed with res_nclose, and both names
    // are copied out before that.
    struct __res_state state {};
    if (res_ninit(&state) != 0)
        return QString();
    QString domain = QUrl::fromAce(QByteArray(state.defdname));
    if (domain.isEmpty() && state.dnsrch[0] != nullptr)
        domain = QUrl::fromAce(QByteArray(state.dnsrch[0]));
    res_nclose(&state);
    return domain;
}

} // namespace

QString IamKey() {
    return QStringLiteral("Software\\Zevra\\Common\\IAM");
}

QString IamTlsKey() {
    return QStringLiteral("Software\\Zevra\\Common\\IAM\\TLS");
}

QString GetSTSServer() {
    QStringList values;
    ListRegistryValues(RegistryRoot::LocalMachine, IamKey(), values);
    if (values.isEmpty())
        throw EZevraError(QStringLiteral("The token service key %1 holds no values.").arg(IamKey()));
    // Only the first value counts. "name=a=b" gives "a", and an entry without "=" gives an empty
    // text, which selects the build's default.
    const QString address = values.first().section(u'=', 1, 1);
    return address.isEmpty() ? QStringLiteral(ZEVRA_DEFAULT_STS_ADDRESS) : address;
}

// The sources are tried in order: host "ws1" with resolver domain "site.example" gives
// "ws1.site.example" without a lookup. Only when there is no domain is the resolver asked for the
// canonical name, and the bare host name is the last resort.
QString GetLocalComputerName() {
    const QString host = QSysInfo::machineHostName();
    if (host.isEmpty())
        return QString();
    const QString domain = ResolverDomain();
    if (!domain.isEmpty())
        return host + u'.' + domain;
    const QString canonical = CanonicalHostName(host);
    return canonical.isEmpty() ? host : canonical;
}

QString IssuerAddress(const QString& stsAddress) {
    QString host = QStringLiteral(ZEVRA_STS_ISSUER_HOST);
    // Only the host is taken from the service address; its port, path and query do not reach the
    // issuer address.
    if (host.isEmpty())
        host = QUrl(stsAddress).host();
    return QStringLiteral("https://") + host + QStringLiteral("/Issuer/smtoken/SAML2");
}

QByteArray TokenRequestBody(const QString& computerName, const QString& executableName,
                            const QString& issuerAddress) {
    // Both addresses are escaped when they are inserted below, so a file name holding an ampersand
    // or an angle bracket cannot break the XML.
    const QString applicationAddress =
        QStringLiteral("https://") + computerName + QStringLiteral("/Pelvan_Callport/") + executableName;
    const QString body =
        QStringLiteral(
            "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\""
            " xmlns:ns=\"http://docs.oasis-open.org/ws-sx/ws-trust/200512\">"
            "<soapenv:Header/><soapenv:Body><ns:RequestSecurityToken>"
            "<ns:Base><wss:TLS xmlns:wss=\"http://docs.oasis-open.org/wss/2004/01/"
            "oasis-200401-wss-wssecurity-secext-1.0.xsd\"/></ns:Base>"
            "<wsp:AppliesTo xmlns:wsp=\"http://schemas.xmlsoap.org/ws/2004/09/policy\">"
            "<wsa:EndpointReference xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\">"
            "<wsa:Address>") +
        applicationAddress.toHtmlEscaped() +
        QStringLiteral(
            "</wsa:Address></wsa:EndpointReference></wsp:AppliesTo>"
            "<ns:Issuer><wsa:Address xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\">") +
        issuerAddress.toHtmlEscaped() +
        QStringLiteral("</wsa:Address></ns:Issuer>"
                       "<ns:RequestType>http://schemas.xmlsoap.org/ws/2005/02/trust/Validate</ns:RequestType>"
                       " </ns:RequestSecurityToken></soapenv:Body></soapenv:Envelope>");
    // Host and file names are plain ASCII; anything else could not be sent a byte a character.
    return body.toLatin1();
}

// The paths are returned even when Problem is set, so a caller must test Problem before using
// them. Only the pairing and the key file are checked here; the certificate and authority files
// are not opened.
TlsIdentityFiles ReadTlsIdentityFiles() {
    TlsIdentityFiles files;
    files.CertificateFile =
        ReadRegistryText(RegistryRoot::CurrentUser, IamTlsKey(), QStringLiteral("Certificate"));
    files.KeyFile = ReadRegistryText(RegistryRoot::CurrentUser, IamTlsKey(), QStringLiteral("Key"));
    files.TrustedCaFile =
        ReadRegistryText(RegistryRoot::CurrentUser, IamTlsKey(), QStringLiteral("TrustedCA"));
    // Unequal emptiness means exactly one of the two is set. Both empty passes, and the key file
    // checks are then skipped.
    if (files.CertificateFile.isEmpty() != files.KeyFile.isEmpty()) {
        files.Problem = QStringLiteral("a certificate needs its key file and a key its certificate");
        return files;
    }
    if (!files.KeyFile.isEmpty()) {
        // One group or other bit is enough to refuse the key: mode 0640 fails on the group's read
        // bit, while 0600 passes.
        const QFileInfo key(files.KeyFile);
        if (!key.isFile() || !key.isReadable()) {
            files.Problem = QStringLiteral("the key file %1 cannot be read").arg(files.KeyFile);
        } else if (key.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                        QFileDevice::WriteGroup | QFileDevice::WriteOther)) {
            files.Problem = QStringLiteral("the key file %1 can be read or changed by other users; "
                                           "allow only its owner (chmod 600)")
                                .arg(files.KeyFile);
        }
    }
    return files;
}

QString StsTokenSource::FetchToken() {
    return GetMyToken();
}

// The checks run from cheapest to dearest, and each returns before the next step starts, so the
// transport module is not loaded for a bad address or unusable identity files.
QString StsTokenSource::GetMyToken() {
    const QString address = GetSTSServer();
    if (address.isEmpty())
        return QString();
    const QUrl url(address, QUrl::StrictMode);
    // The scheme is compared without regard to case, and any scheme but https stops here, before
    // the certificate paths are read.
    if (!url.isValid() || url.scheme().compare(u"https", Qt::CaseInsensitive) != 0) {
        qCWarning(lcToken).noquote() << "single sign-on: the token service address is not an https address";
        return QString();
    }
    const TlsIdentityFiles files = ReadTlsIdentityFiles();
    if (!files.Problem.isEmpty()) {
        qCWarning(lcToken).noquote() << "single sign-on: no token request:" << files.Problem;
        return QString();
    }
    QString problem;
    TokenTransport* transport = LoadTokenTransport(problem);
    if (transport == nullptr) {
        qCWarning(lcToken).noquote() << "single sign-on: no token request:" << problem;
        return QString();
    }

    TokenExchange exchange;
    exchange.Address = address;
    exchange.CertificateFile = files.CertificateFile;
    exchange.KeyFile = files.KeyFile;
    exchange.TrustedCaFile = files.TrustedCaFile;
    // The computer name may need a resolver lookup. It happens while the body is built, so its
    // time is not part of the bound passed to Post.
    exchange.Body = TokenRequestBody(GetLocalComputerName(), ExecutableName(), IssuerAddress(address));
    // TimeoutMs is an int, so the bound must stay below 2^31 milliseconds, about 24 days. It is
    // read once per request; a later change affects the next request.
    exchange.TimeoutMs = static_cast<int>(TokenWaitBound().count());
    const TokenExchangeResult result = transport->Post(exchange);
    // Only Answered goes on to the body; the other outcomes log their reason and return the empty
    // token.
    switch (result.Result) {
    case TokenExchangeResult::Outcome::NotSent:
        qCWarning(lcToken).noquote() << "single sign-on: no token request:" << result.Problem;
        return QString();
    case TokenExchangeResult::Outcome::Failed:
        qCWarning(lcToken).noquote() << "single sign-on: no token:" << result.Problem;
        return QString();
    case TokenExchangeResult::Outcome::Answered:
        break;
    }
    // Line breaks are removed before the XML check, so the text that was checked is exactly the
    // text returned.
    QString token = QString::fromUtf8(result.Body);
    token.remove(u'\r');
    token.remove(u'\n');
    if (!IsXmlDocument(token)) {
        // The log line leaves the answer itself out, since it may hold identity data.
        qCWarning(lcToken).noquote() << "single sign-on: the token service's answer is not XML";
        token.clear();
    }
    return token;
}

std::chrono::milliseconds StsTokenSource::TokenWaitBound() {
    return std::chrono::milliseconds(tokenWaitMilliseconds.load());
}

void StsTokenSource::SetTokenWaitBound(std::chrono::milliseconds bound) {
    tokenWaitMilliseconds.store(bound.count());
}

void InstallStsTokenSource() {
    // Static because the installed pointer must stay valid after this function returns.
    static StsTokenSource source;
    if (!HasInstalledTokenSource())
        InstallTokenSource(&source);
}

} // namespace zevra
