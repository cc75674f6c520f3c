#pragma once

// The broker's transport: one TCP connection to the server, the connect handshake, one remote
// procedure call at a time and the close command. Socket handles are the integer descriptors
// of the platform socket layer (PosixSocket); the broker keeps the handle and passes it to
// every operation. Every failure leaves as EBrokerError, raised by NetError.

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include "platform/PosixSocket.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <vector>

namespace zevra {

class TParams;

// The call timing state shared by every transport of the process (only one call is ever in
// flight): the call time limit in seconds, whether a call is waiting for its reply, and when
// its latest message went out. NetError reads it to tell a time-out from other failures.
class CallTimingState {
public:
    using Clock = std::chrono::steady_clock;

    int TimeLimit() const noexcept { return FTimeLimit.load(); }
    void SetTimeLimit(int seconds) noexcept { FTimeLimit.store(seconds); }
    bool Pending() const noexcept { return FPending.load(); }
    void SetPending(bool pending) noexcept { FPending.store(pending); }

    // Call start := now (both the monotonic moment the limit counts from and the wall time).
    void MarkStart() noexcept;
    Clock::time_point Start() const noexcept { return Clock::time_point(Clock::duration(FStart.load())); }
    // Sets the monotonic call start (the wall time follows by the same offset from now).
    void SetStart(Clock::time_point start) noexcept;
    // The date and time of the latest send, for display.
    QDateTime StartDateTime() const { return QDateTime::fromMSecsSinceEpoch(FStartWall.load()); }

    // The moment the reply of the pending call is no longer waited for: call start plus the
    // limit. A limit of 0 or less means no limit (time_point::max()).
    Clock::time_point Deadline() const noexcept;
    // True when a call is pending, its limit is positive and more than the limit has passed
    // since the call started: the rule that turns a failure into 10060.
    bool LimitPassed() const noexcept;

private:
    std::atomic<int> FTimeLimit{0};
    std::atomic<bool> FPending{false};
    std::atomic<Clock::rep> FStart{0};
    std::atomic<qint64> FStartWall{0};
};

// The one timing state of the process.
CallTimingState& CallTiming();

class TZPQWinsock {
public:
    // The handle value of no socket at all (the socket library's invalid-socket value). A
    // broker that holds no socket keeps 0 instead, which the close path treats as "nothing to
    // send on".
    static constexpr int InvalidSocket = -1;
    // What NetStart returns when the server answered the handshake "(connection lost)".
    static constexpr int ConnectionRefusedByServer = 10002;
    // Each receive of reply data takes at most this many bytes.
    static constexpr int ChunkSize = 32767;
    // The bound of a connect by name, and the limit of the connect command's reply.
    static constexpr int ConnectByNameSeconds = 5;
    static constexpr int ConnectCallTimeLimit = 30;
    // The drain of a late reply (before the next message goes out after a time-out or an
    // interruption) waits at most this long for each piece of it; when nothing comes within
    // it the drain ends, so an abandoned call whose reply never comes costs the next call only
    // this wait, never a hang.
    // How long a drain waits for an abandoned reply when the next call has no time limit.
    static constexpr std::chrono::seconds DrainLimitWithoutLimit{30};
    // The largest reply a call accepts, counted in bytes as they arrive (segments and data),
    // unless the broker sets another: far above any real reply, low enough that a server that
    // never ends its reply cannot exhaust the memory.
    static constexpr qint64 DefaultMaxReplySize = qint64(1) << 30;
    // How long the close command may take to go out after an abandoned call (no reply is read).
    static constexpr std::chrono::seconds CloseSendLimit{1};
    // The procedure of the keep-alive call, which never shows the wait cursor.
    static QString KeepAliveProcedure() { return QStringLiteral("ZPQ IM HERE"); }

    TZPQWinsock();

    int CountWidth() const noexcept { return FCountWidth; }
    void SetCountWidth(int value) noexcept { FCountWidth = value; }
    // The reply size bound: a reply that grows past it fails with code 10055 ("WSAENOBUFS")
    // and leaves xFlush set, and the broker gives the connection up.
    qint64 MaxReplySize() const noexcept { return FMaxReplySize; }
    void SetMaxReplySize(qint64 bytes) noexcept { FMaxReplySize = bytes; }

    // Receives the result lines of a call one by one, as each is complete.
    using LineSink = std::function<void(QString&& line)>;

    // Fields of the transport, in the design's order.
    bool xFlush = false;        // a late reply may still come: the next NetCall drains first
    QString SecuritySegment;    // of the latest reply
    QString ApplicationSegment; // of the latest reply
    bool IsConnected = false;   // a connection was opened and not yet closed
    int IPprotocol = 0;         // 0 before a connect, then 4 or 6

    // The client address text and client name sent in the latest connect command.
    const QString& ClientAddress() const noexcept { return FClientAddress; }
    const QString& ClientName() const noexcept { return FClientName; }

    // Opens the connection and runs the handshake; returns the socket handle. IsConnected is
    // true only when the server accepted. When the server answered "(connection lost)" the
    // socket is already closed and InvalidSocket is returned.
    int NetworkConnect(const QString& Server, int ListenerPort);
    // 0 when connected, ConnectionRefusedByServer (10002) when the server answered
    // "(connection lost)" (hSocket is then InvalidSocket).
    int NetStart(const QString& Server, int ListenerPort, int& hSocket);

    // One remote procedure call with `TimeOut` seconds as call time limit. Sec and App
    // receive the reply's segments; the result is the reply data without its final chr(4).
    QString tCall(int hSocket, const QString& api, const QString& apVer, TParams* Parameters, QString& Sec,
                  QString& App, int TimeOut);
    // The same call with its result as lines, cut by the rule of SplitPlainTextLines (CR LF, CR
    // or LF; a break at the very end starts no line) while the reply arrives, so the whole
    // result text never exists beside its lines. Lines is set only when the call succeeds; the
    // failures are those of tCall.
    void tCallLines(int hSocket, const QString& api, const QString& apVer, TParams* Parameters, QString& Sec,
                    QString& App, int TimeOut, QStringList& Lines);
    // The same call with each line handed to `Sink` as soon as its bytes have arrived, so the
    // result is never held whole; a call that fails part-way has given the lines before the
    // fault. A reply that is no plain result (a security segment, "U411" or an error report),
    // or one in a code page whose line breaks are other bytes, reaches no sink: it is returned
    // as text for the caller to judge (otherwise the text returned is empty).
    QString tCallLines(int hSocket, const QString& api, const QString& apVer, TParams* Parameters,
                       QString& Sec, QString& App, int TimeOut, const LineSink& Sink);
    // Sends a finished message and reads its reply (resending on "U411", at most 4 sends).
    QString NetCall(int hSocket, const QString& imsg);
    // The same with the reply's data as lines, as tCallLines.
    void NetCallLines(int hSocket, const QString& imsg, QStringList& Lines);
    QString NetCallLines(int hSocket, const QString& imsg, const LineSink& Sink);
    // One length-prefixed segment read by itself: the length byte (tried once more after
    // 100 ms when the receive fails; the end of the connection counts as 0), then exactly that
    // many bytes. NetCall reads the segments out of its receive buffer by the same rule.
    QString GetServerPacket(int hSocket);

    // Closes the connection (close command, linger 0); never raises. After an abandoned call
    // (xFlush) the close command is sent without waiting for any reply.
    void NetworkDisconnect(int hSocket);
    // The close itself; raises broker errors, which NetworkDisconnect absorbs.
    void NetStop(int hSocket);

    // Raises the broker error for `Action`: code ErrType when positive, else the time-out rule
    // or the socket layer's last error. 10004 and 10060 set xFlush.
    [[noreturn]] void NetError(const QString& Action, int ErrType);

    // Linger 0, close, show `s` in a message box and end the process with exit code 1. Nothing
    // in this system calls it.
    [[noreturn]] void CloseSockSystem(int hSocket, const QString& s);
    // The POSIX socket layer needs no start-up: 0 (success), and 1 for the release.
    int libNetCreate();
    int libNetDestroy();

    // The message packers (see MessageEncoding.h); LPack width is the caller's, BuildPar uses
    // CountWidth.
    QString LPack(const QString& s, int w) const;
    QString SPack(const QString& s) const;
    QString StrPack(const QString& n, int p) const;
    QString VarPack(const QString& n) const;
    QString BuildPar(const QString& api, const QString& RPCVer, TParams* Parameters) const;
    QString BuildApi(const QString& n, const QString& p, int f) const;
    QString BuildHdr(const QString& wkid, const QString& winh, const QString& prch,
                     const QString& wish) const;
    void cRight(QString& z, int n) const;
    void cLeft(QString& z, int n) const;

    // Byte trace of every transport: called with the bytes of each message sent (sent =
    // true) and with each reply's bytes as received (sent = false; one call per reply, the
    // segments and data together, after the reply is complete or has failed). Unset: no trace.
    static std::function<void(bool sent, QByteArrayView bytes)> Trace;

private:
    // Receives and discards a late reply, waiting no longer than the next call's time limit, then
    // clears xFlush. A reply that has not ended by then gives the connection up ("connection lost").
    void Drain(int hSocket);
    // Where the reader stands in a reply. It stays where an abandoned reply was left, so the
    // drain goes on from there.
    enum class ReplyPart : quint8 { SecurityLength, Security, ApplicationLength, Application, Data };
    struct ReplyPosition {
        ReplyPart part = ReplyPart::SecurityLength;
        int left = 0; // bytes of the current segment still to come
    };
    // The message sent (resent on "U411") and its reply read; the data as text, or, when
    // `lines` is given, handed to it line by line where the code page allows (the text is then
    // empty).
    QString Exchange(int hSocket, const QString& imsg, const LineSink* lines);
    // One reply: the two segments (into SecuritySegment and ApplicationSegment), then the data
    // up to and including the chunk whose last byte is chr(4); returns the data without it.
    // With `lines`, the data of a plain result (empty security segment, no "U411", no error
    // mark) goes to it line by line instead and the text returned is empty, unless the code
    // page's line breaks are not the ASCII bytes.
    QString ReadReply(int hSocket, const LineSink* lines = nullptr);
    // Fails the reply being read when its time limit has passed (10060, however fast its bytes
    // come) or when it is more than MaxReplySize: `held` is the larger of the bytes received and
    // the memory the reply takes in this process (a text holds two bytes a character).
    void CheckReplyBounds(qint64 held, PosixSocket::Clock::time_point deadline);
    // The close command sent by itself, bounded by CloseSendLimit.
    void SendCloseCommandOnly(int hSocket);
    // Advances FPosition over the segment bytes at the start of `bytes` (appending them to
    // sec/app when given); returns where the data begins (size when it does not).
    qsizetype ConsumeSegments(const char* bytes, qsizetype size, QByteArray* sec, QByteArray* app);
    // Linger 0 and close; failure of the linger is Action "setsockopt (connect)".
    void CloseWithLingerZero(int hSocket);

    int FCountWidth = 3;
    qint64 FMaxReplySize = DefaultMaxReplySize;
    // The connection closes after an abandoned call: the close sends without reading.
    bool FCloseWithoutReply = false;
    QString FClientAddress;
    QString FClientName;
    // The bytes of the reply being read, collected only while a trace is set.
    bool FTracing = false;
    QByteArray FTraceBytes;
    // The memory taken by the lines of the reply being read that this transport keeps itself.
    qint64 FHeldBytes = 0;
    ReplyPosition FPosition;
    std::vector<char> FChunk; // the receive buffer
};

} // namespace zevra
