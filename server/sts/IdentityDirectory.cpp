/*
 * Maps a certificate's common name to an identity in the iam_identity table. LookUpIdentity checks
 * the name's form, looks for a row and, when there is none, enrols the name under a random number
 * in a write transaction before reading it back.
 */
#include "sts/IdentityDirectory.h"

#include "Database.h"

#include <QRandomGenerator>

namespace zevra::server::sts {

namespace {
// The stored upn comes first and the certificate name follows when it differs; callers that take
// one upn take the first.
std::optional<AssertionIdentity> Find(Database& db, const QString& commonName) {
    Query q = db.Prepare("SELECT secid, upn FROM iam_identity WHERE subject = ?1");
    q.Bind(1, commonName);
    if (!q.Step())
        return std::nullopt;
    AssertionIdentity identity{{q.Text(1)}, commonName, q.Text(0)};
    if (identity.upns.first() != commonName)
        identity.upns.append(commonName);
    return identity;
}
} // namespace

// "a@b" passes; "@b", "a@" and "a@b@c" do not.
bool IsPrincipalName(const QString& commonName) {
    const qsizetype at = commonName.indexOf(u'@');
    return at > 0 && at < commonName.size() - 1 && commonName.count(u'@') == 1 &&
           commonName.size() <= kMaxNameLength &&
           std::none_of(commonName.begin(), commonName.end(),
                        [](QChar c) { return c.isSpace() || c < u' '; });
}

std::optional<AssertionIdentity> LookUpIdentity(Database& db, const QString& commonName) {
    if (!IsPrincipalName(commonName))
        return std::nullopt;
    if (std::optional<AssertionIdentity> known = Find(db, commonName))
        return known;
    // Another connection may enrol the name after the look-up above. The insert then conflicts,
    // and Find inside the transaction picks up that row.
    db.WriteTransaction([&] {
        // Enrolled identity numbers start with 3, so they never meet the accounts' own.
        for (int attempt = 0; attempt < 8; ++attempt) {
            // The number is padded to nine digits, so 42 becomes "3000000042". A number already
            // taken leads to another draw; after eight failed draws the result is empty.
            const QString secid = QStringLiteral("3%1").arg(QRandomGenerator::system()->bounded(1000000000),
                                                            9, 10, QLatin1Char('0'));
            Query insert = db.Prepare("INSERT INTO iam_identity (subject, secid, upn) VALUES (?1, ?2, ?1)"
                                      " ON CONFLICT DO NOTHING");
            insert.Bind(1, commonName).Bind(2, secid).Run();
            if (db.Changes() == 1 || Find(db, commonName))
                return;
        }
    });
    return Find(db, commonName);
}

// There is no conflict clause here, unlike in enrolment, so a clash is not passed over.
void AddIdentity(Database& db, const QString& commonName, const QString& secid, const QString& upn) {
    Query insert = db.Prepare("INSERT INTO iam_identity (subject, secid, upn) VALUES (?1, ?2, ?3)");
    insert.Bind(1, commonName).Bind(2, secid).Bind(3, upn).Run();
}

} // namespace zevra::server::sts
