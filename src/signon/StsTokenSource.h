#pragma once

// The token request to the organisation's security token service: a WS-Trust request posted
// over HTTPS, in which the user's own TLS client certificate proves who the user is. The answer
// (an XML document holding the signed assertion) is the token.

#include "platform/TokenSource.h"

#include <QString>

#include <chrono>

namespace zevra {

// The registry key whose first value names the token service ("name=address").
QString IamKey();
// The key (current user) whose values "Certificate", "Key" and "TrustedCA" name the PEM files of
// the user's TLS client certificate, its private key and an extra trusted authority.
QString IamTlsKey();

// The token service's address: the text after the first "=" (up to the next "=") of the first
// value under IamKey() in the local machine's registry; the build's default address when the key
// cannot be opened or that text is empty. A key that exists but holds no values raises
// EZevraError, which leaves the sign-on.
QString GetSTSServer();

// This computer's fully qualified DNS name: the host name joined with the domain when there is
// one, else the canonical name the resolver gives; empty when the system has none.
QString GetLocalComputerName();

// The issuer address named in the request: https, the build's issuer host (the token service's
// own host when the build names none), path /Issuer/smtoken/SAML2.
QString IssuerAddress(const QString& stsAddress);

// The request body, one byte a character: the WS-Trust request that names the TLS channel as its
// base token, the application's address and the issuer.
QByteArray TokenRequestBody(const QString& computerName, const QString& executableName,
                            const QString& issuerAddress);

// The user's TLS identity as read from IamTlsKey(). Refused (with `Problem` set) when a file
// cannot be read or parsed, or when the key file can be read by others than its owner.
struct TlsIdentityFiles {
    QString CertificateFile;
    QString KeyFile;
    QString TrustedCaFile;
    QString Problem;
};
TlsIdentityFiles ReadTlsIdentityFiles();

// The installed token source of both programs: posts the request and waits, with the event loop
// running so windows keep painting, at most the token wait bound. Any failure (no address, no
// answer, a TLS error, an answer that is not XML) gives the empty token and no message; the
// reason goes to the debug log.
class StsTokenSource final : public TokenSource {
public:
    QString FetchToken() override;
    // GetMyToken's steps, for one address.
    QString GetMyToken();

    // How long the request may take in all. A token service that accepts the connection and
    // never answers costs the sign-on no more than this before the sign-on window comes.
    static std::chrono::milliseconds TokenWaitBound();
    static void SetTokenWaitBound(std::chrono::milliseconds bound);
};

// Installs the token service request as the process's token source unless another source is
// installed already (a test's, say). Calling it again changes nothing.
void InstallStsTokenSource();

} // namespace zevra
