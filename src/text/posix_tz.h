// The POSIX form of the TZ setting ("EST5EDT", "CET-1CEST,M3.5.0,M10.5.0/3",
// "<+03>-3"), read by Kavri itself where the host's C library cannot read
// it. Zone names such as "Europe/Berlin" are not this form.
#pragma once

#include <cstdint>
#include <string>

struct tz_rule {
  int month = 0, week = 0, weekday = 0;  // Mm.w.d
  int julian = -1;                       // Jn: 1 to 365, no leap day
  int day = -1;                          // n: 0 to 365, leap day counted
  int64_t time = 7200;                   // seconds after local midnight
};

struct posix_zone {
  int64_t standard_west = 0;  // seconds west of UTC
  bool daylight = false;      // a daylight zone is named
  int64_t daylight_west = 0;
  tz_rule start, end;         // when daylight time starts and ends
};

// Reads a POSIX TZ value; false when it is not one. Without rules, the
// daylight time of a named daylight zone runs from the second Sunday of
// March to the first Sunday of November, as the C library assumes.
bool parse_posix_tz(const std::string& tz, posix_zone* zone);

// The offset west of UTC in force at `utc` (seconds since 1970).
int64_t offset_west_at(const posix_zone& zone, int64_t utc);

struct civil_time {
  int year, month, day, hour, minute, second;
};

// Seconds since 1970 as a date and time (proleptic Gregorian, no zone),
// and back.
civil_time civil_from_seconds(int64_t seconds);
int64_t seconds_from_civil(const civil_time& t);
