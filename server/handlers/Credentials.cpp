/*
 * Hashes and checks sign-on codes with OpenSSL. An access code becomes a keyed hash under the
 * store's lookup salt, so equal codes give equal keys that can be searched for. A verify code goes
 * through slow PBKDF2 with a random salt of its own, and is checked by repeating that work with
 * the stored salt and iteration count. AddSignOnUser puts both results in one row, and a failing
 * OpenSSL call raises EZevraError instead of giving back an unfinished buffer.
 */
#include "Credentials.h"

#include "../Database.h"

#include <QDateTime>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

namespace zevra::server {

namespace {

constexpr int SaltBytes = 16;
constexpr int HashBytes = 32;

QByteArray Pbkdf2(QStringView code, QByteArrayView salt, int iterations) {
    // The hash covers the UTF-8 bytes; another encoding here could make hashes already stored fail
    // to match.
    const QByteArray secret = code.toUtf8();
    QByteArray out(HashBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(secret.constData(), int(secret.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()), int(salt.size()), iterations,
                          EVP_sha256(), HashBytes, reinterpret_cast<unsigned char*>(out.data())) != 1)
        throw EZevraError(QStringLiteral("The verify code hash could not be computed."));
    return out;
}

} // namespace

QByteArray RandomBytes(int count) {
    QByteArray bytes(count, '\0');
    // The buffer starts as zeros, so a failure must raise: returned as it is, it would serve as a
    // predictable key or salt.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), count) != 1)
        throw EZevraError(QStringLiteral("The system's random source failed."));
    return bytes;
}

QByteArray Sha256(QByteArrayView bytes) {
    QByteArray out(HashBytes, '\0');
    unsigned int size = 0;
    if (EVP_Digest(bytes.data(), size_t(bytes.size()), reinterpret_cast<unsigned char*>(out.data()), &size,
                   EVP_sha256(), nullptr) != 1)
        throw EZevraError(QStringLiteral("A hash could not be computed."));
    return out;
}

QByteArray HmacSha256(QByteArrayView key, QByteArrayView message) {
    QByteArray out(HashBytes, '\0');
    unsigned int size = 0;
    if (!HMAC(EVP_sha256(), key.data(), int(key.size()),
              reinterpret_cast<const unsigned char*>(message.data()), size_t(message.size()),
              reinterpret_cast<unsigned char*>(out.data()), &size))
        throw EZevraError(QStringLiteral("A keyed hash could not be computed."));
    return out;
}

// Unequal lengths return at once, but for equal ones the time does not depend on where the first
// difference lies, so it does not tell how much of a guess matched.
bool ConstantTimeEqual(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size())
        return false;
    return CRYPTO_memcmp(a.data(), b.data(), size_t(a.size())) == 0;
}

// The salt is shared by the whole store: with another one, the keys already in the database would
// no longer match their codes.
QByteArray AccessKey(const Database& db, QStringView accessCode) {
    return HmacSha256(db.LookupSalt(), accessCode.toUtf8());
}

VerifyHash HashVerifyCode(QStringView verifyCode, int iterations) {
    VerifyHash result;
    result.salt = RandomBytes(SaltBytes);
    // Kept beside the hash, so a later change of the count leaves older hashes checkable.
    result.iterations = iterations;
    result.hash = Pbkdf2(verifyCode, result.salt, iterations);
    return result;
}

bool CheckVerifyCode(QStringView verifyCode, const VerifyHash& stored) {
    // An unusable record is a mismatch, not an error; an iteration count below 1 would otherwise
    // reach PBKDF2.
    if (stored.iterations < 1 || stored.salt.isEmpty() || stored.hash.size() != HashBytes)
        return false;
    return ConstantTimeEqual(Pbkdf2(verifyCode, stored.salt, stored.iterations), stored.hash);
}

// Does the work of one check at VerifyIterations and drops the result, so a caller with no stored
// hash can take about as long as one that has it. The fixed salt does no harm, as nothing is kept.
void SpendVerifyTime(QStringView verifyCode) {
    static const QByteArray salt(SaltBytes, '\x5a');
    (void)Pbkdf2(verifyCode, salt, VerifyIterations);
}

// Returns the first breach found, or an empty string when the code keeps the rules.
QString VerifyCodeRuleBreach(QStringView code) {
    if (code.size() < 8 || code.size() > 20)
        return QStringLiteral("The verify code must be 8 to 20 characters long.");
    bool letter = false, digit = false, punctuation = false;
    for (QChar c : code) {
        const char16_t u = c.unicode();
        // 0x21 to 0x7e is printable ASCII without the blank (0x20), so accented letters are
        // refused too.
        if (u < 0x21 || u > 0x7e)
            return QStringLiteral("The verify code may hold only printable characters without blanks.");
        if (u == u'^' || u == u';')
            return QStringLiteral("The verify code may not contain \"^\" or \";\".");
        if ((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z'))
            letter = true;
        else if (u >= u'0' && u <= u'9')
            digit = true;
        else
            punctuation = true;
    }
    // "abc12345" fails for want of punctuation; "abc-1234" passes.
    if (!letter || !digit || !punctuation)
        return QStringLiteral("The verify code must contain a letter, a digit and a punctuation character.");
    return QString();
}

// The last two rules need a second code to compare with, so VerifyCodeRuleBreach, which sees one,
// does not test them. The limits are repeated here as text and must change together with that
// function.
QString VerifyCodeRulesText() {
    return QStringLiteral(
        "The verify code must be 8 to 20 characters long and contain at least one letter, one "
        "digit and one punctuation character (not \"^\" or \";\"); it must differ from the "
        "current verify code and be typed twice alike.");
}

void AddSignOnUser(Database& db, qint64 duz, QStringView accessCode, QStringView verifyCode,
                   bool verifyExpired, int iterations) {
    const VerifyHash hash = HashVerifyCode(verifyCode, iterations);
    // The numbers in the Bind calls stand for ?1 to ?7 in the order of the column list. Both codes
    // are bound as hashes, not as text.
    Query insert =
        db.Prepare("INSERT INTO signon_user (duz, access_key, verify_salt, verify_hash, iterations,"
                   " verify_expired, verify_changed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    insert.Bind(1, duz)
        .BindBlob(2, AccessKey(db, accessCode))
        .BindBlob(3, hash.salt)
        .BindBlob(4, hash.hash)
        .Bind(5, hash.iterations)
        .Bind(6, verifyExpired ? 1 : 0)
        .Bind(7, QDateTime::currentSecsSinceEpoch());
    insert.Run();
}

} // namespace zevra::server
