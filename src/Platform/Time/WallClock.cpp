/*
 * Converts between UTC milliseconds and calendar fields, and from UTC to local time either through
 * the C library or by a fixed yearly rule. The calendar arithmetic rests on a pair of inverse
 * day-count functions, with divisions rounded down so that times before 1970 work too. The
 * rule-based path shifts UTC to standard time, works out both switch instants of that year and
 * adds the summer shift between them. A separate check tells whether the TZ setting can be
 * resolved.
 */
#include "Platform/Time/WallClock.h"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <sys/stat.h>

namespace Halvenmark::Platform {

namespace {

constexpr int64_t kMillisecondsPerMinute = 60000;
constexpr int64_t kMillisecondsPerDay = 86400000;

// Days since 1970-01-01 of a proleptic Gregorian date (month from 1).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d)
{
    // Years are counted from March, so the leap day falls at the end and the month lengths follow
    // one formula. January and February belong to the year before.
    y -= m <= 2 ? 1 : 0;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 146097 is the number of days in 400 years, and 719468 moves day 0 from 0000-03-01 to
    // 1970-01-01. For 2000-03-01 era is 5 and doe is 0, giving 730485 - 719468 = 11017.
    return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d)
{
    // The inverse of DaysFromCivil, by the same March-based eras of 400 years.
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    // The corrections take out the leap days before dividing by 365. On the last day of an era,
    // doe 146096, they give 145999 / 365 = 399; without the final term it would be 400, one year
    // too far.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp + (mp < 10 ? 3 : -9);
    y = yoe + era * 400 + (m <= 2 ? 1 : 0);
}

int64_t FloorDiv(int64_t a, int64_t b)
{
    // C++ division rounds towards zero, so a quotient with a remainder and differing signs is
    // lowered by one: -1 by 1000 gives -1, not 0.
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The switch instant of a year, in milliseconds of the local time that is
// in force before it.
int64_t SwitchInstant(int64_t year, const ZoneSwitch& when)
{
    // 1970-01-01 was a Thursday (weekday 4).
    const int64_t first = DaysFromCivil(year, when.month, 1);
    // The added 7 keeps the weekday from going negative for dates before 1970.
    const int64_t firstWeekday = ((first % 7) + 7 + 4) % 7;
    int64_t day = first + (when.weekday - firstWeekday + 7) % 7 + 7 * (when.week - 1);
    const int64_t nextMonth = when.month == 12 ? DaysFromCivil(year + 1, 1, 1) : DaysFromCivil(year, when.month + 1, 1);
    // A fifth week may run past the month's end and then falls back to the last such weekday. For
    // the last Sunday of October 2024, the 1st is a Tuesday, so the sum lands on "October 34" and
    // one step back gives the 27th.
    while (day >= nextMonth)
        day -= 7;
    return day * kMillisecondsPerDay + static_cast<int64_t>(when.hour) * 60 * kMillisecondsPerMinute;
}

bool FileExists(const std::string& path)
{
    struct stat info
    {
    };
    // stat follows symbolic links, so a linked zone file counts, while a directory of the database
    // does not.
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

ZoneRule FallbackZoneRule()
{
    ZoneRule rule;
    rule.bias = -60;
    // The fields are month, week, weekday and hour. 03:00 here is summer time and 02:00 below is
    // standard time, so both switches fall at 01:00 UTC.
    rule.standardDate = {10, 5, 0, 3};
    rule.standardBias = 0;
    rule.daylightDate = {3, 5, 0, 2};
    rule.daylightBias = -60;
    return rule;
}

int64_t WallClock::UtcMilliseconds() const
{
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(now).count();
}

const WallClock& WallClock::System()
{
    static const WallClock clock;
    return clock;
}

bool ProcessTimeZoneResolvable()
{
    const char* tz = std::getenv("TZ");
    if (!tz || !*tz)
        return true;
    // A leading colon is dropped for the file lookup, but it also rules out the POSIX reading
    // further down.
    std::string name = tz[0] == ':' ? tz + 1 : tz;
    if (name.empty())
        return true;
    if (name[0] == '/')
        return FileExists(name);
    const char* dir = std::getenv("TZDIR");
    if (FileExists(std::string(dir && *dir ? dir : "/usr/share/zoneinfo") + "/" + name))
        return true;
    // A POSIX rule names its zone with at least three letters and gives an
    // offset; a zone-database name has no digits after its letters.
    if (tz[0] == ':')
        return false;
    size_t letters = 0;
    while (letters < name.size() && ((name[letters] >= 'A' && name[letters] <= 'Z') ||
                                     (name[letters] >= 'a' && name[letters] <= 'z')))
        ++letters;
    // "CET-1CEST" passes, with three letters and then a sign. A bare word, or a name broken by a
    // slash, is refused when no zone file was found for it.
    if (letters < 3 || letters == name.size())
        return false;
    const char next = name[letters];
    return next == '+' || next == '-' || (next >= '0' && next <= '9');
}

CalendarTime CalendarFromMilliseconds(int64_t milliseconds)
{
    // Rounding down keeps the rest within 0 to 86399999: -1 gives day -1 and 1969-12-31
    // 23:59:59.999.
    const int64_t days = FloorDiv(milliseconds, kMillisecondsPerDay);
    int64_t rest = milliseconds - days * kMillisecondsPerDay;
    int64_t y = 0, m = 0, d = 0;
    CivilFromDays(days, y, m, d);
    CalendarTime out;
    out.year = static_cast<int32_t>(y);
    out.month = static_cast<int32_t>(m);
    out.day = static_cast<int32_t>(d);
    out.hour = static_cast<int32_t>(rest / 3600000);
    rest %= 3600000;
    out.minute = static_cast<int32_t>(rest / 60000);
    rest %= 60000;
    out.second = static_cast<int32_t>(rest / 1000);
    out.millisecond = static_cast<int32_t>(rest % 1000);
    return out;
}

int64_t MillisecondsFromCalendar(const CalendarTime& time)
{
    // The LL constants make the products 64-bit, as the fields are only 32-bit.
    return DaysFromCivil(time.year, time.month, time.day) * kMillisecondsPerDay + time.hour * 3600000LL +
           time.minute * 60000LL + time.second * 1000LL + time.millisecond;
}

CalendarTime ToProcessLocalTime(int64_t utcMilliseconds)
{
    // localtime_r need not look at TZ again by itself, so a changed setting could go unnoticed
    // without this.
    tzset();
    const int64_t seconds = FloorDiv(utcMilliseconds, 1000);
    const time_t t = static_cast<time_t>(seconds);
    struct tm local
    {
    };
    CalendarTime out;
    // If the C library cannot convert the time, the result is in UTC.
    if (!localtime_r(&t, &local))
        return CalendarFromMilliseconds(utcMilliseconds);
    out.year = local.tm_year + 1900;
    out.month = local.tm_mon + 1;
    out.day = local.tm_mday;
    out.hour = local.tm_hour;
    out.minute = local.tm_min;
    out.second = local.tm_sec;
    out.millisecond = static_cast<int32_t>(utcMilliseconds - seconds * 1000);
    return out;
}

CalendarTime ToLocalTime(int64_t utcMilliseconds, const ZoneRule& rule)
{
    const int64_t standard = utcMilliseconds - static_cast<int64_t>(rule.bias + rule.standardBias) * kMillisecondsPerMinute;
    if (rule.standardDate.month == 0 || rule.daylightDate.month == 0)
        return CalendarFromMilliseconds(standard);
    const int64_t year = CalendarFromMilliseconds(standard).year;
    // Summer time starts at the daylight date in standard time and ends at
    // the standard date in summer time, i.e. that instant less the shift.
    const int64_t shift = static_cast<int64_t>(rule.standardBias - rule.daylightBias) * kMillisecondsPerMinute;
    // Both instants are compared in standard time. With the fallback rule the end is 03:00 less 60
    // minutes, 02:00.
    const int64_t begins = SwitchInstant(year, rule.daylightDate);
    const int64_t ends = SwitchInstant(year, rule.standardDate) - shift;
    // When the start comes later in the year than the end, as in the southern hemisphere, summer
    // spans the new year and either condition is enough.
    const bool summer = begins < ends ? (standard >= begins && standard < ends) : (standard >= begins || standard < ends);
    return CalendarFromMilliseconds(summer ? standard + shift : standard);
}

} // namespace Halvenmark::Platform
