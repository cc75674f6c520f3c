#include "broker/transport/TZPQWinsock.h"

#include "broker/transport/BrokerError.h"
#include "broker/transport/MessageEncoding.h"
#include "broker/transport/WireDecoder.h"
#include "common/Lines.h"
#include "platform/PosixSocket.h"
#include "platform/UserInterface.h"

#include <sys/socket.h>

#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
#define ZEVRA_TRANSPORT_SSE2 1
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace zevra {

namespace {

constexpr char EndOfMessage = '\x04';
constexpr char16_t ServerErrorMark = 24;

CallTimingState callTiming;

// The wait cursor of one transport step: set only when the screen shows the default cursor,
// and taken away again however the step ends (so a failure leaves the cursor as it was
// before the step, which is the default cursor when the step set it).
class WaitCursor {
public:
    explicit WaitCursor(bool wanted = true) {
        if (wanted && !CurrentUserInterface().IsBusy()) {
            CurrentUserInterface().SetBusy(true);
            FSet = true;
        }
    }
    ~WaitCursor() {
        if (FSet)
            CurrentUserInterface().SetBusy(false);
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    bool FSet = false;
};

// Closes a socket that a failed connect leaves behind (linger 0), unless released.
class SocketGuard {
public:
    explicit SocketGuard(int& handle) : FHandle(handle) {}
    ~SocketGuard() {
        if (FArmed && FHandle > 0) {
            const int saved = PosixSocket::LastError();
            PosixSocket::SetLingerZero(FHandle);
            PosixSocket::Close(FHandle);
            PosixSocket::SetLastError(saved);
            FHandle = TZPQWinsock::InvalidSocket;
        }
    }
    void Release() noexcept { FArmed = false; }
    SocketGuard(const SocketGuard&) = delete;
    SocketGuard& operator=(const SocketGuard&) = delete;

private:
    int& FHandle;
    bool FArmed = true;
};

// Hands the bytes of one reply to the trace when the reply is complete or has failed.
class ReplyTrace {
public:
    ReplyTrace(bool& active, QByteArray& bytes) : FActive(active), FBytes(bytes) {
        FActive = static_cast<bool>(TZPQWinsock::Trace);
        FBytes.clear();
    }
    ~ReplyTrace() {
        if (FActive && TZPQWinsock::Trace) {
            try {
                TZPQWinsock::Trace(false, FBytes);
            } catch (...) {
                // A trace sink that fails must not turn a reply into a different failure.
            }
        }
        FActive = false;
        FBytes.clear();
    }
    ReplyTrace(const ReplyTrace&) = delete;
    ReplyTrace& operator=(const ReplyTrace&) = delete;

private:
    bool& FActive;
    QByteArray& FBytes;
};

constexpr QChar NoCharacter{};

// Makes room in `buffer` for `needed` elements, doubling as a buffer does but never past `limit`
// elements, so a buffer filled up to the reply bound never takes twice its room.
template <typename Buffer> void GrowWithin(Buffer& buffer, qsizetype needed, qsizetype limit) {
    if (needed <= buffer.capacity())
        return;
    buffer.reserve(std::max(needed, std::min(limit, 2 * buffer.capacity())));
}

// The memory one line takes in a list of texts, as an estimate that errs high: two bytes a
// character, the text's header and the allocator's share, and its slot in the list (which grows
// by doubling).
qint64 LineCost(const QString& line) {
    return 2 * qint64(line.size()) + 80;
}

// Where the next CR or LF byte at or after `from` stands; `size` when there is none.
qsizetype NextLineBreak(const char* bytes, qsizetype from, qsizetype size) {
    qsizetype i = from;
#if defined(ZEVRA_TRANSPORT_SSE2)
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    for (; i + 16 <= size; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const int mask = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
        if (mask != 0)
            return i + __builtin_ctz(static_cast<unsigned>(mask));
    }
#endif
    for (; i < size; ++i)
        if (bytes[i] == '\r' || bytes[i] == '\n')
            return i;
    return size;
}

// Cuts the data of a reply into lines as its chunks arrive, by the rule of SplitPlainTextLines
// (CR LF, CR or LF; a break at the very end starts no line), and decodes each line straight into
// its own text. Only the unfinished line at the end of a chunk is held back, as bytes. The code
// page must have its line breaks at the ASCII bytes (WireDecoder::AsciiLineBreaks). Each line
// goes to the sink as soon as it is whole.
class LineCutter {
public:
    // The unfinished line never takes room for more than `carryLimit` bytes.
    LineCutter(const WireDecoder& decoder, const TZPQWinsock::LineSink& sink, qsizetype carryLimit)
        : FDecoder(decoder), FSink(sink), FCarryLimit(carryLimit) {}

    // The room the unfinished line holds.
    qsizetype HeldBytes() const { return FCarry.capacity(); }

    void Feed(const char* bytes, qsizetype size) {
        qsizetype i = 0;
        if (FAfterCr && size > 0) {
            // The CR that ended the previous chunk and this LF are one break.
            FAfterCr = false;
            if (bytes[0] == '\n')
                i = 1;
        }
        while (i < size) {
            const qsizetype end = NextLineBreak(bytes, i, size);
            if (end == size) {
                GrowWithin(FCarry, FCarry.size() + size - i, FCarryLimit);
                FCarry.append(bytes + i, size - i);
                return;
            }
            Emit(bytes + i, end - i);
            i = end + 1;
            if (bytes[end] == '\r') {
                if (i == size)
                    FAfterCr = true;
                else if (bytes[i] == '\n')
                    ++i;
            }
        }
    }
    // The last line, when the data does not end with a break.
    void Finish() {
        if (!FCarry.isEmpty())
            Emit(nullptr, 0);
    }

private:
    void Emit(const char* bytes, qsizetype size) {
        const qsizetype carried = FCarry.size();
        if (carried + size == 0) {
            // An empty line is an empty text, not a null one, as SplitPlainTextLines gives it.
            FSink(QString(&NoCharacter, 0));
            return;
        }
        QString line(carried + size, Qt::Uninitialized);
        char16_t* into = reinterpret_cast<char16_t*>(line.data());
        if (carried > 0) {
            FDecoder.Decode(FCarry.constData(), carried, into);
            FCarry.resize(0); // keeps its capacity for the next chunk's end
        }
        FDecoder.Decode(bytes, size, into + carried);
        FSink(std::move(line));
    }

    const WireDecoder& FDecoder;
    const TZPQWinsock::LineSink& FSink;
    const qsizetype FCarryLimit;
    QByteArray FCarry;
    bool FAfterCr = false;
};

} // namespace

// --- call timing -------------------------------------------------------------------------

void CallTimingState::MarkStart() noexcept {
    FStart.store(Clock::now().time_since_epoch().count());
    FStartWall.store(QDateTime::currentMSecsSinceEpoch());
}

void CallTimingState::SetStart(Clock::time_point start) noexcept {
    const auto offset = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    FStart.store(start.time_since_epoch().count());
    FStartWall.store(QDateTime::currentMSecsSinceEpoch() - offset);
}

CallTimingState::Clock::time_point CallTimingState::Deadline() const noexcept {
    const int limit = TimeLimit();
    if (limit <= 0)
        return Clock::time_point::max();
    return Start() + std::chrono::seconds(limit);
}

bool CallTimingState::LimitPassed() const noexcept {
    const int limit = TimeLimit();
    return Pending() && limit > 0 && Clock::now() - Start() > std::chrono::seconds(limit);
}

CallTimingState& CallTiming() {
    return callTiming;
}

// --- transport -----------------------------------------------------------------------------

std::function<void(bool sent, QByteArrayView bytes)> TZPQWinsock::Trace;

TZPQWinsock::TZPQWinsock() : FCountWidth(3) {}

int TZPQWinsock::NetworkConnect(const QString& Server, int ListenerPort) {
    xFlush = false;
    FCloseWithoutReply = false;
    IsConnected = false;
    int hSocket = InvalidSocket;
    const int result = NetStart(Server, ListenerPort, hSocket);
    IsConnected = result == 0;
    return hSocket;
}

int TZPQWinsock::NetStart(const QString& Server, int ListenerPort, int& hSocket) {
    WaitCursor cursor;
    IPprotocol = 0;
    if (libNetCreate() != 0)
        NetError(QStringLiteral("WSAStartup"), 0);
    CallTiming().SetPending(false);

    QByteArray canonical;
    if (!PosixSocket::CanonicalName(ToWireBytes(Server), canonical))
        NetError(QStringLiteral("getaddrinfo (Server)"), 0);

    hSocket = PosixSocket::CreateStreamV6();
    if (hSocket < 0) {
        hSocket = InvalidSocket;
        NetError(QStringLiteral("socket"), 0);
    }
    // A connect that fails from here on closes its socket: the caller never sees the handle.
    SocketGuard guard(hSocket);
    if (!PosixSocket::SetV6Only(hSocket, false))
        NetError(QStringLiteral("setsocketopt (Local)"), 0);

    sockaddr_storage local{};
    sockaddr_storage remote{};
    if (!PosixSocket::ConnectByName(hSocket, canonical, QByteArray::number(ListenerPort),
                                    std::chrono::seconds(ConnectByNameSeconds), local, remote))
        NetError(QStringLiteral("WSAConnectByName"), 0);
    IPprotocol = PosixSocket::AddressText(remote).contains(QLatin1Char(':')) ? 6 : 4;

    FClientAddress = PosixSocket::AddressText(local);
    QByteArray clientCanonical;
    if (!PosixSocket::CanonicalName(ToWireBytes(FClientAddress), clientCanonical))
        NetError(QStringLiteral("getaddrinfo (Client)"), 0);
    FClientName = FromWireBytes(clientCanonical);
    if (FClientName.contains(QLatin1Char(':'))) {
        // No name was found for the address: the resolver gave the address back.
        QByteArray hostName;
        if (!PosixSocket::HostName(hostName))
            NetError(QStringLiteral("gethostname (local)"), 0);
        FClientName = FromWireBytes(hostName);
    }

    const QString command = BuildConnectCommand(FClientAddress, FClientName, FCountWidth);
    CallTiming().SetTimeLimit(ConnectCallTimeLimit);
    const QString result = NetCall(hSocket, command);
    if (result == QLatin1String("accept")) {
        guard.Release();
        return 0;
    }
    if (result == QLatin1String("(connection lost)")) {
        guard.Release();
        const int closed = hSocket;
        // The handle is closed: hand back the invalid value, never a number the system may
        // give to the next file it opens.
        hSocket = InvalidSocket;
        CloseWithLingerZero(closed);
        libNetDestroy();
        return ConnectionRefusedByServer;
    }
    NetError(QStringLiteral("NetCall"), 20002);
}

QString TZPQWinsock::tCall(int hSocket, const QString& api, const QString& apVer, TParams* Parameters,
                           QString& Sec, QString& App, int TimeOut) {
    CallTiming().SetTimeLimit(TimeOut);
    WaitCursor cursor(api != KeepAliveProcedure());
    const QString message = BuildPar(api, apVer, Parameters);
    QString result = NetCall(hSocket, message);
    Sec = SecuritySegment;
    App = ApplicationSegment;
    return result;
}

void TZPQWinsock::tCallLines(int hSocket, const QString& api, const QString& apVer, TParams* Parameters,
                             QString& Sec, QString& App, int TimeOut, QStringList& Lines) {
    CallTiming().SetTimeLimit(TimeOut);
    WaitCursor cursor(api != KeepAliveProcedure());
    const QString message = BuildPar(api, apVer, Parameters);
    NetCallLines(hSocket, message, Lines);
    Sec = SecuritySegment;
    App = ApplicationSegment;
}

QString TZPQWinsock::tCallLines(int hSocket, const QString& api, const QString& apVer, TParams* Parameters,
                                QString& Sec, QString& App, int TimeOut, const LineSink& Sink) {
    CallTiming().SetTimeLimit(TimeOut);
    WaitCursor cursor(api != KeepAliveProcedure());
    const QString message = BuildPar(api, apVer, Parameters);
    QString text = NetCallLines(hSocket, message, Sink);
    Sec = SecuritySegment;
    App = ApplicationSegment;
    return text;
}

QString TZPQWinsock::NetCall(int hSocket, const QString& imsg) {
    return Exchange(hSocket, imsg, nullptr);
}

void TZPQWinsock::NetCallLines(int hSocket, const QString& imsg, QStringList& Lines) {
    QStringList lines;
    const QString text = NetCallLines(hSocket, imsg, [this, &lines](QString&& line) {
        FHeldBytes += LineCost(line);
        lines.append(std::move(line));
    });
    // A reply read as text (a code page whose line breaks are other bytes, or a reply that is no
    // plain result) is cut once it is whole.
    if (!text.isEmpty())
        lines = SplitPlainTextLines(text);
    Lines = std::move(lines);
}

QString TZPQWinsock::NetCallLines(int hSocket, const QString& imsg, const LineSink& Sink) {
    return Exchange(hSocket, imsg, &Sink);
}

QString TZPQWinsock::Exchange(int hSocket, const QString& imsg, const LineSink* lines) {
    if (xFlush)
        Drain(hSocket);

    QByteArray message = ToWireBytes(imsg);
    // A zero byte ends a message on the wire.
    const qsizetype zero = message.indexOf('\0');
    if (zero >= 0)
        message.truncate(zero);

    QString data;
    bool incomplete = true;
    for (int attempt = 0; attempt < 4 && incomplete; ++attempt) {
        CallTiming().SetPending(true);
        CallTiming().MarkStart();
        if (Trace)
            Trace(true, message);
        ReplyTrace trace(FTracing, FTraceBytes);
        if (!PosixSocket::SendAll(hSocket, message.constData(), message.size(), CallTiming().Deadline()))
            NetError(QStringLiteral("send"), 0);
        data = ReadReply(hSocket, lines);
        CallTiming().SetPending(false);
        incomplete = ApplicationSegment == QLatin1String("U411");
    }
    if (incomplete)
        NetError(QStringLiteral("Repeated Incomplete Reads on the server"), 20008);

    if (!data.isEmpty() && data.front() == QChar(ServerErrorMark))
        NetError(data.mid(1), 20002);
    return data;
}

qsizetype TZPQWinsock::ConsumeSegments(const char* bytes, qsizetype size, QByteArray* sec, QByteArray* app) {
    qsizetype i = 0;
    while (i < size && FPosition.part != ReplyPart::Data) {
        switch (FPosition.part) {
        case ReplyPart::SecurityLength:
        case ReplyPart::ApplicationLength: {
            const bool security = FPosition.part == ReplyPart::SecurityLength;
            FPosition.left = static_cast<uchar>(bytes[i++]);
            if (FPosition.left > 0)
                FPosition.part = security ? ReplyPart::Security : ReplyPart::Application;
            else
                FPosition.part = security ? ReplyPart::ApplicationLength : ReplyPart::Data;
            break;
        }
        case ReplyPart::Security:
        case ReplyPart::Application: {
            const bool security = FPosition.part == ReplyPart::Security;
            const qsizetype take = std::min<qsizetype>(FPosition.left, size - i);
            if (QByteArray* into = security ? sec : app)
                into->append(bytes + i, take);
            i += take;
            FPosition.left -= static_cast<int>(take);
            if (FPosition.left == 0)
                FPosition.part = security ? ReplyPart::ApplicationLength : ReplyPart::Data;
            break;
        }
        case ReplyPart::Data:
            break;
        }
    }
    return i;
}

QString TZPQWinsock::ReadReply(int hSocket, const LineSink* lines) {
    const auto deadline = CallTiming().Deadline();
    FPosition = ReplyPosition();
    SecuritySegment.clear();
    ApplicationSegment.clear();
    qint64 received = 0;
    FChunk.resize(ChunkSize);
    char* const chunk = FChunk.data();
    QByteArray sec;
    QByteArray app;
    // The code page is looked up once for the reply. Each chunk of data is decoded as it
    // arrives, straight into the result text, or into the lines it completes, so a long reply
    // exists once, as text or as lines.
    const WireDecoder decoder;
    QString data;
    std::optional<LineCutter> cutter;
    bool dataStarted = false;
    bool first = true;
    FHeldBytes = 0;
    // The memory the reply holds here once the next `n` bytes are in: as text two bytes a
    // character, as lines what they take (FHeldBytes), and the trace's copy of the bytes.
    const auto heldWith = [&](qint64 n) {
        const qint64 held = cutter ? FHeldBytes + cutter->HeldBytes() + n : 2 * (data.size() + n);
        return held + (FTracing ? FTraceBytes.size() + n : 0);
    };
    for (;;) {
        // Right after the send the reply is seldom there yet: wait first, then receive.
        qsizetype n = PosixSocket::Recv(hSocket, chunk, ChunkSize, deadline, first);
        first = false;
        if (n < 0 &&
            (FPosition.part == ReplyPart::SecurityLength || FPosition.part == ReplyPart::ApplicationLength)) {
            // A segment length that cannot be read is tried once more after a short pause.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            n = PosixSocket::Recv(hSocket, chunk, ChunkSize, deadline);
        }
        if (n < 0)
            NetError(QStringLiteral("recv"), 0);
        if (n == 0)
            NetError(QStringLiteral("connection lost"), 0);
        received += n;
        CheckReplyBounds(std::max(received, heldWith(n)), deadline);
        if (FTracing) {
            GrowWithin(FTraceBytes, FTraceBytes.size() + n, FMaxReplySize);
            FTraceBytes.append(chunk, n);
        }

        const bool inSegments = FPosition.part != ReplyPart::Data;
        const qsizetype dataStart = ConsumeSegments(chunk, n, &sec, &app);
        if (inSegments) {
            if (FPosition.part == ReplyPart::ApplicationLength || FPosition.part == ReplyPart::Application ||
                FPosition.part == ReplyPart::Data)
                SecuritySegment = FromWireBytes(sec);
            if (FPosition.part == ReplyPart::Data)
                ApplicationSegment = FromWireBytes(app);
        }
        if (dataStart < n) {
            // The final chr(4) is no part of the data.
            const bool last = chunk[n - 1] == EndOfMessage;
            const char* const bytes = chunk + dataStart;
            const qsizetype size = n - dataStart - (last ? 1 : 0);
            if (!dataStarted) {
                dataStarted = true;
                // Only a plain result goes to the lines as it arrives. A server error report is
                // read as text (its message is the text after the mark), and so are a reply that
                // is to be sent again ("U411") and one whose security segment makes it an error:
                // none of their lines may reach the caller's sink.
                const bool plainResult = SecuritySegment.isEmpty() &&
                                         ApplicationSegment != QLatin1String("U411") &&
                                         !(size > 0 && decoder.CharOf(bytes[0]) == ServerErrorMark);
                if (lines != nullptr && decoder.AsciiLineBreaks() && plainResult)
                    cutter.emplace(decoder, *lines, FMaxReplySize);
            }
            if (cutter) {
                cutter->Feed(bytes, size);
            } else if (size > 0) {
                const qsizetype at = data.size();
                GrowWithin(data, at + size, FMaxReplySize / 2);
                data.resize(at + size);
                decoder.Decode(bytes, size, reinterpret_cast<char16_t*>(data.data()) + at);
            }
            if (last)
                break;
        }
    }
    if (cutter)
        cutter->Finish();
    else if (data.isNull())
        data = QString(&NoCharacter, 0); // an empty result is an empty text, not a null one
    FPosition = ReplyPosition();
    return data;
}

QString TZPQWinsock::GetServerPacket(int hSocket) {
    const auto deadline = CallTiming().Deadline();
    char lengthByte = 0;
    qsizetype n = PosixSocket::Recv(hSocket, &lengthByte, 1, deadline);
    if (n < 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        n = PosixSocket::Recv(hSocket, &lengthByte, 1, deadline);
        if (n < 0)
            NetError(QStringLiteral("recv"), 0);
    }
    // The end of the connection counts as an empty segment; the data read then reports it.
    const int length = n == 0 ? 0 : static_cast<uchar>(lengthByte);
    if (FTracing && n > 0)
        FTraceBytes.append(lengthByte);

    // The whole segment, however the network splits it: a short read would otherwise take the
    // rest of the segment for the next part of the reply.
    char segment[255];
    qsizetype got = 0;
    while (got < length) {
        const qsizetype r = PosixSocket::Recv(hSocket, segment + got, length - got, deadline);
        if (FTracing && r > 0)
            FTraceBytes.append(segment + got, r);
        if (r < 0)
            NetError(QStringLiteral("recv"), 0);
        if (r == 0)
            NetError(QStringLiteral("connection lost"), 0);
        got += r;
    }
    return FromWireBytes(QByteArrayView(segment, length));
}

void TZPQWinsock::Drain(int hSocket) {
    const int savedLimit = CallTiming().TimeLimit();
    // The abandoned reply is waited for as long as a reply to the call about to be sent would
    // be. What has not ended by then leaves the stream at an unknown place: a reply still to
    // come would be taken for this call's answer, so the connection is given up instead.
    const auto drainDeadline = PosixSocket::Clock::now() +
                               (savedLimit > 0 ? std::chrono::seconds(savedLimit) : DrainLimitWithoutLimit);
    bool ended = false;
    CallTiming().SetTimeLimit(0);
    CallTiming().SetPending(true);
    CallTiming().MarkStart();
    {
        ReplyTrace trace(FTracing, FTraceBytes);
        // Go on from where the abandoned reply was left, following its layout, so a segment
        // length of 4 is not taken for the end of it.
        FChunk.resize(ChunkSize);
        char* const chunk = FChunk.data();
        for (;;) {
            const qsizetype n = PosixSocket::Recv(hSocket, chunk, ChunkSize, drainDeadline);
            if (n <= 0)
                break; // nothing more came in time, the connection ended, or the receive failed
            // A reply that keeps coming is not waited for past the bound either.
            if (PosixSocket::Clock::now() > drainDeadline)
                break;
            if (FTracing)
                FTraceBytes.append(chunk, n);
            if (ConsumeSegments(chunk, n, nullptr, nullptr) < n && chunk[n - 1] == EndOfMessage) {
                ended = true;
                break;
            }
        }
    }
    FPosition = ReplyPosition();
    CallTiming().SetPending(false);
    xFlush = false;
    CallTiming().SetTimeLimit(savedLimit);
    if (!ended) {
        // The broker disconnects on this action, so the next call starts on a new connection.
        PosixSocket::SetLastError(0);
        NetError(QStringLiteral("connection lost"), 0);
    }
}

void TZPQWinsock::NetworkDisconnect(int hSocket) {
    // A reply still owed is of no interest once the connection closes: the close command goes
    // out without waiting for it (nor for its own answer, which would come after it).
    FCloseWithoutReply = FCloseWithoutReply || xFlush;
    xFlush = false;
    if (!IsConnected)
        return;
    try {
        NetStop(hSocket);
    } catch (const EZevraError&) {
        // The close path never fails its caller.
        libNetDestroy();
    }
}

void TZPQWinsock::NetStop(int hSocket) {
    if (!IsConnected)
        return;
    WaitCursor cursor;
    if (hSocket == 0)
        return; // no socket to close: the transport stays marked connected
    std::optional<EBrokerError> failure;
    const bool withoutReply = std::exchange(FCloseWithoutReply, false) || std::exchange(xFlush, false);
    if (hSocket != InvalidSocket) {
        try {
            if (withoutReply)
                SendCloseCommandOnly(hSocket);
            else
                NetCall(hSocket, BuildCloseCommand(FCountWidth));
        } catch (const EBrokerError& e) {
            // The socket is closed all the same, so a failed close command never leaks it.
            failure = e;
        }
        const bool lingered = PosixSocket::SetLingerZero(hSocket);
        const int lingerError = PosixSocket::LastError();
        PosixSocket::Close(hSocket);
        if (!lingered && !failure) {
            IsConnected = false;
            libNetDestroy();
            PosixSocket::SetLastError(lingerError);
            NetError(QStringLiteral("setsockopt (connect)"), 0);
        }
    }
    libNetDestroy();
    IsConnected = false;
    if (failure)
        throw *failure;
}

void TZPQWinsock::SendCloseCommandOnly(int hSocket) {
    QByteArray message = ToWireBytes(BuildCloseCommand(FCountWidth));
    if (Trace)
        Trace(true, message);
    CallTiming().SetTimeLimit(0);
    CallTiming().SetPending(false);
    if (!PosixSocket::SendAll(hSocket, message.constData(), message.size(),
                              PosixSocket::Clock::now() + CloseSendLimit))
        NetError(QStringLiteral("send"), 0);
}

void TZPQWinsock::CheckReplyBounds(qint64 held, PosixSocket::Clock::time_point deadline) {
    // A reply whose bytes keep coming is still bound by the time limit of its call.
    if (PosixSocket::Clock::now() > deadline) {
        PosixSocket::SetLastError(PosixSocket::WSAETIMEDOUT);
        NetError(QStringLiteral("recv"), 0);
    }
    if (held > FMaxReplySize) {
        // The rest of the reply is still on its way: nothing may wait for it, and the broker
        // gives the connection up on this code.
        xFlush = true;
        NetError(QStringLiteral("recv (the reply is larger than %1 bytes)").arg(FMaxReplySize),
                 PosixSocket::WSAENOBUFS);
    }
}

void TZPQWinsock::CloseWithLingerZero(int hSocket) {
    const bool lingered = PosixSocket::SetLingerZero(hSocket);
    const int lingerError = PosixSocket::LastError();
    PosixSocket::Close(hSocket);
    if (!lingered) {
        PosixSocket::SetLastError(lingerError);
        NetError(QStringLiteral("setsockopt (connect)"), 0);
    }
}

void TZPQWinsock::NetError(const QString& Action, int ErrType) {
    // The cursor goes back to what it was before the failing step as the exception leaves the
    // step's WaitCursor: the default cursor, unless a caller showed one of its own.
    int code = ErrType > 0 ? ErrType : 0;
    if (ErrType == 0) {
        if (CallTiming().LimitPassed())
            code = PosixSocket::WSAETIMEDOUT;
        if (code == 0)
            code = PosixSocket::LastError();
        if (code == PosixSocket::WSAEINTR || code == PosixSocket::WSAETIMEDOUT)
            xFlush = true;
    }
    throw MakeBrokerError(Action, code);
}

void TZPQWinsock::CloseSockSystem(int hSocket, const QString& s) {
    PosixSocket::SetLingerZero(hSocket);
    PosixSocket::Close(hSocket);
    libNetDestroy();
    CurrentUserInterface().MessageBox(s, QString(), mb::OK);
    std::exit(1);
}

int TZPQWinsock::libNetCreate() {
    return 0;
}
int TZPQWinsock::libNetDestroy() {
    return 1;
}

QString TZPQWinsock::LPack(const QString& s, int w) const {
    return zevra::LPack(s, w);
}
QString TZPQWinsock::SPack(const QString& s) const {
    return zevra::SPack(s);
}
QString TZPQWinsock::StrPack(const QString& n, int p) const {
    return zevra::StrPack(n, p);
}
QString TZPQWinsock::VarPack(const QString& n) const {
    return zevra::VarPack(n);
}
QString TZPQWinsock::BuildPar(const QString& api, const QString& RPCVer, TParams* Parameters) const {
    return zevra::BuildPar(api, RPCVer, Parameters, FCountWidth);
}
QString TZPQWinsock::BuildApi(const QString& n, const QString& p, int f) const {
    return zevra::BuildApi(n, p, f);
}
QString TZPQWinsock::BuildHdr(const QString& wkid, const QString& winh, const QString& prch,
                              const QString& wish) const {
    return zevra::BuildHdr(wkid, winh, prch, wish);
}
void TZPQWinsock::cRight(QString& z, int n) const {
    zevra::cRight(z, n);
}
void TZPQWinsock::cLeft(QString& z, int n) const {
    zevra::cLeft(z, n);
}

} // namespace zevra
