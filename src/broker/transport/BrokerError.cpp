/*
 * Turns a numeric broker or socket error code into readable text and into an exception object
 * ready to throw. A constant table pairs codes with texts; the lookup, the membership test and the
 * row count all read that table, so a new row reaches them together. Control runs from
 * MakeBrokerError through the code lookup to the message builder, and the results end up in one
 * EBrokerError. The table is read-only and no call order is needed.
 */
#include "broker/transport/BrokerError.h"

#include <QStringView>

#include <iterator>

namespace zevra {

namespace {

struct CodeRow {
    int Code;
    // Must point to zero-terminated text that outlives the table, as a string literal does: the
    // lookup passes no length, so reading stops at the first zero character.
    const char16_t* Text;
};

// The broker's code table: the socket library's rows in Windows Sockets numbers, then the
// broker's own (20001 up). Texts are the system's own, spelling included.
constexpr CodeRow codeRows[] = {
    {10004, u"WSAEINTR - Interrupted function call."},
    {10009, u"WSAEBADF - File handle is not valid."},
    {10013, u"WXAEACCES - Permission denied."},
    {10014, u"WSAEFAULT - Bad address."},
    {10022, u"WSAEINVAL - Invalid argument."},
    {10024, u"WSAEMFILE - Too many open files."},
    {10035, u"WSAEWOULDBLOCK - Resource temporarily unavailable."},
    {10036, u"WSAEINPROGRESS - Operation now in progress."},
    {10037, u"WSAEALREADY - Operation already in progress."},
    {10038, u"WSAENOTSOCK - Socket operation on nonsocket."},
    {10039, u"WSAEDESTADDRREQ - Destination address required."},
    {10040, u"WSAEMSGSIZE - Message too long."},
    {10041, u"WSAEPROTOTYPE - Protocol wrong type for socket."},
    {10042, u"WSAENOPROTOOPT - Bad protocol option."},
    {10043, u"WSAEPROTONOSUPPORT - Protocol not supported."},
    {10044, u"WSAESOCKTNOSUPPORT - Socket type not supported."},
    {10045, u"WSAEOPNOTSUPP - Operation not supported."},
    {10046, u"WSAEPFNOSUPPORT - Protocol family not supported."},
    {10047, u"WSAEAFNOSUPPORT - Address family not supported by protocol family."},
    {10048, u"WSAEADDRINUSE - Address already in use."},
    {10049, u"WSAEADDRNOTAVAIL - Cannot assign requested address."},
    {10050, u"WSAENETDOWN - Network is down."},
    {10051, u"WSAENETUNREACH - Network is unreachable."},
    {10052, u"WSAENETRESET - Network dropped connection on reset."},
    {10053, u"WSAECONNABORTED - Software caused connection abort."},
    {10054, u"WSAECONNRESET - Connection reset by peer."},
    {10055, u"WSAENOBUFS - No buffer space available."},
    {10056, u"WSAEISCONN - Socket is already connected."},
    {10057, u"WSAENOTCONN - Socket is not connected."},
    {10058, u"WSAESHUTDOWN - Cannot send after socket shutdown."},
    {10059, u"WSAETOOMANYREFS - Too many references."},
    {10060, u"WSAETIMEDOUT - Connection timed out."},
    {10061, u"WSAECONNREFUSED - Connection refused."},
    {10062, u"WSAELOOP - Cannot translate name."},
    {10063, u"WSAENAMETOOLONG - Name too long."},
    {10064, u"WSAEHOSTDOWN - Host is down."},
    {10065, u"WSAEHOSTUNREACH - No route to host."},
    {10066, u"WSAENOTEMPTY - Directory not empty."},
    {10067, u"WSAEPROCLIM - Too many processes."},
    {10068, u"WSAEUSERS - User quota exceeded."},
    {10069, u"WSAEDQUOT - Disk quota exceeded."},
    {10070, u"WSAESTALE - Stale file handle reference."},
    {10071, u"WSAEREMOTE - Item is remote."},
    {10091, u"WSASYSNOTREADY - Network subsystem is unavailable."},
    {10092, u"WSAVERNOTSUPPORTED - Winsock.dll version out of range."},
    {10093, u"WSANOTINITIALISED - Successful WSAStartup not yet performed."},
    {10109, u"WSATYPE_NOT_FOUND - Class type not found."},
    {11001, u"WSAHOST_NOT_FOUND - Host not found."},
    {11002, u"WSATRY_AGAIN - Nonauthoritative host not found."},
    {11003, u"WSANO_RECOVERY - This is a nonrecoverable error."},
    {11004, u"WSANO_DATA - Valid name, no data record of requested type."},
    {20001, u"Insufficient Heap"},
    {20002, u"M Error - Use ^JQER"},
    {20004, u"Sign-on was not completed."},
    {20005, u"BrokerConnections list could not be created"},
    {20006, u"RpcVersion cannot be empty.\rDefault is 0 (zero)."},
    {20007, u"Could not log on using STS token."},
    {20008, u"Server unable to read input data correctly."},
    {20100, u"System was out of memory, executable file was corrupt, or relocations were invalid."},
    {20102, u"File was not found."},
    {20103, u"Path was not found."},
    {20105,
     u"Attempt was made to dynamically link to a task, or there was a sharing or network-protection error."},
    {20106, u"Library required separate data segments for each task."},
    {20108, u"There was insufficient memory to start the application."},
    {20110, u"Windows version was incorrect."},
    {20111, u"Executable file was invalid. Either it was not a Windows application or there was an error in "
            u"the .EXE image."},
    {20112, u"Application was designed for a different operating system."},
    {20201, u"Remote procedure not registered to application."},
};

} // namespace

// Stores the four values as given, without checking that the mnemonic or message fits the code.
// The arguments are moved out in the initializer list, so code added to the body must read the
// members, not the parameters.
EBrokerError::EBrokerError(QString message, QString action, int code, QString mnemonic)
    : EZevraError(std::move(message)), Action(std::move(action)), Code(code), Mnemonic(std::move(mnemonic)) {}

// Codes are matched by their Windows Sockets number. 10061 gives "WSAECONNREFUSED - Connection
// refused.", while a Linux errno such as 111 has no row and comes back as "111".
QString MnemonicFor(int code) {
    // Zero has no row, so without this test it would fall through to the end and read "0".
    if (code == 0)
        return QStringLiteral("No error code returned");
    // A linear scan, so rows need not be sorted and gaps in the numbering are harmless. If a code
    // stood twice, the first row would win.
    for (const CodeRow& row : codeRows)
        if (row.Code == code)
            return QString::fromUtf16(row.Text);
    // Keeps the number visible for a code without a row: 20003, which falls between two rows,
    // gives "20003".
    return QString::number(code);
}

// Tells a real table text from the fallbacks of MnemonicFor, which returns text for any code. Zero
// is not known here, although it has a sentence there.
bool IsKnownBrokerCode(int code) {
    for (const CodeRow& row : codeRows)
        if (row.Code == code)
            return true;
    return false;
}

int BrokerCodeTableSize() {
    // Counts rows, not the span of codes, and follows the table when rows are added or removed.
    return static_cast<int>(std::size(codeRows));
}

// Both arguments are inserted unchanged: an empty action leaves nothing after "Function was: ",
// and the lone CR in the text for 20006 stays as it is.
QString BrokerErrorMessage(const QString& action, const QString& mnemonic) {
    return QStringLiteral("Error encountered.\r\nFunction was: ") + action +
           QStringLiteral("\r\nError was: ") + mnemonic;
}

// Returns the exception without throwing it; raising it is up to the caller.
EBrokerError MakeBrokerError(const QString& action, int code) {
    // Looked up once, so the text inside the message and the Mnemonic field agree.
    const QString mnemonic = MnemonicFor(code);
    return EBrokerError(BrokerErrorMessage(action, mnemonic), action, code, mnemonic);
}

} // namespace zevra
