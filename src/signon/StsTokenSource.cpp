#include "signon/StsTokenSource.h"

#include "common/Registry.h"
#include "platform/Exceptions.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>

#include <atomic>

#include <netdb.h>
#include <sys/socket.h>

#ifndef ZEVRA_DEFAULT_STS_ADDRESS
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
    if (QCoreApplication::instance() == nullptr)
        return QString();
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

QString CanonicalHostName(const QString& host) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.toLocal8Bit().constData(), nullptr, &hints, &found) != 0)
        return QString();
    QString name;
    if (found != nullptr && found->ai_canonname != nullptr)
        name = QString::fromLocal8Bit(found->ai_canonname);
    freeaddrinfo(found);
    return name;
}

bool IsXmlDocument(const QString& text) {
    QXmlStreamReader reader(text);
    bool sawElement = false;
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::StartElement)
            sawElement = true;
    }
    return sawElement && !reader.hasError();
}

// Reads the user's certificate into `configuration`; false (and the reason logged) when the
// identity is named but cannot be used, in which case no request is made.
bool ApplyTlsIdentity(QSslConfiguration& configuration) {
    const TlsIdentityFiles files = ReadTlsIdentityFiles();
    if (!files.Problem.isEmpty()) {
        qCWarning(lcToken).noquote() << "single sign-on: no token request:" << files.Problem;
        return false;
    }
    if (!files.CertificateFile.isEmpty()) {
        const QList<QSslCertificate> chain = QSslCertificate::fromPath(files.CertificateFile, QSsl::Pem);
        QFile keyFile(files.KeyFile);
        if (chain.isEmpty() || !keyFile.open(QIODevice::ReadOnly)) {
            qCWarning(lcToken).noquote()
                << "single sign-on: no token request: the certificate or its key cannot be read";
            return false;
        }
        QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem);
        if (key.isNull()) {
            keyFile.seek(0);
            key = QSslKey(&keyFile, QSsl::Ec, QSsl::Pem);
        }
        if (key.isNull()) {
            qCWarning(lcToken).noquote()
                << "single sign-on: no token request: the key file holds no usable key"
                << "(an unencrypted PEM key is expected)";
            return false;
        }
        configuration.setLocalCertificateChain(chain);
        configuration.setPrivateKey(key);
    }
    if (!files.TrustedCaFile.isEmpty()) {
        const QList<QSslCertificate> authorities = QSslCertificate::fromPath(files.TrustedCaFile, QSsl::Pem);
        if (authorities.isEmpty()) {
            qCWarning(lcToken).noquote()
                << "single sign-on: no token request: the trusted authority file cannot be read";
            return false;
        }
        configuration.addCaCertificates(authorities);
    }
    return true;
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
    const QString address = values.first().section(u'=', 1, 1);
    return address.isEmpty() ? QStringLiteral(ZEVRA_DEFAULT_STS_ADDRESS) : address;
}

QString GetLocalComputerName() {
    const QString host = QHostInfo::localHostName();
    if (host.isEmpty())
        return QString();
    const QString domain = QHostInfo::localDomainName();
    if (!domain.isEmpty())
        return host + u'.' + domain;
    const QString canonical = CanonicalHostName(host);
    return canonical.isEmpty() ? host : canonical;
}

QString IssuerAddress(const QString& stsAddress) {
    QString host = QStringLiteral(ZEVRA_STS_ISSUER_HOST);
    if (host.isEmpty())
        host = QUrl(stsAddress).host();
    return QStringLiteral("https://") + host + QStringLiteral("/Issuer/smtoken/SAML2");
}

QByteArray TokenRequestBody(const QString& computerName, const QString& executableName,
                            const QString& issuerAddress) {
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

TlsIdentityFiles ReadTlsIdentityFiles() {
    TlsIdentityFiles files;
    files.CertificateFile =
        ReadRegistryText(RegistryRoot::CurrentUser, IamTlsKey(), QStringLiteral("Certificate"));
    files.KeyFile = ReadRegistryText(RegistryRoot::CurrentUser, IamTlsKey(), QStringLiteral("Key"));
    files.TrustedCaFile =
        ReadRegistryText(RegistryRoot::CurrentUser, IamTlsKey(), QStringLiteral("TrustedCA"));
    if (files.CertificateFile.isEmpty() != files.KeyFile.isEmpty()) {
        files.Problem = QStringLiteral("a certificate needs its key file and a key its certificate");
        return files;
    }
    if (!files.KeyFile.isEmpty()) {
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

QString StsTokenSource::GetMyToken() {
    const QString address = GetSTSServer();
    if (address.isEmpty())
        return QString();
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().compare(u"https", Qt::CaseInsensitive) != 0) {
        qCWarning(lcToken).noquote() << "single sign-on: the token service address is not an https address";
        return QString();
    }
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    if (!ApplyTlsIdentity(tls))
        return QString();

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setSslConfiguration(tls);

    QNetworkAccessManager manager;
    manager.setCookieJar(nullptr);
    const QByteArray body =
        TokenRequestBody(GetLocalComputerName(), ExecutableName(), IssuerAddress(address));
    QNetworkReply* reply = manager.post(request, body);

    QEventLoop wait;
    QTimer bound;
    bound.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
    QObject::connect(&bound, &QTimer::timeout, reply, &QNetworkReply::abort);
    bound.start(TokenWaitBound());
    if (!reply->isFinished())
        wait.exec(QEventLoop::ExcludeUserInputEvents);
    bound.stop();

    QString token;
    if (reply->error() != QNetworkReply::NoError) {
        qCWarning(lcToken).noquote() << "single sign-on: no token:" << reply->errorString();
    } else {
        token = QString::fromUtf8(reply->readAll());
        token.remove(u'\r');
        token.remove(u'\n');
        if (!IsXmlDocument(token)) {
            qCWarning(lcToken).noquote() << "single sign-on: the token service's answer is not XML";
            token.clear();
        }
    }
    delete reply;
    return token;
}

std::chrono::milliseconds StsTokenSource::TokenWaitBound() {
    return std::chrono::milliseconds(tokenWaitMilliseconds.load());
}

void StsTokenSource::SetTokenWaitBound(std::chrono::milliseconds bound) {
    tokenWaitMilliseconds.store(bound.count());
}

void InstallStsTokenSource() {
    static StsTokenSource source;
    if (!HasInstalledTokenSource())
        InstallTokenSource(&source);
}

} // namespace zevra
