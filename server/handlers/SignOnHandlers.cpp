// Sign-on: codes, tokens and login handles; the user's record, divisions, verify code change,
// token binding, context handles and the application context.

#include "../Database.h"
#include "../ServerConfig.h"
#include "../ServerLog.h"
#include "Credentials.h"
#include "Handlers.h"
#include "Tokens.h"
#include "sts/SamlAssertion.h"

#include "common/cipher/Scramble.h"

#include <QDateTime>
#include <QMap>

#include <optional>

using namespace Qt::Literals::StringLiterals;

namespace zevra::server {

namespace {

// Five minutes: CcowToken adds this to the current time when it issues a handle, and
// SignOnWithHandle refuses the handle from that second on.
constexpr qint64 HandleLifetimeSeconds = 300;
// Rows of failed attempts older than a day are dropped by RecordFailure, unless a lock on them is
// still running.
constexpr qint64 FailureMemorySeconds = 24 * 3600;
// Longest scrambled text that is passed on for unscrambling. ChangeVerifyCode allows three times
// as much, because its parameter joins three texts.
constexpr qsizetype MaxCodeTextLength = 512;

// Also the start of the longer text that InvalidCodesText builds, so unreadable, incomplete and
// wrong codes are refused with the same opening words.
const QString kInvalidCodes = u"Not a valid ACCESS CODE/VERIFY CODE pair."_s;
const QString kLocked =
    u"Too many failed sign-on attempts: this access code is locked for a while. Try again later."_s;
const QString kDisabled = u"This user account is disabled. Please contact your system manager."_s;
const QString kExpired = u"Your verify code has expired and must be changed."_s;
const QString kInvalidToken = u"Not a valid sign-on token."_s;
const QString kUnboundToken = u"No account is bound to this identity yet: sign on with your codes."_s;
const QString kInvalidHandle = u"Not a valid login handle."_s;

qint64 NowSeconds() {
    return QDateTime::currentSecsSinceEpoch();
}

struct UserRow {
    qint64 duz = 0;
    VerifyHash hash;
    bool expired = false;
    bool disabled = false;
};

// Columns are read by position, so the SELECT lists of FindUserByAccessKey and FindUser must both
// keep this order.
UserRow ReadUser(const Query& q) {
    UserRow user;
    user.duz = q.Int(0);
    user.hash.salt = q.Blob(1);
    user.hash.hash = q.Blob(2);
    user.hash.iterations = int(q.Int(3));
    user.expired = q.Int(4) != 0;
    user.disabled = q.Int(5) != 0;
    return user;
}

// `key` is the result of AccessKey, not the access code as typed. An unknown key gives nullopt,
// which AvCode treats like a wrong verify code.
std::optional<UserRow> FindUserByAccessKey(Database& db, const QByteArray& key) {
    Query q = db.Prepare("SELECT duz, verify_salt, verify_hash, iterations, verify_expired, disabled"
                         " FROM signon_user WHERE access_key = ?1");
    q.BindBlob(1, key);
    if (!q.Step())
        return std::nullopt;
    return ReadUser(q);
}

std::optional<UserRow> FindUser(Database& db, qint64 duz) {
    Query q = db.Prepare("SELECT duz, verify_salt, verify_hash, iterations, verify_expired, disabled"
                         " FROM signon_user WHERE duz = ?1");
    q.Bind(1, duz);
    if (!q.Step())
        return std::nullopt;
    return ReadUser(q);
}

// The answer of "JMS AV CODE" and "JMS ESSO VALIDATE".
RpcReply SignOnLines(qint64 duz, bool refusedWithMessage, bool expired, const QString& message,
                     const QStringList& extra = {}) {
    // Clients read these lines by position. An accepted user 12 gets 12, 0, 0, an empty message,
    // 0, then 1 for the count of extra lines, and the welcome line. Wrong codes leave the second
    // line at 0; a locked or disabled account sets it to 1.
    QStringList lines{QString::number(duz),
                      refusedWithMessage ? u"1"_s : u"0"_s,
                      expired ? u"1"_s : u"0"_s,
                      message,
                      u"0"_s,
                      QString::number(extra.size())};
    lines += extra;
    return RpcReply::Lines(lines);
}

// Forgets any earlier sign-on of the connection: a new attempt starts from nothing.
void ResetSignOn(Session& s) {
    // unboundTokenId and failedSignOns are left alone on purpose of the flow: the token identity
    // has to outlive the sign-on with codes that follows, or BindUser would have nothing to
    // compare with.
    s.signedOn = false;
    s.duz = 0;
    s.verifyExpired = false;
    s.pendingDuz = 0;
    s.context.clear();
    s.division.clear();
}

void Log(const CallContext& c, const QString& what) {
    LogLine(u"sign-on from "_s + LogSafe(c.session.clientAddress) + u": "_s + what);
}

// The result may be 0 or a time already past, and both mean not locked, so callers must compare it
// with the present time.
qint64 LockedUntil(Database& db, const QByteArray& key) {
    Query q = db.Prepare("SELECT locked_until FROM signon_failure WHERE access_key = ?1");
    q.BindBlob(1, key);
    return q.Step() ? q.Int(0) : 0;
}

bool HasFailures(Database& db, const QByteArray& key) {
    Query q = db.Prepare("SELECT 1 FROM signon_failure WHERE access_key = ?1");
    q.BindBlob(1, key);
    return q.Step();
}

// What a failed attempt on an access code leaves: locked until a time (seconds since the
// epoch, 0 when not locked), or the attempts left before the lock (-1 without a lockout).
struct FailureCount {
    qint64 lockedUntil = 0;
    qint64 attemptsLeft = -1;
};

// "5 minutes", "90 seconds": a lock's length.
QString LockLength(qint64 seconds) {
    // Only whole minutes are told as minutes: 60 gives "1 minute", 61 gives "61 seconds". The
    // caller passes at least 1, so "0 minutes" does not occur.
    if (seconds % 60 == 0)
        return seconds == 60 ? u"1 minute"_s : QString::number(seconds / 60) + u" minutes"_s;
    return seconds == 1 ? u"1 second"_s : QString::number(seconds) + u" seconds"_s;
}

// The refusal of wrong codes, with how many attempts are left before the access code locks.
QString InvalidCodesText(const FailureCount& count, const ServerConfig& config) {
    // Negative means that no lockout is configured, so there is no count to tell.
    if (count.attemptsLeft < 0)
        return kInvalidCodes;
    // The lower bound of one second repeats the one in RecordFailure; the two must agree, or the
    // user is told another length than the one applied.
    return kInvalidCodes + u' ' + QString::number(count.attemptsLeft) +
           (count.attemptsLeft == 1 ? u" attempt remains"_s : u" attempts remain"_s) +
           u" before this access code is locked for "_s + LockLength(qMax(1, config.lockoutSeconds)) + u'.';
}

// The refusal of a locked access code, with when the lock ends (the server's local time).
QString LockedText(qint64 lockedUntil) {
    const QDateTime until = QDateTime::fromSecsSinceEpoch(lockedUntil);
    return kLocked + u" It is locked until "_s + until.toString(u"HH:mm:ss"_s) + u" on "_s +
           until.toString(u"d MMM yyyy"_s) + u" (the server's time)."_s;
}

// Counts a failed attempt on the access code.
FailureCount RecordFailure(Database& db, const QByteArray& key, const ServerConfig& config) {
    FailureCount count;
    // The count is read, raised and stored in one write transaction, so failures on two
    // connections at once are both counted.
    db.WriteTransaction([&] {
        count = FailureCount();
        const qint64 now = NowSeconds();
        // Both conditions are needed: a lock longer than a day must outlast the pruning, and rows
        // that were never locked hold 0 and go by age alone.
        Query prune =
            db.Prepare("DELETE FROM signon_failure WHERE locked_until < ?1 AND last_failure_at < ?2");
        prune.Bind(1, now).Bind(2, now - FailureMemorySeconds).Run();

        qint64 failures = 0;
        {
            // The inner block ends the life of the read query before the same row is written.
            Query read =
                db.Prepare("SELECT failures, locked_until FROM signon_failure WHERE access_key = ?1");
            read.BindBlob(1, key);
            if (read.Step()) {
                // A stored lock time of 0 means never locked and must not restart the count.
                // Without the test for 0, each failure would begin again at 1 and a limit above
                // one would never be reached.
                failures = read.Int(0);
                // A lock that has run out starts the count again.
                if (read.Int(1) != 0 && read.Int(1) <= now)
                    failures = 0;
            }
        }
        ++failures;
        qint64 lockedUntil = 0;
        // With a limit of 5, failures one to four leave 4, 3, 2 and 1 attempts, and the fifth sets
        // the lock. The stored count returns to 0 then, because the lock time now carries the
        // state.
        if (config.lockoutAttempts > 0 && failures >= config.lockoutAttempts) {
            lockedUntil = now + qMax(1, config.lockoutSeconds);
            failures = 0;
            count.lockedUntil = lockedUntil;
        } else if (config.lockoutAttempts > 0) {
            count.attemptsLeft = config.lockoutAttempts - failures;
        }
        // One row per access key: a first failure inserts it, later ones overwrite it. Unknown
        // access codes get rows as well, since nothing here asks whether a user exists.
        Query write =
            db.Prepare("INSERT INTO signon_failure (access_key, failures, last_failure_at, locked_until)"
                       " VALUES (?1, ?2, ?3, ?4) ON CONFLICT (access_key) DO UPDATE SET"
                       " failures = excluded.failures, last_failure_at = excluded.last_failure_at,"
                       " locked_until = excluded.locked_until");
        write.BindBlob(1, key).Bind(2, failures).Bind(3, now).Bind(4, lockedUntil).Run();
    });
    return count;
}

// The outcome for a user whose proof was right.
RpcReply Outcome(CallContext& c, const UserRow& user, const QString& road) {
    // Codes, tokens and handles all end here, so the account checks are the same for each.
    // Disabled is tested before expired; otherwise a disabled user could reach the verify code
    // change and complete the sign-on there.
    Session& s = c.session;
    if (user.disabled) {
        Log(c, road + u" refused: user "_s + QString::number(user.duz) + u" is disabled"_s);
        return SignOnLines(0, true, false, kDisabled);
    }
    if (user.expired) {
        // signedOn stays false: pendingDuz only tells ChangeVerifyCode whose code may be changed,
        // and that procedure completes the sign-on.
        s.verifyExpired = true;
        s.pendingDuz = user.duz;
        Log(c, road + u" right for user "_s + QString::number(user.duz) + u", verify code expired"_s);
        return SignOnLines(0, false, true, kExpired);
    }
    // Bookkeeping only: a sign-on does not wait for another connection's long write (a large
    // transfer) to note its time.
    const bool noted = c.db.TryWriteTransaction(
        [&] {
            // The body has no effect on the session, so giving up after 200 milliseconds costs
            // only the noted time.
            Query q = c.db.Prepare("UPDATE signon_user SET last_signon_at = ?2 WHERE duz = ?1");
            q.Bind(1, user.duz).Bind(2, NowSeconds()).Run();
        },
        std::chrono::milliseconds(200));
    if (!noted)
        Log(c, u"the time of this sign-on was not noted: the store was busy"_s);
    // From here the session counts as signed on, and the handlers below take the user from s.duz
    // instead of from a parameter.
    s.signedOn = true;
    s.duz = user.duz;
    s.failedSignOns = 0;
    Log(c, road + u" accepted for user "_s + QString::number(user.duz));
    return SignOnLines(user.duz, false, false, QString(), {u"Welcome to "_s + c.config.serverName + u"."_s});
}

// A login handle of "JMS GET CCOW TOKEN": "ZH" and 64 hexadecimal digits. It cannot be taken
// for a scrambled text, whose first character is a row marker (blank to "3").
bool IsLoginHandle(QStringView text) {
    // 66 is the prefix of 2 plus 64 digits. Lower-case digits are refused because CcowToken issues
    // upper case only.
    if (text.size() != 66 || !text.startsWith(u"ZH"))
        return false;
    for (QChar ch : text.sliced(2))
        if (!((ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'F')))
            return false;
    return true;
}

RpcReply SignOnWithHandle(CallContext& c, const QString& handle) {
    // The store holds only hashes of handles, so this must hash the same Latin-1 bytes as
    // CcowToken does when it issues one.
    const QByteArray hash = Sha256(handle.toLatin1());
    qint64 duz = 0;
    // Looking up and deleting in one transaction makes a handle good for a single sign-on, even
    // when two connections present it together.
    c.db.WriteTransaction([&] {
        duz = 0;
        Query find = c.db.Prepare("SELECT duz, expires_at FROM login_handle WHERE hash = ?1");
        find.BindBlob(1, hash);
        // The expiry second itself is already too late. An unknown and an expired handle both
        // leave duz at 0.
        if (find.Step() && find.Int(1) > NowSeconds())
            duz = find.Int(0);
        find.Reset();
        // Used or not, a presented handle is spent.
        Query spend = c.db.Prepare("DELETE FROM login_handle WHERE hash = ?1");
        spend.BindBlob(1, hash).Run();
    });
    // A duz of 0 skips the lookup, so an unknown handle, an expired one and one whose user is gone
    // get the same refusal.
    const std::optional<UserRow> user = duz ? FindUser(c.db, duz) : std::nullopt;
    if (!user) {
        ++c.session.failedSignOns;
        Log(c, u"login handle refused"_s);
        return SignOnLines(0, false, false, kInvalidHandle);
    }
    return Outcome(c, *user, u"login handle"_s);
}

// The parameter may be a bare login handle, a scrambled handle or scrambled "access;verify" text,
// tried in that order. Each failure raises the connection's failedSignOns, while only wrong codes
// are also counted against the access code.
RpcReply AvCode(const RpcRequest& request, CallContext& c) {
    Session& s = c.session;
    ResetSignOn(s);
    const QString param = request.Literal(0);
    // Tested before unscrambling, because a bare handle is not scrambled text and would be refused
    // as unreadable.
    if (IsLoginHandle(param))
        return SignOnWithHandle(c, param);

    QString plain;
    try {
        // Over-long text is thrown into the same handler as unreadable text, so both get one log
        // line and one reply.
        if (param.size() > MaxCodeTextLength)
            throw EZevraError(QString());
        plain = UnscrambleText(param);
    } catch (const EZevraError&) {
        ++s.failedSignOns;
        Log(c, u"codes refused (unreadable)"_s);
        return SignOnLines(0, false, false, kInvalidCodes);
    }
    if (IsLoginHandle(plain))
        return SignOnWithHandle(c, plain);

    // Split at the first semicolon only: "abc;x;y" gives access code "abc" and verify code "x;y".
    const qsizetype semicolon = plain.indexOf(u';');
    const QString access = semicolon < 0 ? plain : plain.left(semicolon);
    const QString verify = semicolon < 0 ? QString() : plain.mid(semicolon + 1);
    if (access.isEmpty() || verify.isEmpty()) {
        ++s.failedSignOns;
        Log(c, u"codes refused (incomplete)"_s);
        return SignOnLines(0, false, false, kInvalidCodes);
    }

    const QByteArray key = AccessKey(c.db, access);
    // Checked before the verify code, so a locked access code is refused even with the right
    // codes, and attempts during the lock do not lengthen it.
    if (const qint64 until = LockedUntil(c.db, key); until > NowSeconds()) {
        ++s.failedSignOns;
        Log(c, u"codes refused (access code locked)"_s);
        return SignOnLines(0, true, false, LockedText(until));
    }
    // Whether the access code is unknown or the verify code wrong, the path below is the same: one
    // recorded failure and the same reply text.
    const std::optional<UserRow> user = FindUserByAccessKey(c.db, key);
    bool right = false;
    if (user)
        right = CheckVerifyCode(verify, user->hash);
    else
        SpendVerifyTime(verify);
    if (!right) {
        ++s.failedSignOns;
        // This failure may be the one that sets the lock, in which case the reply already tells
        // when it ends.
        const FailureCount count = RecordFailure(c.db, key, c.config);
        Log(c, count.lockedUntil ? u"codes refused, access code now locked"_s : u"codes refused"_s);
        return count.lockedUntil ? SignOnLines(0, true, false, LockedText(count.lockedUntil))
                                 : SignOnLines(0, false, false, InvalidCodesText(count, c.config));
    }
    // Right codes: unless a lock came meanwhile from another connection, the count starts again.
    // Without failures to forget (the usual case) nothing is written.
    qint64 lockedUntil = 0;
    if (HasFailures(c.db, key)) {
        c.db.WriteTransaction([&] {
            // Read again under the write transaction, since the check above may be out of date by
            // now. A running lock is kept, not deleted.
            lockedUntil = LockedUntil(c.db, key);
            if (lockedUntil <= NowSeconds()) {
                // After the transaction a non-zero value means locked, so a lock time already past
                // has to be cleared here.
                lockedUntil = 0;
                Query clear = c.db.Prepare("DELETE FROM signon_failure WHERE access_key = ?1");
                clear.BindBlob(1, key).Run();
            }
        });
    }
    if (lockedUntil) {
        Log(c, u"codes refused (access code locked)"_s);
        return SignOnLines(0, true, false, LockedText(lockedUntil));
    }
    // `user` has a value here, because `right` can be true only when a row was found.
    return Outcome(c, *user, u"codes"_s);
}

// The length of the token parameter, counted before anything is joined or parsed.
qsizetype TokenParameterLength(const RpcRequest& request) {
    // Counts the literal value and the entries together, whatever the parameter's kind, so no form
    // of the parameter escapes the limit in EssoValidate.
    if (request.params.isEmpty())
        return 0;
    const RpcParam& param = request.params.at(0);
    qsizetype length = param.value.size();
    for (const auto& entry : param.entries)
        length += entry.second.size();
    return length;
}

// The token of a global or list parameter: the entries "0", "1", ... joined in that order.
std::optional<QString> JoinTokenParameter(const RpcRequest& request) {
    if (request.params.isEmpty())
        return std::nullopt;
    const RpcParam& param = request.params.at(0);
    if (param.kind == ParamKind::Literal)
        return param.value;
    if (param.kind != ParamKind::Global && param.kind != ParamKind::List)
        return std::nullopt;
    // Keyed by number, so piece 10 follows piece 9; ordering by the subscript text would put it
    // right after 1.
    QMap<int, QString> pieces;
    for (const auto& [subscript, value] : param.entries) {
        bool ok = false;
        const int index = subscript.toInt(&ok);
        // With n entries, n different indexes below n leave no gap: subscripts 0, 1 and 3 are
        // refused because 3 is not below the count of 3. Comparing the text again refuses other
        // spellings such as "01".
        if (!ok || index < 0 || index >= param.entries.size() || subscript != QString::number(index) ||
            pieces.contains(index))
            return std::nullopt;
        pieces.insert(index, value);
    }
    QString token;
    for (const QString& piece : std::as_const(pieces))
        token += piece;
    return token;
}

RpcReply EssoValidate(const RpcRequest& request, CallContext& c) {
    Session& s = c.session;
    ResetSignOn(s);
    QString reason;
    std::optional<QString> token;
    // An over-long token is left unset, so neither validator runs and the reason goes to the log.
    if (TokenParameterLength(request) > sts::kMaxTokenBytes)
        reason = sts::RefusalText(sts::AssertionRefusal::TooLarge);
    else
        token = JoinTokenParameter(request);
    std::optional<TokenIdentity> identity;
    // A configured certificate selects the service token check; without one, tokens go to
    // ValidateSignOnToken. The reason is for the log only, and the client gets the general
    // refusal.
    if (token && !c.config.stsCertificate.isEmpty())
        identity = ValidateServiceToken(c.db, c.config, *token, &reason);
    else if (token)
        identity = ValidateSignOnToken(c.db, c.config, *token);
    if (!identity) {
        ++s.failedSignOns;
        Log(c, u"token refused"_s + (reason.isEmpty() ? QString() : u": "_s + reason));
        return SignOnLines(0, false, false, kInvalidToken);
    }
    qint64 duz = 0;
    {
        // An identity may belong to the user record itself or to a binding stored by BindUser; one
        // match is enough.
        Query q = c.db.Prepare("SELECT duz FROM signon_user WHERE secid = ?1"
                               " UNION ALL SELECT duz FROM iam_binding WHERE secid = ?1 LIMIT 1");
        q.Bind(1, identity->secid);
        if (q.Step())
            duz = q.Int(0);
    }
    const std::optional<UserRow> user = duz ? FindUser(c.db, duz) : std::nullopt;
    if (!user) {
        // Remembered for "JMS IAM BIND USER" after the user signs on with codes.
        s.unboundTokenId = identity->secid;
        Log(c, u"token valid but bound to no account"_s);
        return SignOnLines(0, false, false, kUnboundToken);
    }
    // A valid token does not pass over the account checks: a disabled user or an expired verify
    // code is still stopped in Outcome.
    return Outcome(c, *user, u"token"_s);
}

RpcReply SignonSetup(const RpcRequest&, CallContext& c) {
    // Parameter 0 identifies the client's workstation user; it is neither needed nor logged.
    return RpcReply::Lines({c.config.serverName, u"ZEVRA"_s, u"DEMO"_s,
                            u"TCP/"_s + ReplySafe(c.session.clientAddress, 64), u"5"_s, u"0"_s,
                            c.config.domainName, u"0"_s});
}

RpcReply IntroMessage(const RpcRequest&, CallContext& c) {
    if (c.config.introText.isEmpty())
        return RpcReply::Text(BuiltInIntroText());
    QString text = c.config.introText;
    // The order matters: CR LF pairs become LF before lone CRs do, or each pair would turn into
    // two line ends. The last step then gives every line end the same CR LF form.
    text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n').replace(u"\n"_s, u"\r\n"_s);
    return RpcReply::Text(text);
}

// "LAST,FIRST M" as "First M Last".
QString StandardName(const QString& name) {
    const qsizetype comma = name.indexOf(u',');
    const QString ordered =
        comma < 0 ? name : name.mid(comma + 1).trimmed() + u' ' + name.left(comma).trimmed();
    QString result;
    // Tells whether the next letter begins a word. A hyphen or blank sets it, so "SMITH-JONES,ANN"
    // gives "Ann Smith-Jones"; an apostrophe does not, so the letter after it stays lower case.
    bool start = true;
    for (QChar ch : ordered) {
        result += start ? ch.toUpper() : ch.toLower();
        start = !ch.isLetter() && ch != u'\'';
    }
    return result.trimmed();
}

// "ien^name^code" of the division the user chose, else of the default one, else empty.
QString DivisionLine(CallContext& c) {
    Query q =
        c.db.Prepare("SELECT d.ien, d.name, d.code FROM user_division u JOIN division d ON d.ien = u.division"
                     " WHERE u.duz = ?1 AND (d.code = ?2 OR (?2 = '' AND u.is_default = 1))"
                     " ORDER BY u.is_default DESC LIMIT 1");
    q.Bind(1, c.session.duz).Bind(2, c.session.division);
    // An empty text still fills its line in UserInfo, so the lines after it keep their positions.
    if (!q.Step())
        return QString();
    return QString::number(q.Int(0)) + u'^' + q.Text(1) + u'^' + q.Text(2);
}

RpcReply UserInfo(const RpcRequest&, CallContext& c) {
    Query q = c.db.Prepare("SELECT p.name, p.title, p.service, u.language, u.vpid FROM person p"
                           " JOIN signon_user u ON u.duz = p.ien WHERE p.ien = ?1");
    q.Bind(1, c.session.duz);
    if (!q.Step())
        throw ServerError(u"The signed-on user's record is missing."_s);
    const QString name = q.Text(0);
    // The client reads these by position, so a new value belongs at the end.
    const QStringList lines{QString::number(c.session.duz),
                            name,
                            StandardName(name),
                            DivisionLine(c),
                            q.Text(1),
                            q.Text(2),
                            q.Text(3),
                            QString::number(c.config.timeoutSeconds),
                            q.Text(4)};
    return RpcReply::Lines(lines);
}

RpcReply BrokerInfo(const RpcRequest&, CallContext& c) {
    return RpcReply::Lines({QString::number(c.config.timeoutSeconds)});
}

RpcReply DivisionGet(const RpcRequest&, CallContext& c) {
    Query q = c.db.Prepare("SELECT d.ien, d.name, d.code, u.is_default FROM user_division u"
                           " JOIN division d ON d.ien = u.division WHERE u.duz = ?1 ORDER BY d.code");
    q.Bind(1, c.session.duz);
    // Holds the place of the count, which is known only after the rows are read.
    QStringList lines{QString()};
    while (q.Step())
        lines << QString::number(q.Int(0)) + u'^' + q.Text(1) + u'^' + q.Text(2) + u'^' +
                     (q.Int(3) ? u"1"_s : u"0"_s);
    // The placeholder is not counted: three divisions make four lines and give "3", and a user
    // without divisions gets just "0".
    lines[0] = QString::number(lines.size() - 1);
    return RpcReply::Lines(lines);
}

RpcReply DivisionSet(const RpcRequest& request, CallContext& c) {
    const QString code = request.Literal(0).trimmed();
    Query q = c.db.Prepare("SELECT 1 FROM user_division u JOIN division d ON d.ien = u.division"
                           " WHERE u.duz = ?1 AND d.code = ?2");
    q.Bind(1, c.session.duz).Bind(2, code);
    // Only a division assigned to this user can be chosen. A refused code leaves the earlier
    // choice of the session in place.
    if (code.isEmpty() || !q.Step())
        return RpcReply::Lines({u"0"_s});
    c.session.division = code;
    return RpcReply::Lines({u"1"_s});
}

// In the verify code change "1" means refused and "0" done, the reverse of DivisionSet and
// BindUser.
RpcReply Refused(const QString& reason) {
    return RpcReply::Lines({u"1"_s, reason});
}

RpcReply ChangeVerifyCode(const RpcRequest& request, CallContext& c) {
    Session& s = c.session;
    // Either the signed-on user or the one Outcome left waiting with an expired code. With
    // neither, duz is 0 and the change is refused.
    const qint64 duz = s.signedOn ? s.duz : s.pendingDuz;
    const QString param = request.Literal(0);
    const QStringList parts = param.split(u'^');
    if (duz == 0 || parts.size() != 3 || param.size() > 3 * MaxCodeTextLength)
        return Refused(u"The codes could not be read."_s);
    QString oldCode, newCode, confirmation;
    try {
        oldCode = UnscrambleText(parts.at(0));
        newCode = UnscrambleText(parts.at(1));
        confirmation = UnscrambleText(parts.at(2));
    } catch (const EZevraError&) {
        return Refused(u"The codes could not be read."_s);
    }
    const std::optional<UserRow> user = FindUser(c.db, duz);
    if (!user)
        throw ServerError(u"The signed-on user's record is missing."_s);
    // The current code is asked for even from a signed-on user, so an open session alone is not
    // enough to change it.
    if (!CheckVerifyCode(oldCode, user->hash)) {
        ++s.failedSignOns;
        Log(c, u"verify code change refused: current code wrong"_s);
        return Refused(u"The current verify code is not correct."_s);
    }
    if (newCode == oldCode)
        return Refused(u"The new verify code must differ from the current one."_s);
    if (confirmation != newCode)
        return Refused(u"The confirmation code does not match."_s);
    if (const QString breach = VerifyCodeRuleBreach(newCode); !breach.isEmpty())
        return Refused(breach);

    // Hashed before the transaction begins, so the iterations do not hold up other writers.
    const VerifyHash hash = HashVerifyCode(newCode);
    c.db.WriteTransaction([&] {
        // Clearing verify_expired in the same update keeps the next sign-on from asking for yet
        // another change.
        Query q = c.db.Prepare("UPDATE signon_user SET verify_salt = ?2, verify_hash = ?3, iterations = ?4,"
                               " verify_expired = 0, verify_changed_at = ?5 WHERE duz = ?1");
        q.Bind(1, duz)
            .BindBlob(2, hash.salt)
            .BindBlob(3, hash.hash)
            .Bind(4, hash.iterations)
            .Bind(5, NowSeconds());
        q.Run();
    });
    if (!s.signedOn) {
        // The sign-on waited only for the new code.
        s.signedOn = true;
        // pendingDuz was kept apart until now; moving it to duz gives the session the same state
        // as a sign-on accepted by Outcome, except for the noted sign-on time.
        s.duz = duz;
        s.verifyExpired = false;
        s.pendingDuz = 0;
        s.failedSignOns = 0;
        Log(c, u"verify code changed, sign-on completed for user "_s + QString::number(duz));
    } else {
        Log(c, u"verify code changed for user "_s + QString::number(duz));
    }
    return RpcReply::Lines({u"0"_s});
}

RpcReply AvHelp(const RpcRequest&, CallContext&) {
    return RpcReply::Lines({VerifyCodeRulesText()});
}

RpcReply BindUser(const RpcRequest& request, CallContext& c) {
    Session& s = c.session;
    const QString secid = request.Literal(0);
    const QString upn = request.Literal(2);
    // Only the identity of a valid token this connection presented may be bound: a client cannot
    // name another identity and so take over its token sign-ons.
    if (secid.isEmpty() || secid != s.unboundTokenId)
        return RpcReply::Lines({u"0"_s});
    bool bound = false;
    c.db.WriteTransaction([&] {
        // An identity that is already bound stays with its account: the insert does nothing, no
        // row changes, and the answer is "0".
        Query q = c.db.Prepare("INSERT INTO iam_binding (secid, duz, upn, bound_at) VALUES (?1, ?2, ?3, ?4)"
                               " ON CONFLICT (secid) DO NOTHING");
        q.Bind(1, secid).Bind(2, s.duz).Bind(3, upn).Bind(4, NowSeconds()).Run();
        bound = c.db.Changes() == 1;
    });
    // Cleared whether or not a row was added, so another attempt needs the token to be presented
    // again.
    s.unboundTokenId.clear();
    LogLine(u"token identity "_s + (bound ? u"bound to user "_s : u"not bound (already bound) for user "_s) +
            QString::number(s.duz));
    return RpcReply::Lines({bound ? u"1"_s : u"0"_s});
}

RpcReply CcowToken(const RpcRequest&, CallContext& c) {
    // 32 random bytes give 64 hexadecimal digits; upper case and the prefix make the form that
    // IsLoginHandle accepts.
    const QString handle = u"ZH"_s + QString::fromLatin1(RandomBytes(32).toHex().toUpper());
    c.db.WriteTransaction([&] {
        const qint64 now = NowSeconds();
        // Drops the handles that SignOnWithHandle would refuse anyway: there the expiry must be
        // greater than the present time, here it is less or equal.
        Query prune = c.db.Prepare("DELETE FROM login_handle WHERE expires_at <= ?1");
        prune.Bind(1, now).Run();
        Query add = c.db.Prepare("INSERT INTO login_handle (hash, duz, expires_at) VALUES (?1, ?2, ?3)");
        // Only the hash is stored, so the handle in this reply cannot be read back from the store
        // later.
        add.BindBlob(1, Sha256(handle.toLatin1()))
            .Bind(2, c.session.duz)
            .Bind(3, now + HandleLifetimeSeconds)
            .Run();
    });
    return RpcReply::Lines({handle, QString::number(c.session.duz) + u'^' + c.config.domainName});
}

RpcReply CcowVault(const RpcRequest&, CallContext& c) {
    const QString passcode = c.db.ContextPasscode();
    // An odd length puts the extra character in the second line: 7 characters are sent as 3 and 4.
    // The client joins both lines to get the passcode.
    const qsizetype half = passcode.size() / 2;
    return RpcReply::Lines({passcode.left(half), passcode.mid(half)});
}

RpcReply CreateContext(const RpcRequest& request, CallContext& c) {
    QString option;
    try {
        option =
            request.Literal(0).size() > MaxCodeTextLength ? QString() : UnscrambleText(request.Literal(0));
    } catch (const EZevraError&) {
        throw ServerError(u"The option name could not be read."_s);
    }
    if (option.isEmpty())
        return RpcReply::Lines({u"1"_s});
    // The option must be assigned to this user. Its name is kept in the session as the open
    // application context.
    Query q = c.db.Prepare("SELECT 1 FROM user_option WHERE duz = ?1 AND option = ?2");
    q.Bind(1, c.session.duz).Bind(2, option);
    if (q.Step()) {
        c.session.context = option;
        return RpcReply::Lines({u"1"_s});
    }
    q.Reset();
    // Cleared before the refusal is thrown, so a failed request does not leave an earlier option
    // open.
    c.session.context.clear();
    QString name;
    Query who = c.db.Prepare("SELECT name FROM person WHERE ien = ?1");
    who.Bind(1, c.session.duz);
    if (who.Step())
        name = who.Text(0);
    // Names the user by number when there is no person row. The option text came from the client,
    // so it is cut and cleaned before it is echoed.
    throw ServerError(u"User "_s + (name.isEmpty() ? QString::number(c.session.duz) : name) +
                      u" does not have access to option "_s + ReplySafe(option, 64));
}

} // namespace

// The access level decides what a connection may call before it is signed on. The verify code
// change has a level of its own, because a user with an expired code is known but not signed on.
void RegisterSignOnHandlers(Dispatcher& d) {
    d.Register(u"JMS SIGNON SETUP"_s, Access::Open, SignonSetup);
    d.Register(u"JMS INTRO MSG"_s, Access::Open, IntroMessage);
    d.Register(u"JMS AV CODE"_s, Access::Open, AvCode);
    d.Register(u"JMS ESSO VALIDATE"_s, Access::Open, EssoValidate);
    d.Register(u"JMS AV HELP"_s, Access::Open, AvHelp);
    d.Register(u"JMS CVC"_s, Access::ExpiredVerify, ChangeVerifyCode);
    d.Register(u"JMS GET USER INFO"_s, Access::SignedOn, UserInfo);
    d.Register(u"ZPQ GET BROKER INFO"_s, Access::SignedOn, BrokerInfo);
    d.Register(u"JMS DIVISION GET"_s, Access::SignedOn, DivisionGet);
    d.Register(u"JMS DIVISION SET"_s, Access::SignedOn, DivisionSet);
    d.Register(u"JMS IAM BIND USER"_s, Access::SignedOn, BindUser);
    d.Register(u"JMS GET CCOW TOKEN"_s, Access::SignedOn, CcowToken);
    d.Register(u"JMS CCOW VAULT PARAM"_s, Access::SignedOn, CcowVault);
    d.Register(u"ZPQ CREATE CONTEXT"_s, Access::SignedOn, CreateContext);
}

} // namespace zevra::server
