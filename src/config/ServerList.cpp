/*
 * Keeps the state behind the "Connect To" dialog and writes new servers to the registry, without
 * touching a widget. Load fills the list and settles the choice when it holds one server;
 * otherwise ShowFirst, ChooseItem and AddServer move the selection, and Ok or Cancel set the
 * result and ask the dialog to close. When the list or the panels change, OnChange tells the
 * dialog to read the state back. An address lookup may process events while it waits, so a new
 * choice or Close can run inside it; FLookupGeneration and FClosed tell the waiting call that its
 * answer is stale.
 */
#include "config/ServerList.h"

#include "common/Pieces.h"
#include "common/Registry.h"
#include "config/HostAddress.h"

#include <utility>

namespace zevra {

namespace {

// Lines that differ only in case, such as "HOST,9200=" and "host,9200=", count as the same item;
// -1 means none matched.
int indexIgnoringCase(const QStringList& lines, const QString& line) {
    for (int i = 0; i < lines.size(); ++i) {
        if (lines.at(i).compare(line, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Blanks and control characters would change how the value name or the SSH client's command
// line is read.
bool hasBlankOrControl(const QString& text) {
    for (const QChar c : text) {
        if (c.isSpace() || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            return true;
    }
    return false;
}

// The limit of five ASCII digits keeps toInt from overflowing: "99999" converts and then fails the
// range test, while "65535" passes.
bool isPortNumber(const QString& text) {
    if (text.isEmpty() || text.size() > 5)
        return false;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return false;
    }
    const int port = text.toInt();
    return port >= 1 && port <= 65535;
}

} // namespace

// The fields are tested in the order address, port, user, and the first failure is returned, so
// the caller has one message and one field to point at.
TNewServerCheck CheckNewServerEntry(const QString& address, const QString& port, const QString& sshUsername) {
    using TField = TNewServerCheck::TField;
    const QString host = address.trimmed();
    const QString user = sshUsername.trimmed();
    if (host.isEmpty())
        return {TField::Address,
                QStringLiteral("Enter the server's address, either as a server name or as an "
                               "IP address.")};
    // "," and "=" separate the parts of a server pair; a leading "-" would read as an option of
    // the SSH client that receives the address.
    if (hasBlankOrControl(host) || host.contains(u',') || host.contains(u'=') || host.startsWith(u'-'))
        return {TField::Address,
                QStringLiteral("A server address cannot contain blanks, commas or equals signs, "
                               "nor begin with a hyphen.")};
    if (!isPortNumber(port.trimmed()))
        return {TField::Port, QStringLiteral("Enter a port number from 1 to 65535.")};
    // An empty user name passes these tests, which makes it the one optional field.
    if (hasBlankOrControl(user) || user.contains(u'=') || user.startsWith(u'-'))
        return {TField::SSHUsername,
                QStringLiteral("An SSH user name cannot contain blanks or equals signs, nor "
                               "begin with a hyphen.")};
    return {};
}

QString StoreNewServer(const QString& address, const QString& port, const QString& sshUsername) {
    if (!CheckNewServerEntry(address, port, sshUsername).Ok())
        return QString();
    // Address "host", port "9200" and user "ann" are stored as value "host,9200" with the text
    // "ann", and the line returned is "host,9200=ann".
    const QString name = address.trimmed() + u',' + port.trimmed();
    const QString user = sshUsername.trimmed();
    WriteRegistryText(RegistryRoot::CurrentUser, ServersRegistryKey(), name, user);
    return name + u'=' + user;
}

TServerSelection& ServerSelection() {
    static TServerSelection selection;
    return selection;
}

// --- RpcConfigExchange ----------------------------------------------------------------------

RpcConfigExchange::RpcConfigExchange(QString defaultServerName, Resolver resolve)
    : FDefaultServerName(std::move(defaultServerName)), FResolve(std::move(resolve)) {
    // Calling an empty std::function throws, so the default is filled in here and LookUpAddress
    // need not test for it.
    if (!FResolve)
        FResolve = &ResolveHostAddress;
}

bool RpcConfigExchange::Load() {
    ServerPairs = ReadServerPairs();
    FModalResult = SelectServerOk;
    if (ServerPairs.isEmpty()) {
        const QString name = FDefaultServerName + u',' + QString::fromUtf16(DefaultServerPort);
        WriteRegistryText(RegistryRoot::CurrentUser, ServersRegistryKey(), name, QString());
        // The default server joins the list as a pair with an empty user name, so the
        // single-server branch below handles it like a stored one.
        ServerPairs.append(name + u'=');
    }
    if (ServerPairs.size() == 1) {
        const QString& line = ServerPairs.constFirst();
        TServerSelection& selection = ServerSelection();
        selection.Server = ServerOfPair(line);
        selection.Port = PortOfPair(line);
        selection.SSHUsername = SSHUsernameOfPair(line);
        return false;
    }
    return true;
}

QString RpcConfigExchange::ItemText() const {
    return FItemIndex >= 0 && FItemIndex < ServerPairs.size() ? ServerPairs.at(FItemIndex) : QString();
}

void RpcConfigExchange::Changed() {
    if (OnChange)
        OnChange();
}

// The index must lie inside the list; the callers see to that. The server goes into
// ServerSelection() at once, while port and user name follow in Ok().
void RpcConfigExchange::ShowItem(int index) {
    FItemIndex = index;
    const QString line = ServerPairs.at(index);
    FPortText = PortOfPair(line);
    FSSHUsernameText = SSHUsernameOfPair(line);
    ServerSelection().Server = ServerOfPair(line);
}

void RpcConfigExchange::ShowFirst() {
    if (FClosed || ServerPairs.isEmpty())
        return;
    ShowItem(0);
    // Reported before the lookup, so port and user name are on show while the address is still
    // awaited.
    Changed();
    LookUpAddress();
}

void RpcConfigExchange::ChooseItem(int index) {
    if (FClosed || index < 0 || index >= ServerPairs.size())
        return;
    ShowItem(index);
    FOkEnabled = true;
    Changed();
    LookUpAddress();
}

void RpcConfigExchange::LookUpAddress() {
    // Numbers this lookup: if it holds 1 and a choice made during the wait raises the counter to
    // 2, it finds 1 != 2 afterwards and drops its answer.
    const unsigned generation = ++FLookupGeneration;
    const QString address = FResolve(ServerOfPair(ItemText()));
    // Tested before the generation, which Close also raises; otherwise the branch below could
    // start a lookup for a list already emptied.
    if (FClosed)
        return;
    if (generation != FLookupGeneration) {
        // Another item was chosen while this lookup waited, and the panel belongs to it. When
        // that choice was turned away with "Call in Progress", it gets its own lookup now that
        // the lookup is free; the address of the earlier server is not shown for it.
        if (FAddressText == QStringView(CallInProgressText) && !HostLookupRunning())
            LookUpAddress();
        return;
    }
    FAddressText = address;
    Changed();
}

void RpcConfigExchange::Ok() {
    if (FClosed || FItemIndex < 0)
        return;
    FModalResult = SelectServerOk;
    TServerSelection& selection = ServerSelection();
    selection.Server = ServerOfPair(ItemText());
    selection.Port = FPortText;
    selection.SSHUsername = FSSHUsernameText;
    // Set before the request, because the dialog takes a close without this mark for a Cancel. The
    // selection is copied earlier still, since closing empties the list and the panel texts.
    FCloseRequested = true;
    if (OnCloseRequest)
        OnCloseRequest();
}

void RpcConfigExchange::Cancel() {
    if (FClosed)
        return;
    FModalResult = SelectServerCancel;
    FCloseRequested = true;
    if (OnCloseRequest)
        OnCloseRequest();
}

QString RpcConfigExchange::AddServer(const QString& address, const QString& port,
                                     const QString& sshUsername) {
    if (FClosed)
        return QString();
    const TNewServerCheck check = CheckNewServerEntry(address, port, sshUsername);
    if (!check.Ok())
        return check.Message;
    // The line carries "=" and the SSH user name as the registry lists it, so the panel shows
    // the user name at once and the same server added twice is one item.
    const QString line = StoreNewServer(address, port, sshUsername);
    int index = indexIgnoringCase(ServerPairs, line);
    if (index < 0) {
        ServerPairs.append(line);
        index = static_cast<int>(ServerPairs.size()) - 1;
    }
    ChooseItem(index);
    return QString();
}

// A second call does nothing. FModalResult is left alone, as SelectServer reads it after the
// dialog has closed.
void RpcConfigExchange::Close() {
    if (FClosed)
        return;
    FClosed = true;
    ++FLookupGeneration;
    ServerPairs.clear();
    FItemIndex = -1;
    FPortText.clear();
    FSSHUsernameText.clear();
    Changed();
}

} // namespace zevra
