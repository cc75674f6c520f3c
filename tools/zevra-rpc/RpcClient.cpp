#include "RpcClient.h"

#include "ResultOutput.h"
#include "RpcStats.h"
#include "RpcTrace.h"
#include "TerminalText.h"
#include "common/StoredServers.h"

#include "broker/TCallport.h"
#include "broker/transport/BrokerError.h"
#include "broker/transport/TZPQWinsock.h"
#include "platform/Exceptions.h"
#include "platform/ProgramInfo.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <memory>
#include <variant>
#include <vector>

namespace zevra::rpc {

namespace {

void WriteError(std::FILE* err, const QString& text) {
    WriteText(err, QStringLiteral("zevra-rpc: ") + PrintableText(text) + u'\n');
}

// The server's answer to the codes of the environment, kept while the broker signs on with them,
// so a refusal can be reported in the server's own words.
class CodeRefusalWatch {
public:
    explicit CodeRefusalWatch(TCallport& broker) : FBroker(broker) {
        FBroker.OnRPCCall = [this](TCallport& sender) {
            if (sender.RemoteProcedure() == QLatin1String("JMS AV CODE"))
                FReply = sender.OnCallResultStr();
        };
    }
    ~CodeRefusalWatch() { FBroker.OnRPCCall = nullptr; }
    CodeRefusalWatch(const CodeRefusalWatch&) = delete;
    CodeRefusalWatch& operator=(const CodeRefusalWatch&) = delete;

    // Whether the sign-on that ended with `error` ended because the codes were refused: the
    // server answered them and gave no user number.
    bool Refused(const EBrokerError& error) const {
        return error.Code == 20004 && FReply && FBroker.LogIn().DUZ().isEmpty();
    }
    // The server's reason (line 3 of its answer), possibly empty.
    QString Reason() const { return FReply ? FReply->split(QStringLiteral("\r\n")).value(3) : QString(); }

private:
    TCallport& FBroker;
    std::optional<QString> FReply;
};

QString CodesRefusedReport(const QString& reason, int code) {
    QString text = QStringLiteral("the server refused the codes of ") + QLatin1String(AccessVerifyVariable);
    if (!reason.isEmpty())
        text += QStringLiteral(": ") + reason;
    return QStringLiteral("zevra-rpc: ") + PrintableText(text) + QStringLiteral("\nzevra-rpc: error code ") +
           QString::number(code) + u'\n';
}

// What to do when the call itself waited out its time limit: a transfer of many orders takes
// longer than the default.
QString TimeLimitHint(int seconds) {
    return QStringLiteral("zevra-rpc: no reply came within the time limit of %1 seconds; "
                          "--time-limit SECONDS waits longer (--time-limit 300 for a transfer of "
                          "up to 1,000,000 orders)\n")
        .arg(seconds);
}

} // namespace

QString BrokerErrorReport(const EBrokerError& error, const QString& callportError) {
    const QString text = !callportError.isEmpty() && callportError.startsWith(error.Message())
                             ? callportError
                             : error.Message();
    QString body = PrintableText(text);
    while (body.endsWith(u'\n'))
        body.chop(1);
    return QStringLiteral("zevra-rpc: ") + body + QStringLiteral("\nzevra-rpc: error code ") +
           QString::number(error.Code) + u'\n';
}

int RunCommandLine(const QStringList& arguments, const FileReader& reader, const QString& accessVerifyCodes,
                   RunStreams streams) {
    const ParseResult parsed = ParseCommandLine(arguments);
    if (std::holds_alternative<HelpRequest>(parsed)) {
        WriteText(streams.out, UsageText());
        return exitcode::Ok;
    }
    if (std::holds_alternative<VersionRequest>(parsed)) {
        WriteText(streams.out, VersionText(QStringLiteral("zevra-rpc")));
        return exitcode::Ok;
    }
    if (const auto* usage = std::get_if<UsageError>(&parsed)) {
        WriteText(streams.err, QStringLiteral("zevra-rpc: ") + usage->reason + u'\n' + UsageText());
        return exitcode::Usage;
    }
    return RunPlan(std::get<RpcPlan>(parsed), reader, accessVerifyCodes, streams);
}

int RunPlan(const RpcPlan& plan, const FileReader& reader, const QString& accessVerifyCodes,
            RunStreams streams) {
    ParameterError parameterError{};
    const std::optional<QList<ResolvedParam>> params = ResolveParameters(plan.params, reader, parameterError);
    if (!params) {
        WriteError(streams.err, parameterError.message);
        return parameterError.kind == ParameterError::Kind::Unreadable ? exitcode::NoInput : exitcode::Data;
    }
    if (const std::optional<QString> reason = CheckEncodable(plan.procedure, *params)) {
        WriteError(streams.err, QStringLiteral("the call cannot be sent: ") + *reason);
        return exitcode::Data;
    }

    // The trace outlives the broker, so the close command at its end is shown too.
    if (plan.trace) {
        std::FILE* err = streams.err;
        TZPQWinsock::Trace = [err](bool sent, QByteArrayView bytes) {
            const QByteArray line = TraceLine(sent, bytes);
            std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), err);
            std::fflush(err);
        };
    }
    const auto endTrace = qScopeGuard([] { TZPQWinsock::Trace = nullptr; });

    std::vector<double> times;
    const auto printStats = [&] {
        if (!plan.stats)
            return;
        if (const std::optional<CallStats> s = ComputeStats(times))
            WriteText(streams.err, FormatStats(*s));
    };

    std::unique_ptr<TCallport> broker;
    bool calling = false; // signed on: a time-out now is the call's own limit
    try {
        broker = std::make_unique<TCallport>();
        broker->SetShowErrorMsgs(TShowErrorMsgs::semRaise);
        QString server = plan.serverGiven ? plan.server : QString();
        QString portText = plan.portGiven ? plan.port : QString();
        if (server.isEmpty() || portText.isEmpty()) {
            // As the tool does: the one stored server replaces both; several are not guessed.
            const TStoredServerChoice stored = ChooseStoredServer();
            if (!stored.Problem.isEmpty()) {
                WriteError(streams.err, stored.Problem);
                return exitcode::Usage;
            }
            if (stored.Server) {
                server = *stored.Server;
                portText = stored.Port.value_or(QString());
            }
        }
        if (!server.isEmpty())
            broker->SetServer(server);
        if (!portText.isEmpty()) {
            const int port = PortFromText(portText);
            if (port > 0)
                broker->SetListenerPort(port);
        }
        broker->SetDebugMode(plan.debug);
        broker->SetAccessVerifyCodes(accessVerifyCodes);
        if (plan.timeLimit)
            broker->SetRPCTimeLimit(*plan.timeLimit);

        {
            std::optional<CodeRefusalWatch> watch;
            if (!accessVerifyCodes.isEmpty())
                watch.emplace(*broker);
            try {
                broker->SetConnected(true);
            } catch (const EBrokerError& e) {
                if (!watch || !watch->Refused(e))
                    throw;
                WriteText(streams.err, CodesRefusedReport(watch->Reason(), e.Code));
                return exitcode::Broker;
            }
        }
        if (!broker->Connected()) {
            // Only a secure tunnel that could not be started ends a connect without an error.
            WriteError(streams.err, QStringLiteral("not connected to ") + broker->Server());
            return exitcode::Broker;
        }
        if (!plan.context.isEmpty() && !broker->CreateContext(plan.context)) {
            QString text = QStringLiteral("the application context \"") + plan.context +
                           QStringLiteral("\" was not created");
            if (!broker->CallportError().isEmpty())
                text += u'\n' + broker->CallportError();
            WriteError(streams.err, text);
            return exitcode::Broker;
        }

        // Only the last reply is printed. One call prints its lines as they arrive; after
        // repeated calls the last reply's lines are held while they are few, so the writing stays
        // out of the times measured, and go out as they come once they are many.
        ResultOutput output(streams.out, plan.repeat > 1 ? ResultOutput::SmallResultLimit : 0);
        const TZPQWinsock::LineSink print = [&output](QString&& line) { output.Add(std::move(line)); };
        const TZPQWinsock::LineSink discard = [](QString&&) {};
        times.reserve(static_cast<std::size_t>(plan.repeat));
        calling = true;
        for (int i = 0; i < plan.repeat; ++i) {
            broker->SetRemoteProcedure(plan.procedure);
            LoadParameters(*params, broker->Param());
            QElapsedTimer timer;
            timer.start();
            broker->StreamCall(i + 1 == plan.repeat ? print : discard);
            times.push_back(static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
        output.Finish();
        printStats();
        if (output.Failed()) {
            WriteError(streams.err, QStringLiteral("cannot write the result"));
            return exitcode::Failure;
        }
    } catch (const EBrokerError& e) {
        printStats();
        WriteText(streams.err, BrokerErrorReport(e, broker ? broker->CallportError() : QString()));
        if (calling && e.Code == PosixSocket::WSAETIMEDOUT)
            WriteText(streams.err, TimeLimitHint(broker->RPCTimeLimit()));
        return exitcode::Broker;
    } catch (const EZevraError& e) {
        printStats();
        WriteError(streams.err, e.Message());
        return exitcode::Failure;
    }
    return exitcode::Ok;
}

} // namespace zevra::rpc
