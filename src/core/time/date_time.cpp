/*
 * Converts between calendar fields and one count of microseconds, leaving calendar and time zone
 * rules to Qt. Qt works in milliseconds, so the last three digits of the microseconds are split
 * off on the way in and added back on the way out. Years pass through a shift in both directions
 * because the two numberings differ below year 1.
 */
#include "core/time/date_time.h"

#include <QTimeZone>

namespace orvento {
namespace {

// Rounds towards minus infinity, where C++ division rounds towards zero: -1500 / 1000 gives -1
// with a remainder, and the differing signs lower it to -2.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// Qt's calendar has no year 0: year -1 directly precedes year 1. The wire uses
// astronomical numbering (0 = 1 BC), so shift non-positive years by one.
int toQtYear(int year) { return year <= 0 ? year - 1 : year; }
// Undoes toQtYear: -1 becomes 0 and -2 becomes -1.
int fromQtYear(int year) { return year < 0 ? year + 1 : year; }

} // namespace

bool DateTime::isValidFields(const Fields &f)
{
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.hour < 0 || f.hour > 23 || f.minute < 0 || f.minute > 59 ||
        f.second < 0 || f.second > 59 || f.microsecond < 0 || f.microsecond > 999999) {
        return false;
    }
    // Microseconds since 1970 in 64 bits reach about 292,000 years either
    // way; the wire allows six-digit years, so keep well inside that.
    if (f.year < minYear || f.year > maxYear) {
        return false;
    }
    // QDate knows the month lengths and leap years, so this rejects a 30 February that passed the
    // checks above.
    return QDate(toQtYear(f.year), f.month, f.day).isValid();
}

DateTime DateTime::fromFields(const Fields &f, bool utc)
{
    const QDate date(toQtYear(f.year), f.month, f.day);
    const QTime time(f.hour, f.minute, f.second, f.microsecond / 1000);
    const QDateTime qt = utc ? QDateTime(date, time, QTimeZone::utc()) : QDateTime(date, time);
    // QTime took the whole milliseconds; of 123456 microseconds it holds 123 ms, and the other 456
    // are added here.
    return DateTime(qt.toMSecsSinceEpoch() * 1000 + f.microsecond % 1000, utc);
}

DateTime DateTime::local(const Fields &fields) { return fromFields(fields, false); }
DateTime DateTime::utc(const Fields &fields) { return fromFields(fields, true); }

DateTime DateTime::local(int year, int month, int day, int hour, int minute, int second, int microsecond)
{
    return local(Fields{year, month, day, hour, minute, second, microsecond});
}

DateTime DateTime::utc(int year, int month, int day, int hour, int minute, int second, int microsecond)
{
    return utc(Fields{year, month, day, hour, minute, second, microsecond});
}

DateTime DateTime::fromQDateTime(const QDateTime &value)
{
    // A value in another zone or with a fixed offset keeps its instant but becomes a local one.
    return DateTime(value.toMSecsSinceEpoch() * 1000, value.timeSpec() == Qt::UTC);
}

DateTime DateTime::currentLocal() { return DateTime(QDateTime::currentMSecsSinceEpoch() * 1000, false); }

std::int64_t DateTime::epochMillis() const { return floorDiv(micros_, 1000); }

QDateTime DateTime::toQDateTime() const
{
    return utc_ ? QDateTime::fromMSecsSinceEpoch(epochMillis(), QTimeZone::utc())
                : QDateTime::fromMSecsSinceEpoch(epochMillis());
}

DateTime::Fields DateTime::fields() const
{
    const QDateTime qt = toQDateTime();
    const QDate d = qt.date();
    const QTime t = qt.time();
    // Stays within 0 to 999 before 1970 too, because epochMillis rounds down: -1 microsecond lies
    // in millisecond -1 and leaves 999.
    const int subMilli = static_cast<int>(micros_ - epochMillis() * 1000);
    return Fields{fromQtYear(d.year()), d.month(), d.day(), t.hour(), t.minute(), t.second(), t.msec() * 1000 + subMilli};
}

QDate DateTime::date() const
{
    return toQDateTime().date();
}

QString DateTime::toIsoString() const
{
    const Fields f = fields();
    QString text = QString::asprintf("%04d-%02d-%02dT%02d:%02d:%02d.%06d", f.year, f.month, f.day, f.hour, f.minute,
                                     f.second, f.microsecond);
    if (utc_) {
        text += QLatin1Char('Z');
    }
    return text;
}

} // namespace orvento
