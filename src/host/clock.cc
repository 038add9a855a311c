// Local time on every host, worked out from the zone's rules: TZ in its
// POSIX form when it is one, else the zone the host hands over (a compiled
// zone file, or the host's own rules), else five hours west with the
// matching daylight rule, where the host has no zone at all.
#include "host/host.h"
#include "host/system.h"
#include "text/posix_tz.h"

namespace {
zone_rules settle_zone() {
  std::string tz;
  if (!sys_env("TZ", &tz))
    tz.clear();
  posix_zone rule;
  if (!tz.empty() && tz[0] != ':' && parse_posix_tz(tz, &rule))
    return rules_of(rule);
  zone_rules zone;
  if (sys_zone(tz, &zone))
    return zone;
  parse_posix_tz("EST5EDT", &rule);
  return rules_of(rule);
}

// One zone for the whole run.
const zone_rules& run_zone() {
  static const zone_rules zone = settle_zone();
  return zone;
}

broken_time broken(const civil_time& t) {
  return broken_time{t.year, t.month, t.day, t.hour, t.minute, t.second};
}
}  // namespace

int64_t standard_offset_west() { return run_zone().standard_west; }

int64_t unix_now() { return sys_clock(); }

broken_time local_time_at(int64_t unix_time) {
  return broken(civil_from_seconds(unix_time -
                                   zone_offset_at(run_zone(), unix_time)));
}

broken_time local_now() { return local_time_at(sys_clock()); }

// The offset in force at a local time is found by trying it at the
// standard offset and correcting once; a time that the clocks skip (the
// hour daylight saving starts) comes out as the same time in the offset
// before.
bool unix_time_of(const broken_time& local, int64_t* unix_time) {
  civil_time c{local.year, local.month, local.day, local.hour, local.minute,
               local.second};
  int64_t as_utc = seconds_from_civil(c);
  const zone_rules& zone = run_zone();
  int64_t guess = as_utc + zone_offset_at(zone, as_utc + zone.standard_west);
  int64_t better = as_utc + zone_offset_at(zone, guess);
  *unix_time = local_time_at(better).hour == local.hour ? better : guess;
  return true;
}
