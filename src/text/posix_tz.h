// The POSIX form of the TZ setting ("EST5EDT", "CET-1CEST,M3.5.0,M10.5.0/3",
// "<+03>-3"), read by Kavri itself where the host's C library cannot read
// it. Zone names such as "Europe/Berlin" are not this form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// A zone as the host hands it over: the moments at which its offset
// changed (a compiled zone file's transitions), and the rule that holds
// after the last of them (or always, when there are none).
struct zone_rules {
  std::vector<int64_t> changes;      // seconds since 1970 (UTC), ascending
  std::vector<int64_t> west_from;    // the offset in force from each change
  int64_t west_before = 0;           // before the first change
  posix_zone rule;                   // after the last change
  int64_t standard_west = 0;         // the zone's standard offset now
};

// A zone that is one POSIX rule.
zone_rules rules_of(const posix_zone& zone);

// Reads a compiled zone file (the TZif format, versions 1 to 4); false
// when the bytes are not one.
bool parse_zone_file(const std::string& bytes, zone_rules* zone);

// The offset west of UTC in force at `utc`.
int64_t zone_offset_at(const zone_rules& zone, int64_t utc);

struct civil_time {
  int year, month, day, hour, minute, second;
};

// Seconds since 1970 as a date and time (proleptic Gregorian, no zone),
// and back.
civil_time civil_from_seconds(int64_t seconds);
int64_t seconds_from_civil(const civil_time& t);
