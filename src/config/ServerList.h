#pragma once

// The stored server list and the logic of the "Connect To" and "Add Server" dialogs, free of
// widgets: the dialogs hold their controls and forward every action here.
// The stored servers themselves are read by common/StoredServers.h.

#include "common/StoredServers.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace zevra {

// Checks what was typed into "Add Server" before anything is stored. The value name is built
// from address and port and the SSH user name reaches the SSH client's command line, so each
// must keep to its form. Address and port are taken without outer blanks.
struct TNewServerCheck {
    enum class TField { None, Address, Port, SSHUsername };
    TField Field = TField::None;
    QString Message; // empty when the entry is good
    bool Ok() const { return Field == TField::None; }
};
TNewServerCheck CheckNewServerEntry(const QString& address, const QString& port, const QString& sshUsername);

// Stores a checked entry under the current user's servers key (creating the key) and returns
// its server pair line. An entry that fails CheckNewServerEntry stores nothing and gives "".
QString StoreNewServer(const QString& address, const QString& port, const QString& sshUsername);

// The results of SelectServer.
inline constexpr int SelectServerOk = 1;
inline constexpr int SelectServerCancel = 2;

// The process-wide outcome of the server selection; kept between selections.
struct TServerSelection {
    QString Server;
    QString Port;
    QString SSHUsername;
};
TServerSelection& ServerSelection();

// The port written with the default server when no server is stored.
inline constexpr const char16_t* DefaultServerPort = u"9200";

// One run of the server selection, and the "Connect To" dialog's state while it is shown: its
// list items, the selected item, the three panels, whether OK is enabled, and the result.
class RpcConfigExchange {
public:
    using Resolver = std::function<QString(const QString& server)>;

    // `defaultServerName` is stored (with port 9200) when no server is stored at all.
    // `resolve` finds the address shown for a server; empty means ResolveHostAddress.
    explicit RpcConfigExchange(QString defaultServerName, Resolver resolve = {});

    // Reads both roots into ServerPairs; with none stored, stores the default server under the
    // current user and lists it; with a single server, takes its server, port and SSH user name
    // into ServerSelection(). True when the person has to choose (two or more servers).
    bool Load();

    // Shows the list: the first item selected, its port and SSH user name in the panels, its
    // server taken and its address looked up.
    void ShowFirst();

    // A list item chosen (click or double click): its port and SSH user name shown, its server
    // taken, OK enabled, its address looked up. An index outside the list is ignored.
    void ChooseItem(int index);

    // OK: result 1; server from the selected item, port and SSH user name from the panels.
    // Ignored while no item is selected.
    void Ok();
    // Cancel: result 2.
    void Cancel();

    // "Add Server" closed with OK: stores the entry under the current user, lists it (selecting
    // the item already listed when it is the same line) and chooses it. Returns the check's
    // message when the entry was refused (nothing is stored or listed then), else "".
    QString AddServer(const QString& address, const QString& port, const QString& sshUsername);

    // The dialog closes: list and panels are emptied; a lookup still waiting no longer
    // reaches the panel.
    void Close();

    QStringList ServerPairs;

    int ItemIndex() const { return FItemIndex; }
    QString ItemText() const;
    const QString& AddressText() const { return FAddressText; }
    const QString& PortText() const { return FPortText; }
    const QString& SSHUsernameText() const { return FSSHUsernameText; }
    bool OkEnabled() const { return FOkEnabled; }
    // 0 while undecided, then SelectServerOk or SelectServerCancel. Load leaves it at OK.
    int ModalResult() const { return FModalResult; }
    bool CloseRequested() const { return FCloseRequested; }

    // Called after every change of the state above (the dialog redraws its controls).
    std::function<void()> OnChange;
    // Called when OK or Cancel ask the dialog to close.
    std::function<void()> OnCloseRequest;

private:
    void Changed();
    void ShowItem(int index);
    void LookUpAddress();

    QString FDefaultServerName;
    Resolver FResolve;
    int FItemIndex = -1;
    QString FAddressText;
    QString FPortText;
    QString FSSHUsernameText;
    bool FOkEnabled = true;
    int FModalResult = 0;
    bool FCloseRequested = false;
    bool FClosed = false;
    unsigned FLookupGeneration = 0;
};

} // namespace zevra
