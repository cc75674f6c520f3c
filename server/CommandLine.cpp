#include "CommandLine.h"

namespace zevra::server {

namespace {

std::optional<qint64> Whole(const QString& text, qint64 low, qint64 high) {
    bool ok = false;
    const qint64 n = text.toLongLong(&ok);
    if (!ok || n < low || n > high)
        return std::nullopt;
    return n;
}

} // namespace

QString UsageText() {
    return QStringLiteral(
        "Usage: zevra-server [--bind ADDR] [--port N] [--db FILE] [--demo]\n"
        "                    [--generate persons=N,patients=N,orders=N[,seed=S]] [--intro FILE]\n"
        "                    [--timeout-seconds N] [--max-connections N] [--faults]\n"
        "                    [--sts-port N --sts-cert FILE --sts-key FILE --sts-client-ca FILE]\n"
        "\n"
        "  --bind ADDR           address to listen on (default 127.0.0.1; :: for every interface)\n"
        "  --port N              port (default 9200; 0 picks a free one)\n"
        "  --db FILE             SQLite database (default zevra-demo.db)\n"
        "  --demo                fill a new database with the demo data set\n"
        "  --generate SPEC       fill a new database with a large generated data set\n"
        "  --intro FILE          the notice \"JMS INTRO MSG\" answers (UTF-8 text)\n"
        "  --timeout-seconds N   the time-out announced to clients (default 180); a connection\n"
        "                        silent for twice as long is closed\n"
        "  --max-connections N   connections served at once (default 256)\n"
        "  --faults              answer the test procedure \"ZZ FAULT\"\n"
        "  --sts-port N          serve the single sign-on token service over HTTPS on this port\n"
        "                        (0 picks a free one), on the --bind address\n"
        "  --sts-cert FILE       the token service's certificate (PEM); it also verifies tokens\n"
        "  --sts-key FILE        its private key (PEM, readable only by the server's user)\n"
        "  --sts-client-ca FILE  the authority whose user certificates the service accepts\n"
        "  --help                show this text\n");
}

std::optional<GenerateCounts> ParseGenerateCounts(const QString& text) {
    GenerateCounts counts;
    bool persons = false, patients = false, orders = false, seed = false;
    for (const QString& item : text.split(u',')) {
        const qsizetype equals = item.indexOf(u'=');
        if (equals <= 0)
            return std::nullopt;
        const QString name = item.left(equals).trimmed().toLower();
        const QString value = item.mid(equals + 1).trimmed();
        bool* seen = nullptr;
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
        if (*seen)
            return std::nullopt;
        *seen = true;
    }
    if (!persons || !patients || !orders)
        return std::nullopt;
    return counts;
}

CommandLine ParseCommandLine(const QStringList& arguments) {
    CommandLine line;
    auto fail = [&line](const QString& text) {
        if (line.error.isEmpty())
            line.error = text;
    };
    for (qsizetype i = 0; i < arguments.size() && line.error.isEmpty(); ++i) {
        QString option = arguments.at(i);
        QString value;
        bool hasValue = false;
        if (option.startsWith(u"--")) {
            const qsizetype equals = option.indexOf(u'=');
            if (equals > 0) {
                value = option.mid(equals + 1);
                option.truncate(equals);
                hasValue = true;
            }
        }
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
        auto noValue = [&]() {
            if (hasValue)
                fail(QStringLiteral("%1 takes no value").arg(option));
        };

        if (option == u"--help" || option == u"-h") {
            noValue();
            line.help = true;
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
            if (takeValue()) {
                const auto n = Whole(value, 0, 65535);
                if (!n)
                    fail(QStringLiteral("--port needs a number from 0 to 65535, not '%1'").arg(value));
                else
                    line.config.port = static_cast<quint16>(*n);
            }
        } else if (option == u"--db") {
            if (takeValue()) {
                if (value.isEmpty())
                    fail(QStringLiteral("--db needs a file name"));
                line.config.databasePath = value;
            }
        } else if (option == u"--generate") {
            if (takeValue()) {
                line.generate = ParseGenerateCounts(value);
                if (!line.generate)
                    fail(QStringLiteral("--generate needs persons=N,patients=N,orders=N[,seed=S], not '%1'")
                             .arg(value));
            }
        } else if (option == u"--intro") {
            if (takeValue()) {
                if (value.isEmpty())
                    fail(QStringLiteral("--intro needs a file name"));
                line.introFile = value;
            }
        } else if (option == u"--timeout-seconds") {
            if (takeValue()) {
                const auto n = Whole(value, 1, 86400);
                if (!n)
                    fail(QStringLiteral("--timeout-seconds needs a number from 1 to 86400, not '%1'")
                             .arg(value));
                else
                    line.config.timeoutSeconds = static_cast<int>(*n);
            }
        } else if (option == u"--max-connections") {
            if (takeValue()) {
                const auto n = Whole(value, 1, 100000);
                if (!n)
                    fail(QStringLiteral("--max-connections needs a number from 1 to 100000, not '%1'")
                             .arg(value));
                else
                    line.config.maxConnections = static_cast<int>(*n);
            }
        } else if (option == u"--sts-port") {
            if (takeValue()) {
                const auto n = Whole(value, 0, 65535);
                if (!n)
                    fail(QStringLiteral("--sts-port needs a number from 0 to 65535, not '%1'").arg(value));
                else
                    line.config.stsPort = static_cast<int>(*n);
            }
        } else if (QString* file = option == u"--sts-cert"        ? &line.config.stsCertificate
                                   : option == u"--sts-key"       ? &line.config.stsKey
                                   : option == u"--sts-client-ca" ? &line.config.stsClientAuthority
                                                                  : nullptr) {
            if (takeValue()) {
                if (value.isEmpty())
                    fail(QStringLiteral("%1 needs a file name").arg(option));
                *file = value;
            }
        } else {
            fail(QStringLiteral("unknown argument '%1'").arg(arguments.at(i)));
        }
    }
    const ServerConfig& c = line.config;
    const bool anySts = c.stsPort >= 0 || !c.stsCertificate.isEmpty() || !c.stsKey.isEmpty() ||
                        !c.stsClientAuthority.isEmpty();
    if (line.error.isEmpty() && anySts &&
        (c.stsPort < 0 || c.stsCertificate.isEmpty() || c.stsKey.isEmpty() || c.stsClientAuthority.isEmpty()))
        fail(QStringLiteral(
            "the token service needs all of --sts-port, --sts-cert, --sts-key and --sts-client-ca"));
    if (line.error.isEmpty() && line.demo && line.generate)
        fail(QStringLiteral("--demo and --generate cannot be used together"));
    return line;
}

} // namespace zevra::server
