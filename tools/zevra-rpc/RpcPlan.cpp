/*
 * Turns the argument list into an RpcPlan, a help or version request, or a usage error with its
 * reason. ParseCommandLine works in two passes over one shared index: the first takes switches and
 * options until an argument is none of these, the second hands what follows the procedure name to
 * ParseParameter. The first bad argument ends the parse, so a returned plan has a procedure name
 * and well-formed parameters. Server and port stay as plain text in the plan, and PortFromText
 * converts a port separately. SecureSwitchesOf runs the same parse again and keeps one field of
 * it.
 */
#include "RpcPlan.h"

#include "broker/transport/TunnelCommand.h"

namespace zevra::rpc {

namespace {

// The most calls one run makes; their times are all kept for the statistics.
constexpr int MaxRepeat = 1000000;

// The text after the first "=" of a switch, up to the next "=" (or the end).
QString SwitchValue(const QString& argument) {
    // For "S=host=x" the signs stand at 1 and 6, so the value is the 4 characters "host". A switch
    // without "=" and one with nothing after it both give an empty text.
    const qsizetype eq = argument.indexOf(u'=');
    if (eq < 0)
        return {};
    const qsizetype next = argument.indexOf(u'=', eq + 1);
    return next < 0 ? argument.mid(eq + 1) : argument.mid(eq + 1, next - eq - 1);
}

// The switch name of an argument: the text before its first "=", upper case.
QString SwitchName(const QString& argument) {
    // Upper case lets "sshport=22" and "SSHPORT=22" match the same name; an argument without "="
    // is a name as a whole.
    const qsizetype eq = argument.indexOf(u'=');
    return (eq < 0 ? argument : argument.left(eq)).toUpper();
}

// toInt reports failure for empty text, trailing letters and numbers beyond the int range, so
// those are refused along with 0 and negatives. It would accept "+5", which is why the sign is
// tested separately.
std::optional<int> PositiveInteger(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value <= 0 || text.startsWith(u'+'))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<ParamSpec> ParseParameter(const QString& argument, QString& reason) {
    using Kind = ParamSpec::Kind;
    // The prefixes match in lower case only, so "REF:x" falls through to the literal at the end.
    // "ref:" with nothing behind it is a reference with an empty value, whereas "list:" needs a
    // name.
    if (argument.startsWith(QLatin1String("ref:")))
        return ParamSpec{Kind::Reference, argument.mid(4)};
    if (argument.startsWith(QLatin1String("list:"))) {
        const QString file = argument.mid(5);
        if (file.isEmpty()) {
            reason = QStringLiteral("list: needs a file name (or - for standard input)");
            return std::nullopt;
        }
        return ParamSpec{Kind::List, file};
    }
    if (argument.startsWith(QLatin1String("empty:"))) {
        // The prefix is 6 characters long, so anything longer carries a value that the empty kind
        // has no place for.
        if (argument.size() > 6) {
            reason = QStringLiteral("empty: takes no value: ") + argument;
            return std::nullopt;
        }
        return ParamSpec{Kind::Empty, {}};
    }
    return ParamSpec{Kind::Literal, argument};
}

int PortFromText(const QString& text) {
    // Only the form of the text is judged, not its range: "92x" and an empty text give 9200, while
    // "-5" comes back as -5 for the caller to deal with.
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 9200;
}

ParseResult ParseCommandLine(const QStringList& arguments) {
    RpcPlan plan;
    qsizetype i = 0;
    const qsizetype n = arguments.size();

    // The value of an option given as "--name VALUE" or "--name=VALUE".
    auto optionValue = [&](const QString& argument, const QString& name,
                           QString& value) -> std::optional<bool> {
        // The result has three states: nullopt when the argument is a different option, false when
        // it is this option but the line ends before its value, and true when the value is set.
        if (argument == name) {
            if (i + 1 >= n)
                return false;
            // Advancing the shared index consumes the value, so the main loop does not read it
            // again as a switch or as the procedure name. The value is taken whatever it looks
            // like, even if it starts with "--".
            value = arguments.at(++i);
            return true;
        }
        if (argument.startsWith(name + u'=')) {
            value = argument.mid(name.size() + 1);
            return true;
        }
        return std::nullopt;
    };

    // The loop leaves the index on the procedure name, or at n when there is none; the code below
    // relies on that.
    for (; i < n; ++i) {
        const QString& a = arguments.at(i);
        if (a == QLatin1String("--")) {
            ++i;
            break;
        }
        // Help and version end the parse at once, so nothing after them is checked, but an error
        // in an earlier argument is reported first. Behind the procedure name they are ordinary
        // parameters.
        if (a == QLatin1String("--help") || a == QLatin1String("-h"))
            return HelpRequest{};
        if (a == QLatin1String("--version"))
            return VersionRequest{};
        if (a.startsWith(QLatin1String("--"))) {
            QString value;
            if (a == QLatin1String("--trace")) {
                plan.trace = true;
            } else if (a == QLatin1String("--stats")) {
                plan.stats = true;
            } else if (auto got = optionValue(a, QStringLiteral("--context"), value)) {
                // The if above only tests that the option matched, since an optional holding false
                // still counts as set; the missing value is therefore tested here.
                if (!*got)
                    return UsageError{QStringLiteral("--context needs a name (\"\" for none)")};
                plan.context = value;
            } else if (auto got2 = optionValue(a, QStringLiteral("--time-limit"), value)) {
                if (!*got2)
                    return UsageError{QStringLiteral("--time-limit needs a number of seconds")};
                const std::optional<int> seconds = PositiveInteger(value);
                if (!seconds)
                    return UsageError{
                        QStringLiteral("--time-limit needs a whole number of seconds above 0, not: ") +
                        value};
                plan.timeLimit = *seconds;
            } else if (auto got3 = optionValue(a, QStringLiteral("--repeat"), value)) {
                if (!*got3)
                    return UsageError{QStringLiteral("--repeat needs a count")};
                const std::optional<int> count = PositiveInteger(value);
                // The order matters: count may be read only once it is known to be set. With the
                // limit of 1000000, "1000000" passes and "1000001" is refused.
                if (!count || *count > MaxRepeat)
                    return UsageError{
                        QStringLiteral("--repeat needs a whole number from 1 to %1, not: ").arg(MaxRepeat) +
                        value};
                plan.repeat = *count;
            } else {
                // An option that takes no value ends up here when given one, such as "--trace=1",
                // because it is compared as a whole.
                return UsageError{QStringLiteral("unknown option: ") + a};
            }
            continue;
        }
        // The whole argument is compared, so "debug" switches the mode on but "DEBUG=1" does not
        // match here.
        if (a.compare(QLatin1String("DEBUG"), Qt::CaseInsensitive) == 0) {
            plan.debug = true;
            continue;
        }
        const QString name = SwitchName(a);
        if (name == QLatin1String("S") || name == QLatin1String("SERVER")) {
            plan.server = SwitchValue(a);
            // The flag tells "S=" with an empty value apart from no switch at all, which the text
            // alone cannot do.
            plan.serverGiven = true;
            continue;
        }
        if (name == QLatin1String("P") || name == QLatin1String("PORT")) {
            plan.port = SwitchValue(a);
            plan.portGiven = true;
            continue;
        }
        // Tested before the tunnel switches, so the password never enters the plan. The name comes
        // from SwitchName, so "sshpw=..." is refused too, and the message leaves out the argument
        // so as not to print the password again.
        if (name == QLatin1String("SSHPW"))
            return UsageError{
                QStringLiteral("SSHPW= is not taken: a password on the command line is visible to every "
                               "user of this machine; plink's password is asked on the terminal")};
        if (IsSecureSwitch(a)) {
            plan.secureSwitches.append(a);
            continue;
        }
        break; // the remote procedure name
    }

    if (i >= n)
        return UsageError{QStringLiteral("no remote procedure named")};
    plan.procedure = arguments.at(i++);
    if (plan.procedure.isEmpty())
        return UsageError{QStringLiteral("the remote procedure name is empty")};

    bool standardInputUsed = false;
    for (; i < n; ++i) {
        QString reason;
        std::optional<ParamSpec> p = ParseParameter(arguments.at(i), reason);
        if (!p)
            return UsageError{reason};
        // Standard input can be read to its end only once, so a second "list:-" would find nothing
        // left; refusing it here stops the run before anything is read.
        if (p->kind == ParamSpec::Kind::List && p->text == QLatin1String("-")) {
            if (standardInputUsed)
                return UsageError{QStringLiteral("standard input (list:-) can fill only one list parameter")};
            standardInputUsed = true;
        }
        plan.params.append(*p);
    }
    return plan;
}

QStringList SecureSwitchesOf(const QStringList& arguments) {
    // The whole line is parsed, so a help request or a mistake in a late argument yields no
    // switches, even if some came earlier.
    const ParseResult parsed = ParseCommandLine(arguments);
    const auto* plan = std::get_if<RpcPlan>(&parsed);
    return plan ? plan->secureSwitches : QStringList();
}

QString UsageText() {
    return QStringLiteral(
        "usage: zevra-rpc [S=host] [P=port] [DEBUG] [SSH|PLINK [SSHPORT=n] [SSHUSER=name] [SSHHIDE]]\n"
        "                 [--context NAME] [--trace] [--time-limit SECONDS] [--repeat N] [--stats]\n"
        "                 RPC [PARAM ...]\n"
        "\n"
        "Connects to the server, signs on, creates the application context and runs the remote\n"
        "procedure RPC once (or N times on the one connection), printing the result lines.\n"
        "\n"
        "  S=host, SERVER=host   server host name or address (default: the one stored server,\n"
        "                        else the broker's setting; several stored servers: name one)\n"
        "  P=port, PORT=port     server port (default: as for S=)\n"
        "  DEBUG                 connect with the broker's debug mode on\n"
        "  SSH, PLINK            connect through an SSH tunnel made by ssh or plink (the first wins)\n"
        "  SSHPORT=n             the tunnel's local port (default: the server port)\n"
        "  SSHUSER=name          the user on the SSH server (asked on the terminal when missing)\n"
        "  SSHHIDE               start the SSH client without a terminal to ask on\n"
        "  --context NAME        application context (default \"QX KOLT GUI CHART\"; \"\" for none)\n"
        "  --trace               show every message sent and reply received on standard error\n"
        "  --time-limit SECONDS  how long a call may wait for its reply (at least 30)\n"
        "  --repeat N            run the call N times and print the last result\n"
        "  --stats               show minimum, median, 99th percentile and maximum call time\n"
        "  --help, -h            show this text\n"
        "  --version             show the version\n"
        "  --                    end of options (the next argument is RPC)\n"
        "\n"
        "Parameters, in order:\n"
        "  TEXT                  a literal\n"
        "  ref:TEXT              a reference\n"
        "  list:FILE             a list of FILE's lines under subscripts 1, 2, ... (- is standard input)\n"
        "  empty:                the empty kind\n"
        "\n"
        "Sign-on: ZEVRA_ACCESS_VERIFY=\"ACCESS;VERIFY\" in the environment, or the codes are asked on\n"
        "the terminal. Codes are never taken from the command line.\n"
        "\n"
        "Exit status: 0 done, 2 broker or server error, 64 usage error, 65 a parameter the\n"
        "message cannot carry, 66 a list file that cannot be read.\n");
}

} // namespace zevra::rpc
