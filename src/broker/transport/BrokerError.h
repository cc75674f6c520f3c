#pragma once

// The one exception class of the broker and its code table.

#include "platform/Exceptions.h"

#include <QString>

namespace zevra {

// A broker failure a caller may tell apart by Code and Action. Errors raised by the
// transport's NetError carry the message BrokerErrorMessage(Action, Mnemonic); the broker's
// own "Error Returned" kind carries the server's security text alone, Code 0, empty Mnemonic.
class EBrokerError : public EZevraError {
public:
    EBrokerError(QString message, QString action, int code, QString mnemonic);

    QString Action;   // the step that failed, or the server's own error text for 20002; may be empty
    int Code = 0;     // a code of the table, a socket library code, or 0
    QString Mnemonic; // the table text for Code
};

// The table text for `code`: "No error code returned" for 0, the decimal text of a code the
// table does not hold.
QString MnemonicFor(int code);
// Whether the table holds a row for `code`.
bool IsKnownBrokerCode(int code);
// The number of rows of the table.
int BrokerCodeTableSize();

// "Error encountered." CR LF "Function was: " action CR LF "Error was: " mnemonic.
QString BrokerErrorMessage(const QString& action, const QString& mnemonic);
// The broker error for `action` and `code` with its table text and message.
EBrokerError MakeBrokerError(const QString& action, int code);

} // namespace zevra
