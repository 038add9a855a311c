#include "text/posix_tz.h"

#include <gtest/gtest.h>
#include <time.h>

#include <cstdlib>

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
