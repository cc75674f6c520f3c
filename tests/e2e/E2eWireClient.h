#pragma once

// A wire client for tests that need many connections at once, one per thread. The broker
// cannot serve them: TCallport, its connection list and the transport's call timing are one
// process-wide, single-threaded set. This client builds the same bytes with the project's
// message encoding (BuildPar, the connect and close commands, the site code page) and moves
// them with the platform socket layer (PosixSocket), each wait bounded by a deadline; replies
// are read by their layout (two length-prefixed segments, then data up to chr(4)).

#include "E2eSupport.h"

#include "broker/params/Params.h"
#include "broker/transport/MessageEncoding.h"
#include "common/cipher/Scramble.h"
#include "platform/PosixSocket.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/socket.h>

#include <chrono>
#include <optional>

namespace zevra::testing::e2e {

struct WireReply {
    QString security;
    QString application;
    QString data; // without the final chr(4)
    QStringList Lines() const { return data.isEmpty() ? QStringList() : data.split(QStringLiteral("\r\n")); }
};

class WireClient {
public:
    using Clock = PosixSocket::Clock;

    WireClient() = default;
    ~WireClient() { Close(); }
    WireClient(const WireClient&) = delete;
    WireClient& operator=(const WireClient&) = delete;

    // Connects and runs the handshake; false with ErrorText() unless the server accepted.
    bool Open(const QString& host, quint16 port, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        Close();
        FFd = PosixSocket::CreateStreamV6();
        if (FFd < 0 || !PosixSocket::SetV6Only(FFd, false))
            return Fail(QStringLiteral("socket"));
        sockaddr_storage local{}, remote{};
        if (!PosixSocket::ConnectByName(FFd, host.toLatin1(), QByteArray::number(port), limit, local, remote))
            return Fail(QStringLiteral("connect"));
        const std::optional<WireReply> reply = Exchange(
            BuildConnectCommand(PosixSocket::AddressText(local), QStringLiteral("e2e-client")), limit);
        if (!reply || reply->data != u"accept")
            return Fail(QStringLiteral("handshake: ") + (reply ? reply->data : FError));
        return true;
    }

    // Sends the close command (its reply is not awaited) and closes.
    void Close() {
        if (FFd < 0)
            return;
        Send(BuildCloseCommand());
        PosixSocket::Close(FFd);
        FFd = -1;
        FPending.clear();
    }
    // Closes without the close command.
    void Drop() {
        if (FFd >= 0)
            PosixSocket::Close(FFd);
        FFd = -1;
        FPending.clear();
    }

    bool IsOpen() const { return FFd >= 0; }
    QString ErrorText() const { return FError; }

    // The message of a call, as the broker builds it.
    static QString Message(const QString& procedure, TParams& params) {
        return BuildPar(procedure, QStringLiteral("0"), &params);
    }
    static QString Message(const QString& procedure, const QStringList& literals) {
        TParams params;
        for (int i = 0; i < literals.size(); ++i) {
            params[i].SetPType(TParamType::literal);
            params[i].SetValue(literals.at(i));
        }
        return Message(procedure, params);
    }
    // "QXQ3 XFER" with the lines under "1", "2", ...
    static QString TransferMessage(const QStringList& requests) {
        TParams params;
        params[0].SetPType(TParamType::list);
        for (qsizetype i = 0; i < requests.size(); ++i)
            params[0].Mult()[QString::number(i + 1)] = requests.at(i);
        return Message(QStringLiteral("QXQ3 XFER"), params);
    }

    // Sends a whole message; false when the connection failed.
    bool Send(const QString& message, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const QByteArray bytes = ToWireBytes(message);
        if (!PosixSocket::SendAll(FFd, bytes.constData(), bytes.size(), Clock::now() + limit))
            return Fail(QStringLiteral("send"));
        return true;
    }

    // The next reply; nullopt (ErrorText) when the connection ended or the time ran out first.
    std::optional<WireReply> Receive(std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        const Clock::time_point deadline = Clock::now() + limit;
        WireReply reply;
        qsizetype at = 0;
        for (QString* segment : {&reply.security, &reply.application}) {
            if (!Need(at + 1, deadline))
                return std::nullopt;
            const int length = static_cast<uchar>(FPending.at(at));
            if (!Need(at + 1 + length, deadline))
                return std::nullopt;
            *segment = FromWireBytes(QByteArrayView(FPending).sliced(at + 1, length));
            at += 1 + length;
        }
        for (;;) {
            const qsizetype end = FPending.indexOf('\x04', at);
            if (end >= 0) {
                reply.data = FromWireBytes(QByteArrayView(FPending).sliced(at, end - at));
                FPending.remove(0, end + 1);
                return reply;
            }
            if (!Fill(deadline))
                return std::nullopt;
        }
    }

    std::optional<WireReply> Exchange(const QString& message,
                                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        if (!Send(message, limit))
            return std::nullopt;
        return Receive(limit);
    }
    std::optional<WireReply> Call(const QString& procedure, const QStringList& literals,
                                  std::chrono::milliseconds limit = std::chrono::seconds(30)) {
        return Exchange(Message(procedure, literals), limit);
    }

    // Signs on with `user`'s codes and creates the tool's context; the user's DUZ, or nullopt
    // (ErrorText) when either step failed.
    std::optional<QString> SignOnInContext(const DemoUser& user) {
        const std::optional<WireReply> av = Call(QStringLiteral("JMS AV CODE"), {ScrambleText(user.Codes())});
        if (!av || av->Lines().value(0).toLongLong() <= 0) {
            Fail(QStringLiteral("sign-on: ") + (av ? av->data : FError));
            return std::nullopt;
        }
        const std::optional<WireReply> context =
            Call(QStringLiteral("ZPQ CREATE CONTEXT"), {ScrambleText(AppContext())});
        if (!context || context->data != u"1") {
            Fail(QStringLiteral("context: ") + (context ? context->security + context->data : FError));
            return std::nullopt;
        }
        return av->Lines().value(0);
    }

private:
    bool Fail(const QString& what) {
        FError = what + QStringLiteral(" (error %1)").arg(PosixSocket::LastError());
        return false;
    }
    bool Fill(Clock::time_point deadline) {
        char chunk[65536];
        const qsizetype n = PosixSocket::Recv(FFd, chunk, sizeof chunk, deadline, true);
        if (n > 0) {
            FPending.append(chunk, n);
            return true;
        }
        return Fail(n == 0 ? QStringLiteral("connection ended") : QStringLiteral("receive"));
    }
    bool Need(qsizetype size, Clock::time_point deadline) {
        while (FPending.size() < size)
            if (!Fill(deadline))
                return false;
        return true;
    }

    int FFd = -1;
    QByteArray FPending;
    QString FError;
};

} // namespace zevra::testing::e2e
