/*
 * Works out how far a zone lies from UTC at a given moment. Zone data comes either from a POSIX TZ
 * text, read by small functions that share one cursor, or from a compiled zone file, whose footer
 * is itself such a text. Both end up as zone_rules: zone_offset_at searches the listed changes and
 * falls back on the rule after the last one. The rule is evaluated by turning its start and end
 * into moments of the year in question. Offsets count seconds west, so UTC is local time plus the
 * offset.
 */
#include "text/posix_tz.h"

#include <algorithm>

#include "text/ascii.h"

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A zone name: three or more letters, or anything between "<" and ">".
bool read_name(const std::string& s, size_t* i) {
  // The quoted form lets a name hold digits and signs, as in "<+03>-3"; the cursor ends up behind
  // the ">".
  if (*i < s.size() && s[*i] == '<') {
    size_t close = s.find('>', *i);
    if (close == std::string::npos)
      return false;
    *i = close + 1;
    return true;
  }
  size_t start = *i;
  while (*i < s.size() && ascii_upper(s[*i]) >= 'A' && ascii_upper(s[*i]) <= 'Z')
    ++*i;
  return *i - start >= 3;
}

// [+-]hh[:mm[:ss]] as seconds; `signed_ok` allows the sign.
bool read_time(const std::string& s, size_t* i, bool signed_ok,
               int64_t* seconds) {
  int sign = 1;
  if (signed_ok && *i < s.size() && (s[*i] == '+' || s[*i] == '-'))
    sign = s[(*i)++] == '-' ? -1 : 1;
  int64_t parts[3] = {0, 0, 0};
  for (int part = 0; part < 3; ++part) {
    if (*i >= s.size() || !is_digit(s[*i]))
      return false;
    while (*i < s.size() && is_digit(s[*i]))
      parts[part] = parts[part] * 10 + (s[(*i)++] - '0');
    // Missing parts stay 0, so "5:30" gives 5, 30, 0 and thus 19800 seconds. A colon after the
    // first or second part demands another number.
    if (*i >= s.size() || s[*i] != ':' || part == 2)
      break;
    ++*i;
  }
  if (parts[0] > 167 || parts[1] > 59 || parts[2] > 59)
    return false;
  *seconds = sign * (parts[0] * 3600 + parts[1] * 60 + parts[2]);
  return true;
}

bool read_number(const std::string& s, size_t* i, int* n) {
  if (*i >= s.size() || !is_digit(s[*i]))
    return false;
  *n = 0;
  while (*i < s.size() && is_digit(s[*i]))
    *n = *n * 10 + (s[(*i)++] - '0');
  return true;
}

// Resetting the rule first matters: a rule without "/time" keeps the default of 7200, which is
// 02:00.
bool read_rule(const std::string& s, size_t* i, tz_rule* rule) {
  *rule = tz_rule();
  if (*i < s.size() && s[*i] == 'M') {
    ++*i;
    // The reads run strictly left to right, each moving the cursor past its number or dot, so the
    // order of these conditions is the grammar.
    if (!read_number(s, i, &rule->month) || *i >= s.size() || s[(*i)++] != '.' ||
        !read_number(s, i, &rule->week) || *i >= s.size() || s[(*i)++] != '.' ||
        !read_number(s, i, &rule->weekday))
      return false;
    if (rule->month < 1 || rule->month > 12 || rule->week < 1 ||
        rule->week > 5 || rule->weekday > 6)
      return false;
  } else if (*i < s.size() && s[*i] == 'J') {
    ++*i;
    if (!read_number(s, i, &rule->julian) || rule->julian < 1 ||
        rule->julian > 365)
      return false;
  } else if (!read_number(s, i, &rule->day) || rule->day > 365) {
    return false;
  }
  if (*i < s.size() && s[*i] == '/') {
    ++*i;
    // The sign is allowed because a change may fall before midnight of the named day; "/-1" means
    // 23:00 the day before.
    return read_time(s, i, true, &rule->time);
  }
  return true;
}

// Days since 1970-01-01 of a date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, int m, int d) {
  // Counts years from March, so that a leap day comes last and the month lengths before it follow
  // one formula. January and February thus belong to the year before: 1970-01-01 is day 306 of
  // 1969, and the final subtraction brings it to 0.
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

bool leap(int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int month_days(int64_t y, int m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leap(y) ? 29 : days[m - 1];
}

// The local moment (seconds since 1970, in the zone's own reckoning) at
// which the rule falls in year `y`.
int64_t rule_moment(const tz_rule& r, int64_t y) {
  int64_t day;
  if (r.month) {
    int64_t first = days_from_civil(y, r.month, 1);
    // Adding 11 (4 for Thursday, 7 to stay positive) makes Sunday 0 even for days before 1970.
    int weekday_of_first = static_cast<int>(((first % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    // For M3.2.0 in 2024, 1 March is a Friday (5), so the date is 1 + 2 + 7 = 10 March.
    int date = 1 + (r.weekday - weekday_of_first + 7) % 7 + (r.week - 1) * 7;
    // Week 5 means the last such weekday: M10.5.0 in 2024 first gives 34, which steps back to 27
    // October.
    while (date > month_days(y, r.month))
      date -= 7;
    day = days_from_civil(y, r.month, date);
  } else if (r.julian > 0) {
    int64_t n = r.julian - 1;
    if (leap(y) && r.julian >= 60)
      ++n;  // Jn never counts 29 February
    day = days_from_civil(y, 1, 1) + n;
  } else {
    day = days_from_civil(y, 1, 1) + r.day;
  }
  return day * 86400 + r.time;
}
}  // namespace

// On failure *zone may be partly filled, so its contents count only when the result is true.
bool parse_posix_tz(const std::string& tz, posix_zone* zone) {
  *zone = posix_zone();
  size_t i = 0;
  if (!read_name(tz, &i) || !read_time(tz, &i, true, &zone->standard_west))
    return false;
  if (i == tz.size())
    return true;
  if (!read_name(tz, &i))
    return false;
  zone->daylight = true;
  // Daylight time is one hour ahead of standard time unless the text gives its own offset:
  // "EST5EDT" has 18000 and 14400 seconds west.
  zone->daylight_west = zone->standard_west - 3600;
  if (i < tz.size() && tz[i] != ',' &&
      !read_time(tz, &i, true, &zone->daylight_west))
    return false;
  if (i == tz.size()) {
    zone->start.month = 3, zone->start.week = 2, zone->start.weekday = 0;
    zone->end.month = 11, zone->end.week = 1, zone->end.weekday = 0;
    return true;
  }
  if (tz[i++] != ',' || !read_rule(tz, &i, &zone->start) || i >= tz.size() ||
      tz[i++] != ',' || !read_rule(tz, &i, &zone->end))
    return false;
  // Anything left over after the second rule makes the whole value invalid.
  return i == tz.size();
}

int64_t offset_west_at(const posix_zone& zone, int64_t utc) {
  if (!zone.daylight)
    return zone.standard_west;
  // The rules are laid out per local year, so the year is taken from standard time, not from UTC.
  int64_t year = civil_from_seconds(utc - zone.standard_west).year;
  // Daylight time starts at a moment of standard time and ends at one of
  // daylight time.
  int64_t start = rule_moment(zone.start, year) + zone.standard_west;
  int64_t end = rule_moment(zone.end, year) + zone.daylight_west;
  // Where daylight time runs over the new year, the start lies after the end, and the two outer
  // pieces of the year are daylight time.
  bool in_daylight = start < end ? utc >= start && utc < end
                                 : utc >= start || utc < end;
  return in_daylight ? zone.daylight_west : zone.standard_west;
}

civil_time civil_from_seconds(int64_t seconds) {
  // Rounds down, not toward zero, so that the rest stays within 0 to 86399: -1 is day -1, second
  // 86399.
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t rest = seconds - days * 86400;
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months count from March here (0) to February (11), the reverse of days_from_civil; the year
  // goes up by one for January and February.
  int64_t mp = (5 * doy + 2) / 153;
  civil_time t;
  t.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = static_cast<int>(yoe + era * 400 + (t.month <= 2));
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest % 3600 / 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

int64_t seconds_from_civil(const civil_time& t) {
  return days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 +
         t.minute * 60 + t.second;
}

// The list of changes stays empty, which sends zone_offset_at straight to the rule.
zone_rules rules_of(const posix_zone& zone) {
  zone_rules rules;
  rules.rule = zone;
  rules.west_before = zone.standard_west;
  rules.standard_west = zone.standard_west;
  return rules;
}

int64_t zone_offset_at(const zone_rules& zone, int64_t utc) {
  if (zone.changes.empty() || utc >= zone.changes.back())
    return offset_west_at(zone.rule, utc);
  // Finds the first change later than utc, so a moment equal to a change already has the new
  // offset. With changes at 100 and 200, 150 takes west_from[0] and 50 takes west_before.
  auto after = std::upper_bound(zone.changes.begin(), zone.changes.end(), utc);
  if (after == zone.changes.begin())
    return zone.west_before;
  return zone.west_from[static_cast<size_t>(after - zone.changes.begin()) - 1];
}

namespace {
// A reader of big-endian fields that remembers whether it ran short.
struct zone_bytes {
  const std::string& bytes;
  size_t at = 0;
  bool short_read = false;

  int64_t number(int size) {
    if (at + static_cast<size_t>(size) > bytes.size()) {
      // The flag stays set, so callers can read a run of fields and check once at the end; the
      // zeros handed back meanwhile mean nothing.
      short_read = true;
      return 0;
    }
    uint64_t n = 0;
    for (int i = 0; i < size; ++i)
      n = n << 8 | static_cast<unsigned char>(bytes[at++]);
    // Four-byte fields are signed, so FF FF FF FF is -1; one-byte fields stay 0 to 255.
    if (size == 4)
      return static_cast<int32_t>(static_cast<uint32_t>(n));
    return static_cast<int64_t>(n);
  }
  void skip(uint64_t count) {
    // Comparing with what remains, instead of adding to the position, cannot overflow on a huge
    // count.
    if (count > bytes.size() - std::min(at, bytes.size()))
      short_read = true;
    else
      at += static_cast<size_t>(count);
  }
};

struct zone_counts {
  int64_t ut, std, leap, time, type, chars;
};

bool read_counts(zone_bytes* in, zone_counts* c) {
  if (in->bytes.compare(in->at, 4, "TZif") != 0)
    return false;
  in->skip(20);
  c->ut = in->number(4), c->std = in->number(4), c->leap = in->number(4);
  c->time = in->number(4), c->type = in->number(4), c->chars = in->number(4);
  // At least one type is required because read_block takes west[0] without asking; an index is one
  // byte, hence at most 256.
  return !in->short_read && c->ut >= 0 && c->std >= 0 && c->leap >= 0 &&
         c->time >= 0 && c->type > 0 && c->type <= 256 && c->chars >= 0;
}

// One data block: times of `size` bytes each.
bool read_block(zone_bytes* in, const zone_counts& c, int size,
                zone_rules* zone) {
  std::vector<int64_t> times;
  for (int64_t i = 0; i < c.time; ++i)
    times.push_back(in->number(size));
  std::vector<int> indexes;
  for (int64_t i = 0; i < c.time; ++i)
    indexes.push_back(static_cast<int>(in->number(1)));
  std::vector<int64_t> west;
  std::vector<bool> daylight;
  for (int64_t i = 0; i < c.type; ++i) {
    // The file counts seconds east of UTC, so the sign is turned.
    west.push_back(-in->number(4));
    daylight.push_back(in->number(1) != 0);
    in->skip(1);
  }
  in->skip(static_cast<uint64_t>(c.chars + c.leap * (size + 4) + c.std + c.ut));
  if (in->short_read)
    return false;
  zone->changes.clear();
  zone->west_from.clear();
  zone->west_before = west[0];
  zone->standard_west = west[0];
  for (int64_t i = 0; i < c.time; ++i) {
    // The changes must rise strictly, since zone_offset_at searches them by halving.
    if (indexes[i] >= c.type || (i > 0 && times[i] <= times[i - 1]))
      return false;
    zone->changes.push_back(times[i]);
    zone->west_from.push_back(west[indexes[i]]);
    // Overwritten by each later standard-time change, so the latest one decides.
    if (!daylight[indexes[i]])
      zone->standard_west = west[indexes[i]];
  }
  // Without a rule of its own, the last offset holds on.
  int64_t last = zone->west_from.empty() ? west[0] : zone->west_from.back();
  zone->rule = posix_zone();
  zone->rule.standard_west = last;
  return true;
}
}  // namespace

bool parse_zone_file(const std::string& bytes, zone_rules* zone) {
  *zone = zone_rules();
  zone_bytes in{bytes};
  zone_counts c;
  if (bytes.size() < 44 || !read_counts(&in, &c))
    return false;
  char version = bytes[4];
  if (version == '\0')
    return read_block(&in, c, 4, zone);
  // Version 2 and later repeat the data with 64-bit times, then give the
  // rule for the times after the last change between newlines.
  in.skip(static_cast<uint64_t>(c.time * 5 + c.type * 6 + c.chars +
                                c.leap * 8 + c.std + c.ut));
  if (in.short_read || !read_counts(&in, &c) || !read_block(&in, c, 8, zone))
    return false;
  size_t open = in.at, close = bytes.find('\n', open + 1);
  if (open < bytes.size() && bytes[open] == '\n' && close != std::string::npos &&
      close > open + 1) {
    posix_zone rule;
    // Parsed into a local, so that an empty or unreadable rule leaves the last offset from
    // read_block in force; the file still counts as valid.
    if (parse_posix_tz(bytes.substr(open + 1, close - open - 1), &rule)) {
      zone->rule = rule;
      zone->standard_west = rule.standard_west;
    }
  }
  return true;
}
