// The date texts of "QXWU DT" and the date/time numbers of the transfer lines: whatever is read
// is a real date-time that writes out and reads back as itself, without a time when the flags
// allow none and without seconds when they allow none.

#include "FuzzSupport.h"

#include "handlers/DateNumbers.h"

using zevra::fuzz::Check;
using namespace zevra::server;

namespace {

void CheckKey(qint64 key) {
    Check(DateTimeOfKey(key).isValid(), "a key read names a date-time");
    const std::optional<qint64> again = ParseDateNumber(DateNumberText(key));
    Check(again && *again == key, "a key's number text reads back as the key");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zevra::fuzz::FuzzInput in(data, size);
    const QString flags = in.Text(4);
    const QString text = in.RestText();
    // A fixed clock keeps every run of an input the same.
    const QDateTime now(QDate(2024, 12, 31), QTime(14, 5, 9));

    if (const std::optional<qint64> key = ParseDateText(text, flags, now)) {
        CheckKey(*key);
        const bool timeAllowed = flags.isEmpty() || flags.contains(u'T', Qt::CaseInsensitive);
        const bool secondsAllowed = flags.isEmpty() || flags.contains(u'S', Qt::CaseInsensitive);
        Check(timeAllowed || *key % KeysPerDay == 0, "no time without the T flag");
        Check(secondsAllowed || *key % 100 == 0, "no seconds without the S flag");
    }
    if (const std::optional<qint64> key = ParseDateNumber(text))
        CheckKey(*key);
    return 0;
}
