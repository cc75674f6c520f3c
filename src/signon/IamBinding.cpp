/*
 * Links the single sign-on identity held by the broker to an account on the server and words the
 * messages about it. The bind call reduces what happened to one of three outcomes, so its caller
 * handles no exceptions from the server call. The notice texts only read the broker: one announces
 * the link before codes are typed, the other two report the result.
 */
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

TBindOutcome BindIAMUser(TCallport& broker) {
    // Without a SECID there is no identity to link, so the server is not called.
    if (broker.QuixSECID().isEmpty())
        return TBindOutcome::NotAsked;
    try {
        QStringList literals{broker.QuixSECID(), IamBindingText()};
        // Literals are numbered by their place in the list, so the optional name goes last and its
        // absence shifts no other parameter.
        if (!broker.QuixADUPN().isEmpty())
            literals << broker.QuixADUPN();
        const QStringList lines = CallWithLiterals(broker, QStringLiteral("JMS IAM BIND USER"), literals);
        // An answer without lines reads as empty text and so counts as Refused.
        return lines.value(0) == QLatin1String("1") ? TBindOutcome::Bound : TBindOutcome::Refused;
    } catch (const std::exception&) {
        // Binding is a convenience for the next sign-on; it never fails this one.
        return TBindOutcome::Refused;
    }
}

QString TokenIdentityName(const TCallport& broker) {
    // Pointers let the loop test the broker's own strings in order of preference and copy only the
    // first one that is not empty.
    for (const QString* name : {&broker.QuixADUPN(), &broker.QuixLogonName(), &broker.QuixSECID()})
        if (!name->isEmpty())
            return *name;
    return QString();
}

QString BindNoticeText(const TCallport& broker) {
    return QStringLiteral("The certificate this program signs on with (") + TokenIdentityName(broker) +
           QStringLiteral(") is not yet linked to an account. Signing on with access and verify codes will "
                          "link it to the account you sign on with, and it will sign that account on "
                          "from then on.");
}

QString BoundNoticeText(const TCallport& broker) {
    const TZevraUser& user = broker.User();
    // Fetching the user's record may fail without stopping the sign-on, so the name can be empty;
    // the DUZ then identifies the account.
    const QString account = user.Name().isEmpty() ? broker.LogIn().DUZ() : user.Name();
    return QStringLiteral("The certificate (") + TokenIdentityName(broker) +
           QStringLiteral(") is now linked to the account ") + account +
           QStringLiteral(": it signs that account on from now on.");
}

// This wording also serves a call that threw, because BindIAMUser reports that as Refused too.
QString NotBoundNoticeText(const TCallport& broker) {
    return QStringLiteral("The certificate (") + TokenIdentityName(broker) +
           QStringLiteral(") was not linked to an account: the server did not accept the link.");
}

} // namespace zevra
