/*
 * Walks a parsed signature element node by node and accepts it only when every element, attribute
 * and algorithm name is the expected one. HasAcceptedForm descends from Signature through
 * SignedInfo to the reference and the optional KeyInfo. The helpers each check one element and
 * hand back its children or text, or nothing, so a mismatch at any depth ends the chain as a
 * refusal. Digest and signature values need only be text; whether they are right is not decided
 * here. No state is kept and the tree is only read.
 */
#include "sts/SignatureForm.h"

#include <QList>

#include <xmlsec/strings.h>

#include <algorithm>

#include <initializer_list>
#include <optional>

namespace zevra::server::sts {

namespace {

const xmlChar* X(const char* text) {
    return reinterpret_cast<const xmlChar*>(text);
}

// A CDATA section has a node type of its own, so it is not blank text even when it holds only
// blanks.
bool IsBlankText(xmlNodePtr node) {
    return node->type == XML_TEXT_NODE && xmlIsBlankNode(node);
}

// Compares the namespace URI, not the prefix, so any prefix bound to it matches. A null node is
// simply no match.
bool IsDsig(xmlNodePtr node, const xmlChar* localName) {
    return node != nullptr && node->type == XML_ELEMENT_NODE && node->ns != nullptr &&
           xmlStrEqual(node->ns->href, xmlSecDSigNs) && xmlStrEqual(node->name, localName);
}

// The element children of `node`; empty when it has any child but elements and blank text
// (comments and processing instructions included: nothing the canonical form could treat
// otherwise than this check).
std::optional<QList<xmlNodePtr>> Elements(xmlNodePtr node) {
    QList<xmlNodePtr> elements;
    // Blanks between elements are skipped, so an indented signature and a one-line one give the
    // same list.
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE)
            elements.append(child);
        else if (!IsBlankText(child))
            return std::nullopt;
    }
    return elements;
}

// Whether `node`'s attributes are exactly `names` (none in a namespace).
bool AttributesAre(xmlNodePtr node, std::initializer_list<const char*> names) {
    qsizetype count = 0;
    // A parsed element cannot repeat an attribute, so allowed names plus an equal count mean that
    // each name is present once. Namespace declarations are not in `properties` and do not count.
    for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next, ++count) {
        if (a->ns != nullptr || std::none_of(names.begin(), names.end(),
                                             [a](const char* name) { return xmlStrEqual(a->name, X(name)); }))
            return false;
    }
    return count == qsizetype(names.size());
}

QByteArray Attribute(xmlNodePtr node, const char* name) {
    // libxml2 returns a copy that must be freed here, or null when the attribute is missing, which
    // becomes an empty text.
    xmlChar* value = xmlGetNoNsProp(node, X(name));
    const QByteArray text(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return text;
}

// An element `localName` with nothing but its Algorithm attribute, naming `algorithm`.
bool IsMethod(xmlNodePtr node, const xmlChar* localName, const xmlChar* algorithm) {
    // IsDsig goes first because Elements dereferences the node. Requiring no children also refuses
    // a canonicalisation method that carries an InclusiveNamespaces list.
    const std::optional<QList<xmlNodePtr>> children = IsDsig(node, localName) ? Elements(node) : std::nullopt;
    return children && children->isEmpty() && AttributesAre(node, {"Algorithm"}) &&
           Attribute(node, "Algorithm") == reinterpret_cast<const char*>(algorithm);
}

// An element `localName` without attributes holding only text; the text.
std::optional<QByteArray> TextElement(xmlNodePtr node, const xmlChar* localName) {
    if (!IsDsig(node, localName) || !AttributesAre(node, {}))
        return std::nullopt;
    QByteArray text;
    // Adjacent text nodes are joined. An element without any text yields an empty array, while
    // nullopt means the wrong shape.
    for (xmlNodePtr child = node->children; child != nullptr; child = child->next) {
        if (child->type != XML_TEXT_NODE)
            return std::nullopt;
        text += reinterpret_cast<const char*>(child->content);
    }
    return text;
}

// An element `localName` without attributes whose element children are `count` in number.
std::optional<QList<xmlNodePtr>> Container(xmlNodePtr node, const xmlChar* localName, qsizetype count) {
    if (!IsDsig(node, localName) || !AttributesAre(node, {}))
        return std::nullopt;
    std::optional<QList<xmlNodePtr>> children = Elements(node);
    // The exact count is what lets callers index the list without further bounds checks.
    if (!children || children->size() != count)
        return std::nullopt;
    return children;
}

bool IsReference(xmlNodePtr node, const SignatureForm& form) {
    if (!IsDsig(node, xmlSecNodeReference) || !AttributesAre(node, {"URI"}) ||
        Attribute(node, "URI") != "#" + form.assertionId.toUtf8())
        return false;
    const std::optional<QList<xmlNodePtr>> parts = Elements(node);
    if (!parts || parts->size() != 3)
        return false;
    // Positions are fixed: the enveloped transform first takes the signature out of the assertion,
    // then canonicalisation produces the bytes to digest. The two swapped are refused.
    const std::optional<QList<xmlNodePtr>> transforms = Container(parts->at(0), xmlSecNodeTransforms, 2);
    return transforms && IsMethod(transforms->at(0), xmlSecNodeTransform, xmlSecHrefEnveloped) &&
           IsMethod(transforms->at(1), xmlSecNodeTransform, xmlSecHrefExcC14N) &&
           IsMethod(parts->at(1), xmlSecNodeDigestMethod, xmlSecHrefSha256) &&
           TextElement(parts->at(2), xmlSecNodeDigestValue);
}

bool IsOwnKeyInfo(xmlNodePtr node, const SignatureForm& form) {
    const std::optional<QList<xmlNodePtr>> data = Container(node, xmlSecNodeKeyInfo, 1);
    const std::optional<QList<xmlNodePtr>> certificates =
        data ? Container(data->first(), xmlSecNodeX509Data, 1) : std::nullopt;
    const std::optional<QByteArray> certificate =
        certificates ? TextElement(certificates->first(), xmlSecNodeX509Certificate) : std::nullopt;
    // Line breaks inside the base64 text are removed before decoding, so wrapped and unwrapped
    // certificates compare equal. The emptiness test keeps an empty element from matching a form
    // that has no certificate.
    return certificate && !form.certificateDer.isEmpty() &&
           QByteArray::fromBase64(certificate->simplified().replace(' ', QByteArray())) ==
               form.certificateDer;
}

} // namespace

bool IsPlainId(const QString& id) {
    if (id.isEmpty() || !(id.front().isLetter() || id.front() == u'_'))
        return false;
    // The limit of 128 is needed because isLetterOrNumber also accepts letters outside ASCII. So
    // "_a-1.b" passes, while "1a" and "a b" do not.
    return std::all_of(id.begin(), id.end(), [](QChar c) {
        return c.unicode() < 128 && (c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.');
    });
}

bool HasAcceptedForm(xmlNodePtr signature, const SignatureForm& form) {
    if (!IsPlainId(form.assertionId) || !IsDsig(signature, xmlSecNodeSignature) ||
        !AttributesAre(signature, {}))
        return false;
    const std::optional<QList<xmlNodePtr>> parts = Elements(signature);
    // The third child can only be KeyInfo, so a signature with an Object element is refused.
    if (!parts || (parts->size() != 2 && parts->size() != 3))
        return false;
    const std::optional<QList<xmlNodePtr>> signedInfo = Container(parts->at(0), xmlSecNodeSignedInfo, 3);
    return signedInfo && IsMethod(signedInfo->at(0), xmlSecNodeCanonicalizationMethod, xmlSecHrefExcC14N) &&
           IsMethod(signedInfo->at(1), xmlSecNodeSignatureMethod,
                    form.rsa ? xmlSecHrefRsaSha256 : xmlSecHrefEcdsaSha256) &&
           IsReference(signedInfo->at(2), form) && TextElement(parts->at(1), xmlSecNodeSignatureValue) &&
           (parts->size() == 2 || IsOwnKeyInfo(parts->at(2), form));
}

} // namespace zevra::server::sts
