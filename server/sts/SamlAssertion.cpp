/*
 * Builds, signs and verifies SAML assertions with libxml2 and xmlsec. AssertionSigner writes the
 * assertion as text, parses it, signs it inside the tree and wraps the result in a response.
 * AssertionVerifier goes from cheap checks to costly ones: size, parsing, a single assertion, the
 * signature's form, the signature itself, and then the validity window, the audience and the
 * attributes. Both classes keep file names and not keys: the constructor loads the key once to
 * prove it readable and learn its type, and each operation loads it again. Both must register the
 * ID attribute before xmlsec can resolve the reference to it.
 */
#include "sts/SamlAssertion.h"

#include "platform/Exceptions.h"
#include "sts/SignatureForm.h"

#include <QRandomGenerator>
#include <QUrl>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/errors.h>
#include <xmlsec/templates.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <mutex>

using namespace Qt::Literals::StringLiterals;

namespace zevra::server::sts {

namespace {

constexpr auto kSamlNs = "urn:oasis:names:tc:SAML:2.0:assertion";

// Only the pointer's type changes, so the result lives no longer than the text passed in.
const xmlChar* X(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

// The document owns its nodes: every xmlNodePtr taken from a Doc is borrowed and ends with it.
struct DocFree {
    void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
};
using Doc = std::unique_ptr<xmlDoc, DocFree>;
struct DSigCtxFree {
    void operator()(xmlSecDSigCtxPtr ctx) const { xmlSecDSigCtxDestroy(ctx); }
};
using DSigCtx = std::unique_ptr<xmlSecDSigCtx, DSigCtxFree>;

// Parses without the network, without entity substitution and without a DTD: a token is data.
Doc Parse(const QByteArray& bytes) {
    // Null stands for every failure here: empty, too large, not well-formed or carrying a DTD.
    if (bytes.isEmpty() || bytes.size() > kMaxTokenBytes)
        return nullptr;
    // Blank text nodes are dropped on signing and on verifying alike, so both sides work on the
    // same tree.
    Doc doc(xmlReadMemory(bytes.constData(), int(bytes.size()), "token.xml", "UTF-8",
                          XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
    // An internal subset means the text had a DOCTYPE, the place where entities are declared.
    // Returning null also frees the document.
    if (doc && doc->intSubset != nullptr)
        return nullptr;
    return doc;
}

QString Text(const xmlChar* text) {
    return text == nullptr ? QString() : QString::fromUtf8(reinterpret_cast<const char*>(text));
}

// xmlGetProp returns a copy that must be freed. For a null node it returns null, so the result is
// an empty string; Verify relies on this when Conditions is missing.
QString Property(xmlNodePtr node, const char* name) {
    xmlChar* value = xmlGetProp(node, X(name));
    const QString text = Text(value);
    xmlFree(value);
    return text;
}

// This joins the text of all descendants, and like Property it gives an empty string for a null
// node.
QString Content(xmlNodePtr node) {
    xmlChar* value = xmlNodeGetContent(node);
    const QString text = Text(value);
    xmlFree(value);
    return text;
}

// The namespace is compared and not the prefix, so an element counts whatever prefix the sender
// bound to it.
bool IsSaml(xmlNodePtr node, const char* localName) {
    return node != nullptr && node->type == XML_ELEMENT_NODE && node->ns != nullptr &&
           xmlStrEqual(node->ns->href, X(kSamlNs)) && xmlStrEqual(node->name, X(localName));
}

// Walks the node, its later siblings and all their descendants, so an assertion nested in another
// is counted as well and Verify sees two. The parser's own nesting limit bounds the recursion, as
// long as XML_PARSE_HUGE is not set.
void CollectAssertions(xmlNodePtr node, QList<xmlNodePtr>& found) {
    for (xmlNodePtr child = node; child != nullptr; child = child->next) {
        if (IsSaml(child, "Assertion"))
            found.append(child);
        if (child->children != nullptr)
            CollectAssertions(child->children, found);
    }
}

// Looks at direct children only. A null parent gives null, so calls can be nested without a test
// between them.
xmlNodePtr FirstChild(xmlNodePtr parent, const char* localName) {
    for (xmlNodePtr child = parent ? parent->children : nullptr; child != nullptr; child = child->next) {
        if (IsSaml(child, localName))
            return child;
    }
    return nullptr;
}

QString IsoTime(const QDateTime& time) {
    return time.toUTC().toString(Qt::ISODate);
}

// All values go into one attribute element: two principal names give one "upn" attribute with two
// values.
QString Attribute(const QString& name, const QStringList& values) {
    QString xml = u"<saml:Attribute Name=\""_s + name.toHtmlEscaped() + u"\">"_s;
    for (const QString& value : values)
        xml += u"<saml:AttributeValue>"_s + value.toHtmlEscaped() + u"</saml:AttributeValue>"_s;
    return xml + u"</saml:Attribute>"_s;
}

// xmlsec's templates put line breaks between elements; the signed form must have none, since
// clients keep the answer with every line break removed.
void RemoveBlankText(xmlNodePtr node) {
    xmlNodePtr child = node->children;
    while (child != nullptr) {
        // The next node is read first because the current one may be freed below.
        xmlNodePtr next = child->next;
        // Only text made up wholly of blanks goes; line breaks within base64 text stay, which is
        // why InitXmlSecurity sets a long line size.
        if (child->type == XML_TEXT_NODE && xmlIsBlankNode(child)) {
            xmlUnlinkNode(child);
            xmlFreeNode(child);
        } else if (child->type == XML_ELEMENT_NODE) {
            RemoveBlankText(child);
        }
        child = next;
    }
}

// The first certificate of a PEM file in its DER form; empty when there is none.
QByteArray CertificateDer(const QString& file) {
    std::FILE* in = std::fopen(file.toLocal8Bit().constData(), "rb");
    if (in == nullptr)
        return QByteArray();
    X509* certificate = PEM_read_X509(in, nullptr, nullptr, nullptr);
    std::fclose(in);
    // A null pointer makes i2d_X509 allocate the buffer itself, and it must go back through
    // OPENSSL_free.
    unsigned char* der = nullptr;
    const int length = certificate ? i2d_X509(certificate, &der) : -1;
    X509_free(certificate);
    if (length <= 0)
        return QByteArray();
    QByteArray bytes(reinterpret_cast<const char*>(der), length);
    OPENSSL_free(der);
    return bytes;
}

// The only transforms a signature of the service's form needs: xmlsec refuses every other one
// it meets, which stands behind the check of the form.
bool EnableOnlyServiceTransforms(xmlSecDSigCtxPtr ctx, bool rsa) {
    // References may point only into the same document, so verifying never fetches a file or an
    // address named by a token. References inside a Manifest are not processed.
    ctx->enabledReferenceUris = xmlSecTransformUriTypeSameDocument;
    ctx->transformCtx.enabledUris = xmlSecTransformUriTypeNone;
    ctx->flags |= XMLSEC_DSIG_FLAGS_IGNORE_MANIFESTS;
    // Each call adds one entry to a list of allowed transforms, and a single failure makes the
    // whole result false. Only the signature algorithm of the configured key's type is let in.
    return xmlSecDSigCtxEnableReferenceTransform(ctx, xmlSecTransformEnvelopedId) >= 0 &&
           xmlSecDSigCtxEnableReferenceTransform(ctx, xmlSecTransformExclC14NId) >= 0 &&
           xmlSecDSigCtxEnableReferenceTransform(ctx, xmlSecTransformSha256Id) >= 0 &&
           xmlSecDSigCtxEnableSignatureTransform(ctx, xmlSecTransformExclC14NId) >= 0 &&
           xmlSecDSigCtxEnableSignatureTransform(ctx, rsa ? xmlSecTransformRsaSha256Id
                                                          : xmlSecTransformEcdsaSha256Id) >= 0;
}

// The 16 random bytes give 32 hex digits. The underscore is needed because an XML ID may not start
// with a digit.
QString NewAssertionId() {
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return u"_"_s +
           QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

} // namespace

// Starts the libraries once per process, whichever thread comes first. A failed start is
// remembered and not tried again: every later call throws as well.
void InitXmlSecurity() {
    static std::once_flag once;
    static bool ready = false;
    std::call_once(once, [] {
        xmlInitParser();
        // The order matters: the core library comes up and its version is checked before the
        // crypto part that builds on it.
        if (xmlSecInit() < 0 || xmlSecCheckVersion() != 1 || xmlSecCryptoAppInit(nullptr) < 0 ||
            xmlSecCryptoInit() < 0)
            return;
        // One line of base64 however long: clients remove every line break from the answer.
        xmlSecBase64SetDefaultLineSize(1 << 20);
        // A refused token is an answer, not an error to print.
        xmlSecErrorsDefaultCallbackEnableOutput(0);
        ready = true;
    });
    if (!ready)
        throw EZevraError(u"The XML security library could not be started."_s);
}

AssertionSigner::AssertionSigner(const QString& certificateFile, const QString& keyFile)
    : FCertificateFile(certificateFile), FKeyFile(keyFile) {
    InitXmlSecurity();
    // This key is loaded only to find errors early and to learn its type; SignedResponse loads its
    // own.
    xmlSecKeyPtr key = xmlSecCryptoAppKeyLoad(FKeyFile.toLocal8Bit().constData(), xmlSecKeyDataFormatPem,
                                              nullptr, nullptr, nullptr);
    if (key == nullptr)
        throw EZevraError(u"The token service's key %1 cannot be read."_s.arg(FKeyFile));
    // The result is kept in a flag so that the key is destroyed before either outcome, and the
    // throw below leaks nothing.
    const bool certified = xmlSecCryptoAppKeyCertLoad(key, FCertificateFile.toLocal8Bit().constData(),
                                                      xmlSecKeyDataFormatPem) >= 0;
    // Any key that is not RSA is treated as an elliptic-curve key from here on.
    FRsa = xmlSecKeyDataCheckId(xmlSecKeyGetValue(key), xmlSecKeyDataRsaId);
    xmlSecKeyDestroy(key);
    if (!certified)
        throw EZevraError(u"The token service's certificate %1 cannot be read."_s.arg(FCertificateFile));
}

// Only the assertion is signed; the response around it is added afterwards as plain text with an
// id of its own.
QByteArray AssertionSigner::SignedResponse(const AssertionIdentity& identity, const QString& audience,
                                           qint64 lifetimeSeconds, const QDateTime& now) const {
    const QString id = NewAssertionId();
    // The first principal name becomes the NameID, or the subject id when there is none.
    const QString subject = identity.upns.value(0, identity.subjectId);
    QString statement = Attribute(u"upn"_s, identity.upns) +
                        Attribute(u"urn:oasis:names:tc:xspa:1.0:subject:subject-id"_s, {identity.subjectId});
    if (!identity.secid.isEmpty())
        statement += Attribute(u"urn:kz:vrm:iam:secid"_s, {identity.secid});
    // The window opens 60 seconds early, so a checker whose clock runs slightly behind still
    // accepts the assertion. With now at 12:00:00 and a lifetime of 300 seconds it runs from
    // 11:59:00 to 12:05:00.
    const QString assertion =
        u"<saml:Assertion xmlns:saml=\"urn:oasis:names:tc:SAML:2.0:assertion\" Version=\"2.0\" ID=\""_s + id +
        u"\" IssueInstant=\""_s + IsoTime(now) +
        u"\"><saml:Issuer>zevra-server token service</saml:Issuer>"_s + u"<saml:Subject><saml:NameID>"_s +
        subject.toHtmlEscaped() + u"</saml:NameID></saml:Subject>"_s + u"<saml:Conditions NotBefore=\""_s +
        IsoTime(now.addSecs(-60)) + u"\" NotOnOrAfter=\""_s + IsoTime(now.addSecs(lifetimeSeconds)) +
        u"\"><saml:AudienceRestriction><saml:Audience>"_s + audience.toHtmlEscaped() +
        u"</saml:Audience></saml:AudienceRestriction></saml:Conditions>"_s + u"<saml:AttributeStatement>"_s +
        statement + u"</saml:AttributeStatement></saml:Assertion>"_s;

    Doc doc = Parse(assertion.toUtf8());
    if (!doc)
        throw EZevraError(u"The assertion could not be built."_s);
    xmlNodePtr root = xmlDocGetRootElement(doc.get());
    xmlAttrPtr idAttribute = xmlHasProp(root, X("ID"));
    // Without a DTD the parser does not know that this attribute is an identifier. Unregistered,
    // the "#id" reference would find nothing and signing would fail.
    if (xmlAddID(nullptr, doc.get(), idAttribute->children->content, idAttribute) == nullptr)
        throw EZevraError(u"The assertion could not be built."_s);

    xmlNodePtr signature =
        xmlSecTmplSignatureCreate(doc.get(), xmlSecTransformExclC14NId,
                                  FRsa ? xmlSecTransformRsaSha256Id : xmlSecTransformEcdsaSha256Id, nullptr);
    const QByteArray reference = (u"#"_s + id).toUtf8();
    xmlNodePtr ref = signature ? xmlSecTmplSignatureAddReference(signature, xmlSecTransformSha256Id, nullptr,
                                                                 X(reference.constData()), nullptr)
                               : nullptr;
    // The signature sits inside the element it signs, so the enveloped transform must first take
    // it out of the digest; exclusive canonical form then fixes the bytes to be hashed.
    if (ref == nullptr || xmlSecTmplReferenceAddTransform(ref, xmlSecTransformEnvelopedId) == nullptr ||
        xmlSecTmplReferenceAddTransform(ref, xmlSecTransformExclC14NId) == nullptr) {
        // The signature is not linked into the document yet, so it must be freed by hand. Once it
        // is added as a sibling below, the document owns it.
        xmlFreeNode(signature);
        throw EZevraError(u"The assertion's signature could not be built."_s);
    }
    // The empty X509Data is a place that signing fills from the certificate loaded with the key.
    xmlNodePtr keyInfo = xmlSecTmplSignatureEnsureKeyInfo(signature, nullptr);
    if (keyInfo != nullptr)
        xmlSecTmplKeyInfoAddX509Data(keyInfo);
    // The signature follows the issuer, as assertions have it.
    xmlAddNextSibling(FirstChild(root, "Issuer"), signature);
    // This has to come before signing: SignedInfo is itself signed, and taking blanks out of it
    // later would break the signature.
    RemoveBlankText(signature);

    DSigCtx ctx(xmlSecDSigCtxCreate(nullptr));
    if (!ctx)
        throw EZevraError(u"The assertion could not be signed."_s);
    // The context takes ownership of the key and frees it when it is destroyed, also on the throw
    // below.
    ctx->signKey = xmlSecCryptoAppKeyLoad(FKeyFile.toLocal8Bit().constData(), xmlSecKeyDataFormatPem, nullptr,
                                          nullptr, nullptr);
    if (ctx->signKey == nullptr ||
        xmlSecCryptoAppKeyCertLoad(ctx->signKey, FCertificateFile.toLocal8Bit().constData(),
                                   xmlSecKeyDataFormatPem) < 0 ||
        xmlSecDSigCtxSign(ctx.get(), signature) < 0)
        throw EZevraError(u"The assertion could not be signed."_s);
    // Signing adds blanks around the certificate. KeyInfo is covered neither by the digest nor by
    // SignedInfo, so they can still be removed here.
    RemoveBlankText(signature);

    xmlBufferPtr buffer = xmlBufferCreate();
    // Format 0 adds no indentation, which would alter the signed content. Dumping the node and not
    // the document leaves out the XML declaration, which could not stand inside the response.
    xmlNodeDump(buffer, doc.get(), root, 0, 0);
    QByteArray signedAssertion(reinterpret_cast<const char*>(xmlBufferContent(buffer)),
                               xmlBufferLength(buffer));
    xmlBufferFree(buffer);
    signedAssertion.replace("\r", "").replace("\n", "");
    return "<samlp:Response xmlns:samlp=\"urn:oasis:names:tc:SAML:2.0:protocol\" Version=\"2.0\" ID=\"" +
           NewAssertionId().toLatin1() + "\" IssueInstant=\"" + IsoTime(now).toLatin1() + "\">" +
           signedAssertion + "</samlp:Response>";
}

QString RefusalText(AssertionRefusal refusal) {
    // There is no default case, so a compiler can warn when a new reason lacks its text; the empty
    // string after the switch serves only values outside the enumeration.
    switch (refusal) {
    case AssertionRefusal::None:
        return u"accepted"_s;
    case AssertionRefusal::TooLarge:
        return u"larger than a token can be"_s;
    case AssertionRefusal::Malformed:
        return u"not one well-formed assertion"_s;
    case AssertionRefusal::Form:
        return u"signature not of the accepted form"_s;
    case AssertionRefusal::Signature:
        return u"signature not valid"_s;
    case AssertionRefusal::Expired:
        return u"past its validity window"_s;
    case AssertionRefusal::NotYetValid:
        return u"before its validity window"_s;
    case AssertionRefusal::Audience:
        return u"for another audience"_s;
    }
    return QString();
}

// The file is read in two ways: xmlsec takes the public key from it, and OpenSSL gives the DER
// bytes that the form check receives.
AssertionVerifier::AssertionVerifier(const QString& certificateFile) : FCertificateFile(certificateFile) {
    InitXmlSecurity();
    xmlSecKeyPtr key = xmlSecCryptoAppKeyLoad(FCertificateFile.toLocal8Bit().constData(),
                                              xmlSecKeyDataFormatCertPem, nullptr, nullptr, nullptr);
    if (key == nullptr)
        throw EZevraError(u"The token service's certificate %1 cannot be read."_s.arg(FCertificateFile));
    FRsa = xmlSecKeyDataCheckId(xmlSecKeyGetValue(key), xmlSecKeyDataRsaId);
    xmlSecKeyDestroy(key);
    FCertificateDer = CertificateDer(FCertificateFile);
    if (FCertificateDer.isEmpty())
        throw EZevraError(u"The token service's certificate %1 cannot be read."_s.arg(FCertificateFile));
}

// Refuses at the first check that fails and reports that one alone. The refusal pointer may be
// null, but audienceAccepted is called without a test and must not be.
std::optional<VerifiedAssertion> AssertionVerifier::Verify(const QString& token, const QDateTime& now,
                                                           bool (*audienceAccepted)(const QString&),
                                                           AssertionRefusal* refusal) const {
    auto refuse = [refusal](AssertionRefusal why) {
        if (refusal != nullptr)
            *refusal = why;
        return std::nullopt;
    };
    // Bounded before anything is parsed or copied: a character is at most three bytes.
    if (token.size() > kMaxTokenBytes)
        return refuse(AssertionRefusal::TooLarge);
    const QByteArray bytes = token.toUtf8();
    // Counting characters alone would let through up to three times the limit in bytes, so the
    // converted size is tested too.
    if (bytes.size() > kMaxTokenBytes)
        return refuse(AssertionRefusal::TooLarge);
    Doc doc = Parse(bytes);
    if (!doc)
        return refuse(AssertionRefusal::Malformed);
    QList<xmlNodePtr> assertions;
    CollectAssertions(xmlDocGetRootElement(doc.get()), assertions);
    // With two assertions, the one that is signed and the one that is read could differ, so
    // exactly one is allowed.
    if (assertions.size() != 1)
        return refuse(AssertionRefusal::Malformed);
    xmlNodePtr assertion = assertions.first();
    xmlAttrPtr idAttribute = xmlHasProp(assertion, X("ID"));
    const QString id = Property(assertion, "ID");
    // The tests depend on their order: a non-empty id means the attribute has a text child to
    // read. xmlAddID returns null when the id is already taken in the document, so a duplicate is
    // refused.
    if (idAttribute == nullptr || id.isEmpty() ||
        xmlAddID(nullptr, doc.get(), idAttribute->children->content, idAttribute) == nullptr)
        return refuse(AssertionRefusal::Malformed);
    xmlNodePtr signature = nullptr;
    // Only direct children of the assertion count as its signature, and a second one is refused,
    // leaving no doubt about which is checked.
    for (xmlNodePtr child = assertion->children; child != nullptr; child = child->next) {
        if (xmlSecCheckNodeName(child, xmlSecNodeSignature, xmlSecDSigNs)) {
            if (signature != nullptr)
                return refuse(AssertionRefusal::Form);
            signature = child;
        }
    }
    if (signature == nullptr)
        return refuse(AssertionRefusal::Signature);
    // Nothing of the signature runs unless it is of the service's own form.
    if (!HasAcceptedForm(signature, {id, FCertificateDer, FRsa}))
        return refuse(AssertionRefusal::Form);

    DSigCtx ctx(xmlSecDSigCtxCreate(nullptr));
    if (!ctx || !EnableOnlyServiceTransforms(ctx.get(), FRsa))
        return refuse(AssertionRefusal::Signature);
    // Only the token service's own key counts: with it set, the document's KeyInfo is not read.
    ctx->signKey = xmlSecCryptoAppKeyLoad(FCertificateFile.toLocal8Bit().constData(),
                                          xmlSecKeyDataFormatCertPem, nullptr, nullptr, nullptr);
    // Both tests are needed: a negative return means that the check could not be carried out,
    // while a signature that merely does not match shows in the status.
    if (ctx->signKey == nullptr || xmlSecDSigCtxVerify(ctx.get(), signature) < 0 ||
        ctx->status != xmlSecDSigStatusSucceeded)
        return refuse(AssertionRefusal::Signature);
    // The one reference must be the assertion itself, or the signature proves some other part.
    if (xmlSecPtrListGetSize(&ctx->signedInfoReferences) != 1)
        return refuse(AssertionRefusal::Signature);
    auto* reference =
        static_cast<xmlSecDSigReferenceCtxPtr>(xmlSecPtrListGetItem(&ctx->signedInfoReferences, 0));
    // This ties the signature to the element whose conditions and attributes are read below.
    if (reference == nullptr || Text(reference->uri) != u"#"_s + id)
        return refuse(AssertionRefusal::Signature);

    VerifiedAssertion verified;
    verified.id = id;
    xmlNodePtr conditions = FirstChild(assertion, "Conditions");
    const QDateTime notBefore = QDateTime::fromString(Property(conditions, "NotBefore"), Qt::ISODate);
    verified.notOnOrAfter = QDateTime::fromString(Property(conditions, "NotOnOrAfter"), Qt::ISODate);
    // Missing Conditions or an unreadable end time is reported as expired, so an assertion without
    // an end is never accepted. The end itself is already too late.
    if (conditions == nullptr || !verified.notOnOrAfter.isValid() || now >= verified.notOnOrAfter)
        return refuse(AssertionRefusal::Expired);
    // A missing start time sets no lower limit, and the exact second of NotBefore is accepted.
    if (notBefore.isValid() && now < notBefore)
        return refuse(AssertionRefusal::NotYetValid);
    // Only the first Audience of the first restriction is read; a missing one reaches the check as
    // an empty string.
    verified.audience = Content(FirstChild(FirstChild(conditions, "AudienceRestriction"), "Audience"));
    if (!audienceAccepted(verified.audience))
        return refuse(AssertionRefusal::Audience);

    // The walk starts at the first Attribute of the first statement and goes through its siblings,
    // passing over anything else between them.
    for (xmlNodePtr a = FirstChild(FirstChild(assertion, "AttributeStatement"), "Attribute"); a != nullptr;
         a = a->next) {
        if (!IsSaml(a, "Attribute"))
            continue;
        const QString name = Property(a, "Name");
        QStringList values;
        for (xmlNodePtr v = a->children; v != nullptr; v = v->next) {
            if (IsSaml(v, "AttributeValue"))
                values.append(Content(v));
        }
        // Principal names from repeated attributes add up, whereas the other two keep one value
        // and a later attribute replaces an earlier one. Unknown names are ignored. An absent
        // number stays empty here, and ValidateServiceToken refuses it.
        if (name == u"upn")
            verified.identity.upns += values;
        else if (name == u"urn:oasis:names:tc:xspa:1.0:subject:subject-id")
            verified.identity.subjectId = values.value(0);
        else if (name == u"urn:kz:vrm:iam:secid")
            verified.identity.secid = values.value(0);
    }
    if (refusal != nullptr)
        *refusal = AssertionRefusal::None;
    return verified;
}

// Any host will do, but the scheme must be https and the path must name something below the
// prefix. The prefix is 17 characters long, so "/Pelvan_Callport/" alone is refused and
// "/Pelvan_Callport/a", with 18, passes. A changed prefix needs a changed number.
bool IsClientApplicationAudience(const QString& audience) {
    const QUrl url(audience, QUrl::StrictMode);
    return url.isValid() && url.scheme() == u"https" && !url.host().isEmpty() &&
           url.path().startsWith(u"/Pelvan_Callport/") && url.path().size() > 17;
}

} // namespace zevra::server::sts
