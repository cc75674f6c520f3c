#pragma once

// The sign-on windows as the GUI program's user interface shows them, and bringing the
// application forward around them.

#include <QString>

namespace zevra {

class SignonExchange;

// Shows the sign-on window (TfrmSignon) modally over the exchange and returns when it has
// closed; the outcome is exchange.Tag(). The result says a window was shown: always true.
bool RunSignonWindowModal(SignonExchange& exchange);

// Shows the system use notification (TfrmSignonMsg) modally with the server's notice (lines
// separated by line feeds) and the connection line (empty shows none).
void ShowSignonNoticeModal(const QString& notice, const QString& connectionText);

// Makes the application the active one again: restores it when minimised, shows the main
// window when it is hidden, and activates the application's window (the modal window that is
// up, else the main window). True when that could be done.
bool BringApplicationForward();
// The same for callers that do not need the answer.
void BringApplicationForwardNow();

} // namespace zevra
