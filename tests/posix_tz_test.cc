#include "text/posix_tz.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
const int64_t JULY = 1784116800;     // 2026-07-15 12:00:00 UTC
const int64_t JANUARY = 1768478400;  // 2026-01-15 12:00:00 UTC
}  // namespace

TEST(PosixTz, OffsetsAtTimesOfTheYear) {
  struct {
    const char* tz;
    int64_t utc, west;
  } cases[] = {
      {"EST5EDT", JULY, 14400},
      {"EST5EDT", JANUARY, 18000},
      {"EST5EDT", 1772953199, 18000},  // 2026-03-08 01:59:59 EST
      {"EST5EDT", 1772953200, 14400},  // and a second later, 03:00 EDT
      {"EST5EDT", 1793512799, 14400},  // 2026-11-01 01:59:59 EDT
      {"EST5EDT", 1793512800, 18000},
      {"EST5", JULY, 18000},
      {"UTC0", JULY, 0},
      {"CET-1CEST,M3.5.0,M10.5.0/3", JULY, -7200},
      {"CET-1CEST,M3.5.0,M10.5.0/3", JANUARY, -3600},
      {"NZST-12NZDT,M9.5.0,M4.1.0/3", JANUARY, -46800},  // southern summer
      {"NZST-12NZDT,M9.5.0,M4.1.0/3", JULY, -43200},
      {"<+03>-3", JULY, -10800},
      {"IST-5:30", JULY, -19800},
      {"AAA3BBB2,J60,J300", JULY, 7200},
      // Jn counts no leap day: in 2028, J60 is March 1, not February 29.
      {"AAA3BBB2,J60,J300", 1835438400, 10800},  // 2028-02-29 12:00 UTC
      {"AAA3BBB2,J60,J300", 1835524800, 7200},   // 2028-03-01 12:00 UTC
      // M3.5.0 where March ends on a Sunday: the 31st, not the 24th.
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1711540800, -3600},  // 2024-03-27
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1711886400, -7200},  // 2024-03-31
  };
  for (const auto& c : cases) {
    posix_zone zone;
    ASSERT_TRUE(parse_posix_tz(c.tz, &zone)) << c.tz;
    EXPECT_EQ(c.west, offset_west_at(zone, c.utc)) << c.tz << " at " << c.utc;
  }
  for (const char* tz : {"", "Europe/Berlin", "X5", "EST", "EST5EDT,M13.1.0,M11.1.0",
                         "EST5EDT,M3.2.0", "<+03"}) {
    posix_zone zone;
    EXPECT_FALSE(parse_posix_tz(tz, &zone)) << tz;
  }
}

TEST(PosixTz, CivilTime) {
  civil_time t = civil_from_seconds(JULY + 3723);
  EXPECT_EQ(2026, t.year);
  EXPECT_EQ(7, t.month);
  EXPECT_EQ(15, t.day);
  EXPECT_EQ(13, t.hour);
  EXPECT_EQ(2, t.minute);
  EXPECT_EQ(3, t.second);
  t = civil_from_seconds(951782400);
  EXPECT_EQ(2000, t.year);
  EXPECT_EQ(2, t.month);
  EXPECT_EQ(29, t.day);
  t = civil_from_seconds(-1);
  EXPECT_EQ(1969, t.year);
  EXPECT_EQ(12, t.month);
  EXPECT_EQ(31, t.day);
  EXPECT_EQ(23, t.hour);
}

#ifndef _WIN32
// The same answers as the C library, every six hours through two years.
TEST(PosixTz, AgreesWithTheCLibrary) {
  std::string saved = getenv("TZ") ? getenv("TZ") : "";
  bool had = getenv("TZ") != nullptr;
  for (const char* tz : {"EST5EDT", "CET-1CEST,M3.5.0,M10.5.0/3",
                         "NZST-12NZDT,M9.5.0,M4.1.0/3", "<-03>3<-02>,M3.5.0/-2,M10.5.0/-1"}) {
    posix_zone zone;
    ASSERT_TRUE(parse_posix_tz(tz, &zone)) << tz;
    setenv("TZ", tz, 1);
    tzset();
    for (int64_t t = JANUARY - 366 * 86400; t < JANUARY + 366 * 86400; t += 21600 + 61) {
      time_t when = static_cast<time_t>(t);
      struct tm local;
      ASSERT_NE(nullptr, localtime_r(&when, &local));
      EXPECT_EQ(-local.tm_gmtoff, offset_west_at(zone, t)) << tz << " at " << t;
    }
  }
  if (had)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}
#endif

namespace {
bool read_zone(const std::string& name, std::string* bytes) {
  std::string path = "/usr/share/zoneinfo/" + name;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f)
    return false;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, f)) > 0)
    bytes->append(buffer, n);
  fclose(f);
  return true;
}
}  // namespace

// A compiled zone file gives the offsets that the C library gives, from
// 1970 to past 2038 (where the file's closing rule takes over), for zones
// with odd offsets, half-hour daylight saving, and rules that changed.
TEST(ZoneFile, OffsetsAgreeWithTheCLibrary) {
#ifdef _WIN32
  GTEST_SKIP() << "the C library of Windows reads no zone files";
#else
  const char* zones[] = {"Europe/Berlin",      "America/New_York",
                         "Australia/Lord_Howe", "Asia/Kolkata",
                         "America/Sao_Paulo",  "Europe/Moscow"};
  std::string saved = getenv("TZ") ? getenv("TZ") : "";
  bool had = getenv("TZ") != nullptr;
  int compared = 0;
  for (const char* name : zones) {
    std::string bytes;
    if (!read_zone(name, &bytes))
      continue;
    zone_rules zone;
    ASSERT_TRUE(parse_zone_file(bytes, &zone)) << name;
    setenv("TZ", name, 1);
    tzset();
    // Every six days and a few hours, so that every weekday and hour of
    // the year comes round.
    for (int64_t t = 0; t < 2300000000LL; t += 6 * 86400 + 3 * 3600 + 7) {
      time_t at = static_cast<time_t>(t);
      struct tm local;
      localtime_r(&at, &local);
      ASSERT_EQ(-local.tm_gmtoff, zone_offset_at(zone, t)) << name << " " << t;
      ++compared;
    }
  }
  if (had)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  if (!compared)
    GTEST_SKIP() << "no zone data here";
#endif
}

// Bytes that are no whole zone file are refused, never read past.
TEST(ZoneFile, CutOrForeignBytesAreRefused) {
  std::string berlin;
  if (!read_zone("Europe/Berlin", &berlin))
    GTEST_SKIP() << "no zone data here";
  zone_rules zone;
  EXPECT_FALSE(parse_zone_file("", &zone));
  EXPECT_FALSE(parse_zone_file("TZif2", &zone));
  EXPECT_FALSE(parse_zone_file(std::string(200, 'x'), &zone));
  // Cut anywhere inside the data of either version.
  size_t footer = berlin.rfind('\n', berlin.size() - 2);
  for (size_t cut = 0; cut < footer; cut += 7)
    EXPECT_FALSE(parse_zone_file(berlin.substr(0, cut), &zone)) << cut;
  EXPECT_TRUE(parse_zone_file(berlin, &zone));
}
