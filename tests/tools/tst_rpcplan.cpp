// The command line of zevra-rpc: every argument line gives a plan, the help request or a
// usage error with its reason.

#include "RpcPlan.h"

#include <QTest>

using namespace zevra::rpc;
using namespace Qt::StringLiterals;

// Checks how a command line becomes a plan, a help or version request, or a usage error.
// parse_data pairs argument lists with expected results, and parse sends each list through
// ParseCommandLine and compares the outcome as a whole. Expected plans start from a default
// RpcPlan in Plan and get their differences through With, while Usage wraps an expected reason.
// When a comparison fails, toString turns both sides into text. The remaining tests cover the port
// text a plan keeps, the usage text and the switches handed on to the tunnel.
Q_DECLARE_METATYPE(zevra::rpc::ParseResult)

namespace zevra::rpc {
// Readable failures for QCOMPARE.
char* toString(const ParseResult& r) {
    // The overload sits in zevra::rpc because QCOMPARE finds toString through the namespaces of
    // its argument's types.
    QString s;
    if (std::holds_alternative<HelpRequest>(r)) {
        s = QStringLiteral("help");
    } else if (std::holds_alternative<VersionRequest>(r)) {
        s = QStringLiteral("version");
    } else if (const auto* u = std::get_if<UsageError>(&r)) {
        s = QStringLiteral("usage error: ") + u->reason;
    } else {
        // The three branches above must have ruled out the rest: std::get throws
        // std::bad_variant_access if the variant holds anything but a plan.
        const RpcPlan& p = std::get<RpcPlan>(r);
        QStringList params;
        // Each parameter shows its kind as the enum's number, so reordering ParamSpec::Kind
        // changes this output.
        for (const ParamSpec& q : p.params)
            params << QString::number(static_cast<int>(q.kind)) + u':' + q.text;
        // Each arg() fills the lowest marker left, so the calls must follow the marker order. A
        // limit of -1 means none was given; the parser accepts only values above 0, so the two
        // cannot be confused. The last call fills %11 and %12 together.
        s = QStringLiteral("plan server=%1(%2) port=%3(%4) debug=%5 context=[%6] trace=%7 limit=%8 repeat=%9 "
                           "stats=%10 rpc=[%11] params=[%12]")
                .arg(p.server)
                .arg(p.serverGiven)
                .arg(p.port)
                .arg(p.portGiven)
                .arg(p.debug)
                .arg(p.context)
                .arg(p.trace)
                .arg(p.timeLimit ? *p.timeLimit : -1)
                .arg(p.repeat)
                .arg(p.stats)
                .arg(p.procedure, params.join(u','));
    }
    // QtTest frees the text with delete[], so it has to be a copy made with new[], as qstrdup
    // does; the temporary byte array ends with this statement.
    return qstrdup(s.toUtf8().constData());
}
} // namespace zevra::rpc

namespace {

using Kind = ParamSpec::Kind;

// Fields not set here keep RpcPlan's own defaults, so rows compare untouched fields with those
// defaults, not with values written out in the test.
RpcPlan Plan(const QString& procedure, QList<ParamSpec> params = {}) {
    RpcPlan p;
    p.procedure = procedure;
    p.params = std::move(params);
    return p;
}

// Works on its own copy of the plan. The callable must take RpcPlan&; with a by-value parameter
// its changes would be lost.
RpcPlan With(RpcPlan p, auto change) {
    change(p);
    return p;
}

UsageError Usage(const QString& reason) {
    return UsageError{reason};
}

} // namespace

class TestRpcPlan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rows share one rule: switches and options count only up to the first argument that is
    // neither, which names the procedure, and what follows are its parameters.
    void parse_data() {
        // Column names and types must match the QFETCH lines in parse.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<ParseResult>("expected");

        const QString rpc = u"ZPQ IM HERE"_s;
        // The ParseResult(...) wrapper is needed in each row: QtTest checks the streamed type
        // against the column's, and a bare RpcPlan would not match.
        QTest::newRow("procedure alone: defaults") << QStringList{rpc} << ParseResult(Plan(rpc));
        QTest::newRow("server and port")
            << QStringList{u"S=host1"_s, u"P=9300"_s, rpc} << ParseResult(With(Plan(rpc), [](RpcPlan& p) {
                   p.server = u"host1"_s;
                   // The flag is kept beside the value, so a typed server can be told from a
                   // default one.
                   p.serverGiven = true;
                   p.port = u"9300"_s;
                   p.portGiven = true;
               }));
        // Case is ignored in the switch name but kept in the value, so Host1 stays Host1. A port
        // that is no number is no usage error; PortFromText deals with it later.
        QTest::newRow("long names any case, port text kept")
            << QStringList{u"server=Host1"_s, u"Port=abc"_s, rpc}
            << ParseResult(With(Plan(rpc), [](RpcPlan& p) {
                   p.server = u"Host1"_s;
                   p.serverGiven = true;
                   p.port = u"abc"_s;
                   p.portGiven = true;
               }));
        QTest::newRow("a later switch overrides") << QStringList{u"S=host1"_s, u"S=host2"_s, u"P=1"_s, rpc}
                                                  << ParseResult(With(Plan(rpc), [](RpcPlan& p) {
                                                         p.server = u"host2"_s;
                                                         p.serverGiven = true;
                                                         p.port = u"1"_s;
                                                         p.portGiven = true;
                                                     }));
        // The value is the piece between the first and second =, so S=a=b gives a, and b is
        // dropped without an error.
        QTest::newRow("value ends at the next =")
            << QStringList{u"S=a=b"_s, rpc} << ParseResult(With(Plan(rpc), [](RpcPlan& p) {
                   p.server = u"a"_s;
                   p.serverGiven = true;
               }));
        // A bare S still counts as a switch and not as the procedure: serverGiven turns true while
        // the server text stays that of a fresh plan.
        QTest::newRow("S without = sets an empty value")
            << QStringList{u"S"_s, rpc}
            << ParseResult(With(Plan(rpc), [](RpcPlan& p) { p.serverGiven = true; }));
        QTest::newRow("debug in lower case")
            << QStringList{u"debug"_s, rpc}
            << ParseResult(With(Plan(rpc), [](RpcPlan& p) { p.debug = true; }));
        // DEBUG matches only as a whole word. With =1 it is an ordinary first argument, so it
        // becomes the procedure and the intended name slides into the parameters.
        QTest::newRow("DEBUG=1 is no switch: it names the procedure")
            << QStringList{u"DEBUG=1"_s, rpc} << ParseResult(Plan(u"DEBUG=1"_s, {{Kind::Literal, rpc}}));
        // The empty argument is consumed as the value of --context; otherwise it would be taken
        // for an empty procedure name and refused.
        QTest::newRow("no context") << QStringList{u"--context"_s, u""_s, rpc}
                                    << ParseResult(With(Plan(rpc), [](RpcPlan& p) { p.context.clear(); }));
        QTest::newRow("context with =")
            << QStringList{u"--context=QX OTHER"_s, rpc}
            << ParseResult(With(Plan(rpc), [](RpcPlan& p) { p.context = u"QX OTHER"_s; }));
        // Mixes both ways to give a value: as the next argument (--repeat 5) and after =
        // (--time-limit=60).
        QTest::newRow("every option")
            << QStringList{u"--trace"_s, u"--stats"_s, u"--repeat"_s, u"5"_s, u"--time-limit=60"_s, rpc}
            << ParseResult(With(Plan(rpc), [](RpcPlan& p) {
                   p.trace = true;
                   p.stats = true;
                   p.repeat = 5;
                   p.timeLimit = 60;
               }));
        QTest::newRow("options after the procedure are parameters")
            << QStringList{rpc, u"--trace"_s, u"S=h"_s, u"DEBUG"_s}
            << ParseResult(Plan(
                   rpc,
                   {{Kind::Literal, u"--trace"_s}, {Kind::Literal, u"S=h"_s}, {Kind::Literal, u"DEBUG"_s}}));
        // The -- itself is dropped, and the next argument names the procedure even though it
        // starts with dashes. Options before it still apply.
        QTest::newRow("-- ends the options")
            << QStringList{u"--trace"_s, u"--"_s, u"--stats"_s}
            << ParseResult(With(Plan(u"--stats"_s), [](RpcPlan& p) { p.trace = true; }));
        // A prefix is cut from the text and matches in lower case only, so REF:lower stays a
        // literal in full. An empty reference and an empty literal are both valid parameters.
        QTest::newRow("every parameter kind")
            << QStringList{rpc,       u"abc"_s, u"ref:X(1)"_s, u"list:file.txt"_s, u"empty:"_s,
                           u"ref:"_s, u""_s,    u"list:-"_s,   u"REF:lower"_s}
            << ParseResult(Plan(rpc, {{Kind::Literal, u"abc"_s},
                                      {Kind::Reference, u"X(1)"_s},
                                      {Kind::List, u"file.txt"_s},
                                      {Kind::Empty, u""_s},
                                      {Kind::Reference, u""_s},
                                      {Kind::Literal, u""_s},
                                      {Kind::List, u"-"_s},
                                      {Kind::Literal, u"REF:lower"_s}}));
        // Only the exact text - stands for standard input; -x is a file name, so this row does not
        // use standard input twice.
        QTest::newRow("standard input and a file")
            << QStringList{rpc, u"list:-"_s, u"list:-x"_s}
            << ParseResult(Plan(rpc, {{Kind::List, u"-"_s}, {Kind::List, u"-x"_s}}));
        // Help replaces the whole plan: neither the --trace before it nor the procedure after it
        // survives.
        QTest::newRow("help") << QStringList{u"--trace"_s, u"--help"_s, rpc} << ParseResult(HelpRequest{});
        // No procedure is needed for help, so the missing name is not reported.
        QTest::newRow("-h") << QStringList{u"-h"_s} << ParseResult(HelpRequest{});
        QTest::newRow("version") << QStringList{u"DEBUG"_s, u"--version"_s, rpc}
                                 << ParseResult(VersionRequest{});
        QTest::newRow("--version as a parameter")
            << QStringList{rpc, u"--version"_s} << ParseResult(Plan(rpc, {{Kind::Literal, u"--version"_s}}));
        QTest::newRow("--help as a parameter")
            << QStringList{rpc, u"--help"_s} << ParseResult(Plan(rpc, {{Kind::Literal, u"--help"_s}}));

        QTest::newRow("nothing") << QStringList{} << ParseResult(Usage(u"no remote procedure named"_s));
        QTest::newRow("switches only") << QStringList{u"S=h"_s, u"P=1"_s, u"--trace"_s}
                                       << ParseResult(Usage(u"no remote procedure named"_s));
        // An empty argument counts as a name that was given, hence a different reason from the one
        // for no name at all.
        QTest::newRow("empty procedure")
            << QStringList{u""_s} << ParseResult(Usage(u"the remote procedure name is empty"_s));
        // An argument starting with -- is never taken for the procedure unless -- came first, so a
        // mistyped option cannot be called as one.
        QTest::newRow("unknown option")
            << QStringList{u"--verbose"_s, rpc} << ParseResult(Usage(u"unknown option: --verbose"_s));
        QTest::newRow("codes are no option")
            << QStringList{u"--access=ABC"_s, rpc} << ParseResult(Usage(u"unknown option: --access=ABC"_s));
        // Differs from the "no context" row: here the list ends after the option, there an empty
        // value follows it.
        QTest::newRow("context without a value")
            << QStringList{u"--context"_s} << ParseResult(Usage(u"--context needs a name (\"\" for none)"_s));
        QTest::newRow("repeat without a value")
            << QStringList{u"--repeat"_s} << ParseResult(Usage(u"--repeat needs a count"_s));
        // The reason ends with the rejected text as typed, so each row appends its own value.
        const QString repeatReason = u"--repeat needs a whole number from 1 to 1000000, not: "_s;
        QTest::newRow("repeat 0") << QStringList{u"--repeat"_s, u"0"_s, rpc}
                                  << ParseResult(Usage(repeatReason + u"0"_s));
        QTest::newRow("repeat negative")
            << QStringList{u"--repeat=-3"_s, rpc} << ParseResult(Usage(repeatReason + u"-3"_s));
        QTest::newRow("repeat text") << QStringList{u"--repeat"_s, u"many"_s, rpc}
                                     << ParseResult(Usage(repeatReason + u"many"_s));
        QTest::newRow("repeat too many") << QStringList{u"--repeat"_s, u"1000001"_s, rpc}
                                         << ParseResult(Usage(repeatReason + u"1000001"_s));
        // With the 1000001 row above this pins the upper bound as inclusive.
        QTest::newRow("repeat the most")
            << QStringList{u"--repeat"_s, u"1000000"_s, rpc}
            << ParseResult(With(Plan(rpc), [](RpcPlan& p) { p.repeat = 1000000; }));
        const QString limitReason = u"--time-limit needs a whole number of seconds above 0, not: "_s;
        QTest::newRow("time limit 0")
            << QStringList{u"--time-limit"_s, u"0"_s, rpc} << ParseResult(Usage(limitReason + u"0"_s));
        // A fraction is refused, not cut down to 1.
        QTest::newRow("time limit fraction")
            << QStringList{u"--time-limit"_s, u"1.5"_s, rpc} << ParseResult(Usage(limitReason + u"1.5"_s));
        // 99999999999 is beyond 2147483647, the largest 32-bit int, and must be refused instead of
        // wrapping to some other limit.
        QTest::newRow("time limit overflow") << QStringList{u"--time-limit"_s, u"99999999999"_s, rpc}
                                             << ParseResult(Usage(limitReason + u"99999999999"_s));
        QTest::newRow("empty kind with a value")
            << QStringList{rpc, u"empty:x"_s} << ParseResult(Usage(u"empty: takes no value: empty:x"_s));
        // These switches are recognised in any case but stored untouched, values included, and
        // leave the other fields at their defaults.
        QTest::newRow("tunnel switches kept as typed, in order")
            << QStringList{u"ssh"_s, u"SSHPORT=9999"_s, u"SshUser=user1"_s, u"SSHHIDE"_s, u"PLINK"_s, rpc}
            << ParseResult(With(Plan(rpc), [](RpcPlan& p) {
                   p.secureSwitches = {u"ssh"_s, u"SSHPORT=9999"_s, u"SshUser=user1"_s, u"SSHHIDE"_s,
                                       u"PLINK"_s};
               }));
        QTest::newRow("SSH after the procedure is a parameter")
            << QStringList{rpc, u"SSH"_s} << ParseResult(Plan(rpc, {{Kind::Literal, u"SSH"_s}}));
        // The reason is a fixed text that does not repeat the typed password.
        QTest::newRow("SSHPW= refused")
            << QStringList{u"PLINK"_s, u"sshpw=secret"_s, rpc}
            << ParseResult(
                   Usage(u"SSHPW= is not taken: a password on the command line is visible to every user "
                         u"of this machine; plink's password is asked on the terminal"_s));
        // Unlike ref:, which may be empty, a list has to name its source.
        QTest::newRow("list without a file")
            << QStringList{rpc, u"list:"_s}
            << ParseResult(Usage(u"list: needs a file name (or - for standard input)"_s));
        // Standard input can be read through only once, so a second list:- is refused even with
        // another parameter between the two.
        QTest::newRow("standard input twice")
            << QStringList{rpc, u"list:-"_s, u"a"_s, u"list:-"_s}
            << ParseResult(Usage(u"standard input (list:-) can fill only one list parameter"_s));
    }
    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(ParseResult, expected);
        QCOMPARE(ParseCommandLine(arguments), expected);
    }

    // Only text that is a number as a whole is used; anything else gives 9200. There is no range
    // check, so 0 and -5 come back unchanged.
    void portFromText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port");
        QTest::newRow("number") << u"9300"_s << 9300;
        QTest::newRow("not a number") << u"abc"_s << 9200;
        QTest::newRow("empty") << u""_s << 9200;
        QTest::newRow("trailing text") << u"93x"_s << 9200;
        QTest::newRow("zero keeps the broker's port") << u"0"_s << 0;
        QTest::newRow("negative") << u"-5"_s << -5;
    }
    void portFromText() {
        QFETCH(QString, text);
        QFETCH(int, port);
        QCOMPARE(PortFromText(text), port);
    }

    void usageNamesEveryOptionAndNoCodeOption() {
        const QString usage = UsageText();
        // The list is kept by hand: a new option is checked only once it is added here. Passing
        // word to QVERIFY2 names the missing entry.
        for (const char* word :
             {"S=host", "P=port", "DEBUG", "--context", "--trace", "--time-limit", "--repeat", "--stats",
              "--help", "--version", "ref:TEXT", "list:FILE", "empty:", "ZEVRA_ACCESS_VERIFY", "SSH", "PLINK",
              "SSHPORT=", "SSHUSER=", "SSHHIDE"})
            QVERIFY2(usage.contains(QLatin1String(word)), word);
        QVERIFY(usage.endsWith(u'\n'));
        // The parser refuses SSHPW=, so the help must not offer it.
        QVERIFY(!usage.contains(u"SSHPW"_s));
    }

    // Only the switches of a command line that forms a run reach the tunnel.
    void secureSwitchesOf() {
        // PLINK stands after the procedure and is therefore a parameter, not a switch.
        QCOMPARE(SecureSwitchesOf({u"SSH"_s, u"SSHUSER=u"_s, u"ZPQ IM HERE"_s, u"PLINK"_s}),
                 (QStringList{u"SSH"_s, u"SSHUSER=u"_s}));
        // The unknown option makes the line a usage error, so even the valid SSH before it is
        // withheld.
        QCOMPARE(SecureSwitchesOf({u"SSH"_s, u"--bad-option"_s, u"ZPQ IM HERE"_s}), QStringList());
        QCOMPARE(SecureSwitchesOf({u"SSH"_s}), QStringList()); // no procedure: no run
    }
};

QTEST_GUILESS_MAIN(TestRpcPlan)
#include "tst_rpcplan.moc"
