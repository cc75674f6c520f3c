// FromVTDateTime on any number gives a valid date-time or refuses with EZevraError, and what it
// gives converts back to the same date-time; VTDateTimeText never raises, whatever the picture.

#include "FuzzSupport.h"

#include "common/VTDateTime.h"
#include "platform/Exceptions.h"

#include <cstring>

using zevra::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zevra::fuzz::FuzzInput in(data, size);
    double value = 0;
    if (in.Byte() % 2 == 0) { // any double, NaN and infinities included
        const QByteArray raw = in.Bytes(8).leftJustified(8, '\0');
        std::memcpy(&value, raw.constData(), sizeof value);
    } else { // a number as text, mostly near the dates the system writes
        value = QString::fromLatin1(in.Bytes(24)).toDouble();
    }
    const QString picture = in.RestText();

    try {
        const QDateTime dateTime = zevra::FromVTDateTime(value);
        Check(dateTime.isValid(), "a date-time read is valid");
        const zevra::VTDateTime back = zevra::ToVTDateTime(dateTime);
        Check(zevra::FromVTDateTime(back) == dateTime, "a date-time read converts back to itself");
    } catch (const zevra::EZevraError&) {
        // refused: the number names no date-time
    }

    const QString text = zevra::VTDateTimeText(picture, value);
    Check(!(value <= 0) || text.isEmpty(), "no date has no text");
    return 0;
}
