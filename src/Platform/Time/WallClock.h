#pragma once

#include <cstdint>

namespace Halvenmark::Platform {

// A calendar time of day. The month counts from 1.
struct CalendarTime
{
    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t hour = 0;
    int32_t minute = 0;
    int32_t second = 0;
    int32_t millisecond = 0;
};

// One switch date of a fixed zone rule: the week-th occurrence (5: the last)
// of the weekday (0 Sunday) in the month, at the hour of the time in force
// before the switch.
struct ZoneSwitch
{
    int32_t month = 0;
    int32_t week = 0;
    int32_t weekday = 0;
    int32_t hour = 0;
};

// A zone as a fixed yearly rule: UTC = local time + bias + the bias of the
// season, all in minutes. A month of 0 in either switch means no summer time.
struct ZoneRule
{
    int32_t bias = 0;
    ZoneSwitch standardDate;
    int32_t standardBias = 0;
    ZoneSwitch daylightDate;
    int32_t daylightBias = 0;
};

// The rule in force when the process time zone cannot be resolved: one hour
// east of UTC, summer time from the last Sunday of March (02:00) to the last
// Sunday of October (03:00).
ZoneRule FallbackZoneRule();

// Where "now" comes from. The system clock reads the computer's UTC time;
// tests install one that holds a chosen instant.
class WallClock
{
public:
    virtual ~WallClock() = default;
    // Milliseconds since 1970-01-01 00:00 UTC.
    virtual int64_t UtcMilliseconds() const;

    static const WallClock& System();
};

// Whether the process time zone (TZ, else the system's zone) names a zone
// the C library can resolve: unset, a POSIX rule, or a zone file present in
// the zone database.
bool ProcessTimeZoneResolvable();

// UTC to the process time zone through the C library (and the zone
// database). Re-reads TZ first.
CalendarTime ToProcessLocalTime(int64_t utcMilliseconds);

// UTC to local time by a fixed rule.
CalendarTime ToLocalTime(int64_t utcMilliseconds, const ZoneRule& rule);

// Calendar fields of a count of milliseconds since 1970 (no zone).
CalendarTime CalendarFromMilliseconds(int64_t milliseconds);

// Milliseconds since 1970 of a calendar time (no zone).
int64_t MillisecondsFromCalendar(const CalendarTime& time);

} // namespace Halvenmark::Platform
