#pragma once

// The one form of XML signature the token service makes, checked node by node before the XML
// security library runs anything: one SignedInfo with exclusive canonicalisation and the key's
// signature method, one Reference to the assertion's own ID with exactly the enveloped-signature
// and exclusive-canonicalisation transforms and a SHA-256 digest, the signature value, and at
// most a KeyInfo holding the service's own certificate. Whatever else a signature may carry
// (further transforms, references, URIs, objects, key names, retrieval methods) would make the
// library do work an attacker chooses before the signature is known to be wrong.

#include <QByteArray>
#include <QString>

#include <libxml/tree.h>

namespace zevra::server::sts {

struct SignatureForm {
    QString assertionId;       // the ID the one reference must name
    QByteArray certificateDer; // the service's certificate, the only one KeyInfo may hold
    bool rsa = true;           // the signature method: RSA-SHA256, else ECDSA-SHA256
};

// Whether an ID can be named by a same-document reference as it is ("#" and the ID): a name
// of letters, digits, "_", "-" and ".", starting with a letter or "_". Anything else (brackets,
// quotes, blanks) could make the reference an expression.
bool IsPlainId(const QString& id);

// Whether `signature` (a dsig:Signature element) has exactly the form above.
bool HasAcceptedForm(xmlNodePtr signature, const SignatureForm& form);

} // namespace zevra::server::sts
