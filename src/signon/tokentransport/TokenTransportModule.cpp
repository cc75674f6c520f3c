// The token request's network exchange (see signon/TokenTransport.h): the only code of the
// programs that uses the network library.

#include "signon/TokenTransport.h"

#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTimer>
#include <QUrl>

namespace zevra {

namespace {

// Reads the user's certificate into `configuration`; the reason when the identity is named but
// cannot be used, in which case no request is made.
QString ApplyTlsIdentity(const TokenExchange& exchange, QSslConfiguration& configuration) {
    if (!exchange.CertificateFile.isEmpty()) {
        // fromPath gives an empty list for a missing file as well as for one without a PEM
        // certificate, so a single check covers both. The user's own certificate has to come first
        // in the file, because the list is presented as a chain.
        const QList<QSslCertificate> chain = QSslCertificate::fromPath(exchange.CertificateFile, QSsl::Pem);
        QFile keyFile(exchange.KeyFile);
        if (chain.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
            return QStringLiteral("the certificate or its key cannot be read");
        QSslKey key(&keyFile, QSsl::Rsa, QSsl::Pem);
        if (key.isNull()) {
            // The RSA attempt has read the file to its end; without the rewind the EC attempt
            // would see no data and an EC key would be refused.
            keyFile.seek(0);
            key = QSslKey(&keyFile, QSsl::Ec, QSsl::Pem);
        }
        if (key.isNull())
            return QStringLiteral("the key file holds no usable key (an unencrypted PEM key is expected)");
        configuration.setLocalCertificateChain(chain);
        configuration.setPrivateKey(key);
    }
    if (!exchange.TrustedCaFile.isEmpty()) {
        const QList<QSslCertificate> authorities =
            QSslCertificate::fromPath(exchange.TrustedCaFile, QSsl::Pem);
        if (authorities.isEmpty())
            return QStringLiteral("the trusted authority file cannot be read");
        // These authorities are added to the ones the configuration already has, so servers known
        // to the system stay acceptable.
        configuration.addCaCertificates(authorities);
    }
    return QString();
}

// Makes the exchange synchronous by running a local event loop until the reply finishes or the
// time limit aborts it.
class NetworkTokenTransport final : public TokenTransport {
public:
    TokenExchangeResult Post(const TokenExchange& exchange) override {
        TokenExchangeResult result;
        // This is a copy, so the identity applies to this request and leaves the process default
        // alone.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        result.Problem = ApplyTlsIdentity(exchange, tls);
        if (!result.Problem.isEmpty()) {
            result.Result = TokenExchangeResult::Outcome::NotSent;
            return result;
        }

        QNetworkRequest request(QUrl(exchange.Address, QUrl::StrictMode));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain"));
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        // A redirect is not followed, so the body is not sent on to another address. Qt reports no
        // error for it, and the outcome is Answered with the redirect's own body.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        request.setSslConfiguration(tls);

        QNetworkAccessManager manager;
        // Without a jar no cookies are sent or kept.
        manager.setCookieJar(nullptr);
        QNetworkReply* reply = manager.post(request, exchange.Body);

        QEventLoop wait;
        QTimer bound;
        bound.setSingleShot(true);
        QObject::connect(reply, &QNetworkReply::finished, &wait, &QEventLoop::quit);
        // abort() also emits finished, so a timeout leaves the loop by the same path and then
        // shows up as an error, giving Failed.
        QObject::connect(&bound, &QTimer::timeout, reply, &QNetworkReply::abort);
        // The limit spans the whole exchange, from connecting to the last byte. Zero does not mean
        // unlimited: it expires as soon as the loop runs.
        bound.start(exchange.TimeoutMs);
        // A quit that comes before exec would be lost and the loop would wait on. User input is
        // held back meanwhile, but timers and other events still run, so other code can execute
        // during the wait.
        if (!reply->isFinished())
            wait.exec(QEventLoop::ExcludeUserInputEvents);
        bound.stop();

        // HTTP statuses from 400 up count as errors in Qt, so such an answer becomes Failed and
        // its body is not read.
        if (reply->error() != QNetworkReply::NoError) {
            result.Result = TokenExchangeResult::Outcome::Failed;
            result.Problem = reply->errorString();
        } else {
            result.Result = TokenExchangeResult::Outcome::Answered;
            result.Body = reply->readAll();
        }
        delete reply;
        return result;
    }
};

} // namespace

} // namespace zevra

// C linkage keeps the exported name unmangled, so it can be looked up by that plain name. The
// object is a function static: callers share it and must not delete it.
extern "C" Q_DECL_EXPORT zevra::TokenTransport* zevra_token_transport() {
    static zevra::NetworkTokenTransport transport;
    return &transport;
}
