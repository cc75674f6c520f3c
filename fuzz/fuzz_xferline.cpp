// The request lines of "QXQ3 XFER": any line is read without a fault; a line taken as usable
// holds positive record numbers and a real effective date, and writing it out again reads back
// the same request.

#include "FuzzSupport.h"

#include "handlers/DateNumbers.h"
#include "handlers/TransferRequest.h"

using zevra::fuzz::Check;
using namespace zevra::server;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zevra::fuzz::FuzzInput in(data, size);
    const QString line = in.RestText();
    const TransferRequest r = ReadTransferRequest(line);
    Check(r.orderText.size() <= 32, "the echoed order text is bounded");
    if (!r.error.isEmpty())
        return 0;
    Check(r.order > 0 && r.oldProvider > 0 && r.newProvider > 0 && r.requester > 0,
          "a usable line names positive record numbers");
    Check(DateTimeOfKey(r.effective).isValid(), "a usable line has a real effective date");

    const QString again =
        QStringLiteral("%1^%2^%3^%4^").arg(r.order).arg(r.oldProvider).arg(r.newProvider).arg(r.requester) +
        DateNumberText(r.effective);
    const TransferRequest same = ReadTransferRequest(again);
    Check(same.error.isEmpty() && same.order == r.order && same.oldProvider == r.oldProvider &&
              same.newProvider == r.newProvider && same.requester == r.requester &&
              same.effective == r.effective,
          "a usable line written out reads back the same");
    return 0;
}
