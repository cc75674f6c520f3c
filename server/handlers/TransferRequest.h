#pragma once

// One request line of "QXQ3 XFER", read before the transfer's transaction starts.

#include <QString>

namespace zevra::server {

// "order^old^new^requester^effective".
struct TransferRequest {
    QString orderText; // piece 1 as echoed in the result line
    qint64 order = 0, oldProvider = 0, newProvider = 0, requester = 0, effective = 0;
    QString error; // set when the line cannot be used at all
};

// The line read; `error` tells what makes it unusable ("malformed line", "bad date").
TransferRequest ReadTransferRequest(const QString& line);

} // namespace zevra::server
