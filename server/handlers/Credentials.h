#pragma once

// Sign-on codes as the store keeps them: the access code only as a keyed hash (HMAC-SHA256 with
// the store's random look-up salt), the verify code only as a salted PBKDF2-HMAC-SHA256 hash
// whose iteration count is kept with it. Comparisons take the same time whatever matches.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace zevra::server {

class Database;

// Iterations of the verify code hash for real users.
inline constexpr int VerifyIterations = 120'000;

struct VerifyHash {
    QByteArray salt;
    QByteArray hash;
    int iterations = 0;
};

QByteArray RandomBytes(int count);
QByteArray Sha256(QByteArrayView bytes);
QByteArray HmacSha256(QByteArrayView key, QByteArrayView message);
// True when both are equal, in a time that depends only on their lengths.
bool ConstantTimeEqual(QByteArrayView a, QByteArrayView b);

// The look-up key of an access code in this store.
QByteArray AccessKey(const Database& db, QStringView accessCode);
// A fresh salt and the hash of `verifyCode`.
VerifyHash HashVerifyCode(QStringView verifyCode, int iterations = VerifyIterations);
// Whether `verifyCode` has the stored hash. An iteration count below 1 matches nothing.
bool CheckVerifyCode(QStringView verifyCode, const VerifyHash& stored);
// Spends the time a check of a real user's code takes, so an unknown access code cannot be told
// from a wrong verify code by the answer's delay.
void SpendVerifyTime(QStringView verifyCode);

// Why a new verify code is refused, or an empty text when it is acceptable: 8 to 20 printable
// characters with a letter, a digit and a punctuation character, neither "^" nor ";" (they
// separate codes on the wire).
QString VerifyCodeRuleBreach(QStringView code);
// The rules as one line ("JMS AV HELP").
QString VerifyCodeRulesText();

// Adds sign-on codes to person `duz` (which must exist). Call inside a write transaction.
void AddSignOnUser(Database& db, qint64 duz, QStringView accessCode, QStringView verifyCode,
                   bool verifyExpired = false, int iterations = VerifyIterations);

} // namespace zevra::server
