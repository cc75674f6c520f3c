/*
 * Keeps a minimum and a maximum moment in order by checking each new limit against the other one
 * before storing it.
 */
#include "controls/DateRange.h"

#include "platform/Exceptions.h"

using namespace Qt::Literals::StringLiterals;

namespace zevra {

void TDateRange::SetMinDate(const QDateTime& value) {
    // Equal limits pass, so a range may shrink to one moment.
    if (value.isValid() && fMaxDate.isValid() && value > fMaxDate) {
        throw EZevraError(u"Min date cannot be after Max date"_s);
    }
    // An invalid value is stored as a null date-time, which unsets the limit.
    fMinDate = value.isValid() ? value : QDateTime();
}

void TDateRange::SetMaxDate(const QDateTime& value) {
    if (value.isValid() && fMinDate.isValid() && value < fMinDate) {
        throw EZevraError(u"Max date cannot be before Min date"_s);
    }
    fMaxDate = value.isValid() ? value : QDateTime();
}

bool TDateRange::IsBetweenMinAndMax(const QDateTime& LookupDate) const {
    if (fMinDate.isValid() && LookupDate < fMinDate) {
        return false;
    }
    if (fMaxDate.isValid() && LookupDate > fMaxDate) {
        return false;
    }
    return true;
}

} // namespace zevra
