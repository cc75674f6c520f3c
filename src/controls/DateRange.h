#pragma once

#include <QDateTime>

namespace zevra {

// The dates and times a date box or its picker may offer. A null date-time is an unset limit
// (the design's -1); both limits start unset. A limit is a moment, not just a day: a minimum
// of 5 Mar 10:30 refuses 5 Mar 10:29.
class TDateRange {
public:
    TDateRange() = default;

    QDateTime MinDate() const { return fMinDate; }
    QDateTime MaxDate() const { return fMaxDate; }
    bool HasMinDate() const { return fMinDate.isValid(); }
    bool HasMaxDate() const { return fMaxDate.isValid(); }
    bool HasLimit() const { return HasMinDate() || HasMaxDate(); }

    // Raise EZevraError "Min date cannot be after Max date" / "Max date cannot be before Min
    // date" when the other limit is set and the new value lies beyond it; the range then keeps
    // its old value. Unsetting a limit (a null value) is always accepted.
    void SetMinDate(const QDateTime& value);
    void SetMaxDate(const QDateTime& value);

    // True when `LookupDate` is not earlier than a set minimum and not later than a set maximum.
    bool IsBetweenMinAndMax(const QDateTime& LookupDate) const;

private:
    QDateTime fMinDate;
    QDateTime fMaxDate;
};

} // namespace zevra
