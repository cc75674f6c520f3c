#pragma once

// The server selection before connecting: the stored servers of both registry roots, with the
// "Connect To" dialog when there is more than one.

#include <QString>

namespace zevra {

// Returns SelectServerOk (1) or SelectServerCancel (2). With no stored server the default
// server (DefaultServerName(), port 9200) is stored for the current user and taken; with one,
// it is taken without showing anything; with more, "Connect To" lets the person choose or add
// one. On OK the three outputs are set; on Cancel they keep what they held. Without a widget
// application nothing can be shown, and a choice among several servers is a Cancel.
int SelectServer(QString& server, QString& port, QString& sshUsername);

// The same for the user-interface seam: true for OK with server and port set, false for Cancel
// with both untouched. The SSH user name stays in ServerSelection().
bool SelectServerModal(QString& server, QString& port);

} // namespace zevra
