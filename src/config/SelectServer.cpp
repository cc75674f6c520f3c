/*
 * Runs one server selection: RpcConfigExchange::Load settles it alone when at most one server is
 * stored, otherwise a modal TrpcConfig lets the person choose, and the outcome is read back from
 * ServerSelection().
 */
#include "config/SelectServer.h"

#include "broker/TCallport.h"
#include "config/ServerList.h"
#include "config/TrpcConfig.h"

#include <QApplication>

namespace zevra {

int SelectServer(QString& server, QString& port, QString& sshUsername) {
    RpcConfigExchange exchange(DefaultServerName());
    // When Load returns false the single server is already in ServerSelection(), so this OK stands
    // and no dialog is made.
    int result = SelectServerOk;
    if (exchange.Load()) {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            return SelectServerCancel;
        TrpcConfig dialog(exchange);
        dialog.ShowServers();
        dialog.CenterOnScreen();
        dialog.exec();
        result = exchange.ModalResult();
    }
    if (result == SelectServerOk) {
        const TServerSelection& selection = ServerSelection();
        server = selection.Server;
        port = selection.Port;
        sshUsername = selection.SSHUsername;
    }
    return result;
}

bool SelectServerModal(QString& server, QString& port) {
    QString chosenServer = server;
    QString chosenPort = port;
    QString sshUsername;
    if (SelectServer(chosenServer, chosenPort, sshUsername) != SelectServerOk)
        return false;
    server = chosenServer;
    port = chosenPort;
    return true;
}

} // namespace zevra
