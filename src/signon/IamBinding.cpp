#include "signon/IamBinding.h"

#include "broker/TCallport.h"
#include "common/cipher/Scramble.h"
#include "signon/SignOn.h"

namespace zevra {

namespace {
// The text this application binds identities under, kept in the scrambled form the server's
// table reads ("ZEVRA ORDER REASSIGNMENT"). It names the application; it is no secret.
constexpr char16_t ScrambledBindingText[] = u"%p.gr+$-rw.r$r.+RRt9uO.u;(";
} // namespace

QString IamBindingText() {
    return UnscrambleText(QString::fromUtf16(ScrambledBindingText));
}

void BindIAMUser(TCallport& broker) {
    if (broker.QuixSECID().isEmpty())
        return;
    try {
        QStringList literals{broker.QuixSECID(), IamBindingText()};
        if (!broker.QuixADUPN().isEmpty())
            literals << broker.QuixADUPN();
        CallWithLiterals(broker, QStringLiteral("JMS IAM BIND USER"), literals);
    } catch (const std::exception&) {
        // Binding is a convenience for the next sign-on; it never fails this one.
    }
}

} // namespace zevra
