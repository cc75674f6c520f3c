/*
 * Turns the server's command-line arguments into a CommandLine value and holds the help text that
 * describes them. ParseCommandLine walks the list once, takes option values through a few local
 * helpers, and hands the --generate specification to ParseGenerateCounts; both check plain numbers
 * through Whole. Problems are not thrown: the first one is kept as text in the result's error
 * field and ends the walk. Rules that span several options are checked after the walk, since
 * options may come in any order. No file is opened and no address resolved here.
 */
#include "CommandLine.h"

namespace zevra::server {

namespace {

// Reads a decimal number and accepts it only within [low, high], both ends included. Empty text,
// trailing letters and numbers too large for 64 bits leave ok false, so they give the same empty
// result as a number out of range.
std::optional<qint64> Whole(const QString& text, qint64 low, qint64 high) {
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n < low || n > high)
        return std::nullopt;
    return n;
}

} // namespace

// The defaults and limits quoted in this text are typed by hand; nothing ties them to the
// configuration or to the ranges in ParseCommandLine, so a change there needs the same change
// here.
QString UsageText() {
    return QStringLiteral(
        "Usage: zevra-server [--bind ADDR] [--port N] [--db FILE] [--key-file FILE] [--demo]\n"
        "                    [--generate persons=N,patients=N,orders=N[,seed=S]] [--intro FILE]\n"
        "                    [--page-cache-mib N] [--timeout-seconds N] [--max-connections N]\n"
        "                    [--max-per-address N] [--signon-seconds N] [--connect-seconds N]\n"
        "                    [--message-budget-mib N] [--faults]\n"
        "                    [--sts-port N --sts-cert FILE --sts-key FILE --sts-client-ca FILE]\n"
        "\n"
        "  --bind ADDR           address to listen on (default 127.0.0.1; :: for every interface)\n"
        "  --port N              port (default 9200; 0 picks a free one)\n"
        "  --db FILE             SQLite database (default zevra-demo.db)\n"
        "  --key-file FILE       the store's keys (default: the database's name + .keys)\n"
        "  --page-cache-mib N    SQLite's page cache of each connection (default: an eighth of\n"
        "                        the database file, from 2 to 12)\n"
        "  --demo                fill a new database with the demo data set\n"
        "  --generate SPEC       fill a new database with a large generated data set\n"
        "  --intro FILE          the notice \"JMS INTRO MSG\" answers (UTF-8 text)\n"
        "  --timeout-seconds N   the time-out announced to clients (default 180); a connection\n"
        "                        silent for twice as long is closed\n"
        "  --max-connections N   connections open at once (default 256); more are refused at once\n"
        "  --max-per-address N   connections open at once from one address (default: seven\n"
        "                        eighths of --max-connections)\n"
        "  --signon-seconds N    time a connection has to sign on before it is closed (default 30)\n"
        "  --connect-seconds N   time a connection has to send its connect command (default 5)\n"
        "  --message-budget-mib N  memory all unfinished messages may hold together (default\n"
        "                        1024); a message past it is refused and its connection closed\n"
        "  --faults              answer the test procedure \"ZZ FAULT\"\n"
        "  --sts-port N          serve the single sign-on token service over HTTPS on this port\n"
        "                        (0 picks a free one), on the --bind address\n"
        "  --sts-cert FILE       the token service's certificate (PEM); it also verifies tokens\n"
        "  --sts-key FILE        its private key (PEM, readable only by the server's user)\n"
        "  --sts-client-ca FILE  the authority whose user certificates the service accepts\n"
        "  --help, -h            show this text\n"
        "  --version             show the version\n");
}

// Reads a list such as "persons=1000,patients=200,orders=5000,seed=7", in any order and any letter
// case. One bad item refuses the whole list, so a caller never gets partly filled counts.
std::optional<GenerateCounts> ParseGenerateCounts(const QString& text) {
    GenerateCounts counts;
    bool persons = false, patients = false, orders = false, seed = false;
    for (const QString& item : text.split(u',')) {
        const qsizetype equals = item.indexOf(u'=');
        // No equals sign gives -1 and an empty name gives 0; both are refused. The split keeps
        // empty items, so a trailing comma is refused here too.
        if (equals <= 0)
            return std::nullopt;
        const QString name = item.left(equals).trimmed().toLower();
        const QString value = item.mid(equals + 1).trimmed();
        // Points at the flag of the name just read, so that one test after the chain catches a
        // repeat of any of the three counts.
        bool* seen = nullptr;
        // The seed is handled before the counts because it may use the full unsigned 64-bit range,
        // while a count stops at 1,000,000,000.
        if (name == u"seed") {
            bool ok = false;
            counts.seed = value.toULongLong(&ok);
            if (!ok || seed)
                return std::nullopt;
            seed = true;
            continue;
        }
        const auto n = Whole(value, 0, qint64(1'000'000'000));
        if (!n)
            return std::nullopt;
        if (name == u"persons") {
            seen = &persons;
            counts.persons = *n;
        } else if (name == u"patients") {
            seen = &patients;
            counts.patients = *n;
        } else if (name == u"orders") {
            seen = &orders;
            counts.orders = *n;
        } else {
            return std::nullopt;
        }
        // By now a repeated name has already overwritten its count, which does no harm because the
        // counts are dropped: "persons=1,persons=2" gives no result.
        if (*seen)
            return std::nullopt;
        *seen = true;
    }
    // The flags, not the values, tell whether a count was given, so 0 is an accepted count. The
    // seed may be left out and then keeps its initial value.
    if (!persons || !patients || !orders)
        return std::nullopt;
    return counts;
}

// Expects the arguments without the program name, which would be reported as unknown. Settings not
// mentioned keep the initial values of CommandLine. Callers must look at error first: after a
// failure the other fields may be partly filled, or hold the refused value.
CommandLine ParseCommandLine(const QStringList& arguments) {
    CommandLine line;
    // Keeps the first message only, so a later failure cannot hide the one that came first.
    auto fail = [&line](const QString& text) {
        if (line.error.isEmpty())
            line.error = text;
    };
    for (qsizetype i = 0; i < arguments.size() && line.error.isEmpty(); ++i) {
        QString option = arguments.at(i);
        QString value;
        bool hasValue = false;
        if (option.startsWith(u"--")) {
            // Splits at the first equals sign, so a value may contain more of them: "--db=a=b"
            // gives the option "--db" and the value "a=b".
            const qsizetype equals = option.indexOf(u'=');
            if (equals > 0) {
                value = option.mid(equals + 1);
                option.truncate(equals);
                hasValue = true;
            }
        }
        // Moves the loop's own index past the value, so it may run only once per option. The next
        // argument is taken whatever it looks like: in "--port -1" the -1 reaches the range check
        // and is reported there.
        auto takeValue = [&]() -> bool {
            if (hasValue)
                return true;
            if (i + 1 >= arguments.size()) {
                fail(QStringLiteral("%1 needs a value").arg(option));
                return false;
            }
            value = arguments.at(++i);
            return true;
        };
        // Tests hasValue rather than the text, so "--demo=" is refused even though its value is
        // empty.
        auto noValue = [&]() {
            if (hasValue)
                fail(QStringLiteral("%1 takes no value").arg(option));
        };
        // A whole number from `low` to `high`, handed to `store`.
        auto takeNumber = [&](qint64 low, qint64 high, const auto& store) {
            if (!takeValue())
                return;
            const auto n = Whole(value, low, high);
            if (!n)
                fail(QStringLiteral("%1 needs a number from %2 to %3, not '%4'")
                         .arg(option)
                         .arg(low)
                         .arg(high)
                         .arg(value));
            else
                store(*n);
        };
        // A text that may not be empty (`what` names it in the error).
        auto takeText = [&](const QString& what, QString& into) {
            if (!takeValue())
                return;
            if (value.isEmpty())
                fail(QStringLiteral("%1 needs %2").arg(option, what));
            into = value;
        };

        // Help does not end the walk: "--help --bogus" sets both help and an error, and the caller
        // decides which to act on.
        if (option == u"--help" || option == u"-h") {
            noValue();
            line.help = true;
        } else if (option == u"--version") {
            noValue();
            line.version = true;
        } else if (option == u"--demo") {
            noValue();
            line.demo = true;
        } else if (option == u"--faults") {
            noValue();
            line.config.faults = true;
        } else if (option == u"--bind") {
            if (takeValue()) {
                if (value.trimmed().isEmpty())
                    fail(QStringLiteral("--bind needs an address"));
                line.config.bindAddress = value.trimmed();
            }
        } else if (option == u"--port") {
            // The range given to takeNumber is what makes the narrowing cast lossless; widening it
            // means checking the field's type too. The same holds for the int casts below.
            takeNumber(0, 65535, [&line](qint64 n) { line.config.port = static_cast<quint16>(n); });
        } else if (option == u"--db") {
            takeText(QStringLiteral("a file name"), line.config.databasePath);
        } else if (option == u"--key-file") {
            takeText(QStringLiteral("a file name"), line.config.keyFilePath);
        } else if (option == u"--generate") {
            if (takeValue()) {
                line.generate = ParseGenerateCounts(value);
                if (!line.generate)
                    fail(QStringLiteral("--generate needs persons=N,patients=N,orders=N[,seed=S], not '%1'")
                             .arg(value));
            }
        } else if (option == u"--intro") {
            takeText(QStringLiteral("a file name"), line.introFile);
        } else if (option == u"--timeout-seconds") {
            takeNumber(1, 86400, [&line](qint64 n) { line.config.timeoutSeconds = int(n); });
        } else if (option == u"--max-connections") {
            takeNumber(1, 100000, [&line](qint64 n) { line.config.maxConnections = int(n); });
        } else if (option == u"--max-per-address") {
            takeNumber(1, 100000, [&line](qint64 n) { line.config.maxPerAddress = int(n); });
        } else if (option == u"--signon-seconds") {
            takeNumber(1, 86400, [&line](qint64 n) { line.config.signOnSeconds = int(n); });
        } else if (option == u"--page-cache-mib") {
            takeNumber(1, 65536, [&line](qint64 n) { line.config.pageCacheMiB = int(n); });
        } else if (option == u"--connect-seconds") {
            takeNumber(1, 3600, [&line](qint64 n) { line.config.connectSeconds = int(n); });
        } else if (option == u"--message-budget-mib") {
            takeNumber(1, 1024 * 1024, [&line](qint64 n) { line.config.messageBudgetMiB = int(n); });
        } else if (option == u"--sts-port") {
            takeNumber(0, 65535, [&line](qint64 n) { line.config.stsPort = int(n); });
        } else if (option == u"--sts-cert") {
            takeText(QStringLiteral("a file name"), line.config.stsCertificate);
        } else if (option == u"--sts-key") {
            takeText(QStringLiteral("a file name"), line.config.stsKey);
        } else if (option == u"--sts-client-ca") {
            takeText(QStringLiteral("a file name"), line.config.stsClientAuthority);
        } else {
            // Quotes the argument as it was typed, since option has already lost anything after an
            // equals sign. No value was taken on this path, so the index still points at it.
            fail(QStringLiteral("unknown argument '%1'").arg(arguments.at(i)));
        }
    }
    const ServerConfig& c = line.config;
    // A port below 0 means not given, and 0 counts as given because it asks for a free port. The
    // range of --sts-port starts at 0, so the command line cannot produce the "not given" value
    // itself.
    const bool anySts = c.stsPort >= 0 || !c.stsCertificate.isEmpty() || !c.stsKey.isEmpty() ||
                        !c.stsClientAuthority.isEmpty();
    // The four settings go together or not at all: "--sts-port 0" alone makes anySts true, finds
    // the certificate empty and fails.
    if (line.error.isEmpty() && anySts &&
        (c.stsPort < 0 || c.stsCertificate.isEmpty() || c.stsKey.isEmpty() || c.stsClientAuthority.isEmpty()))
        fail(QStringLiteral(
            "the token service needs all of --sts-port, --sts-cert, --sts-key and --sts-client-ca"));
    // Both options fill a new database, so only one may be chosen. Here line.generate is tested
    // for being present, so a specification with all counts 0 still conflicts with --demo.
    if (line.error.isEmpty() && line.demo && line.generate)
        fail(QStringLiteral("--demo and --generate cannot be used together"));
    return line;
}

} // namespace zevra::server
