/*
 * Works out which directory holds a destination's files, and creates it on request. place_of picks
 * the zone's directory, then the point directory inside it, preferring names as the disk spells
 * them; make_place later creates what place_of described, and same_node compares two such results.
 */
#include "outbound/places.h"

#include <cerrno>

#include "host/host.h"
#include "outbound/names.h"
#include "text/dos_path.h"

bool read_default_zone(default_zone* zone, std::string* message) {
  std::string text;
  zone->set = env_value("KAVRI_ZONE", &text);
  if (!zone->set)
    return true;
  long value = 0;
  // The limit of five characters keeps std::stol within range: 99999 converts and is then refused
  // by the range check, while 00002 passes as 2.
  bool digits = !text.empty() && text.size() <= 5;
  for (char c : text)
    if (c < '0' || c > '9')
      digits = false;
  if (digits)
    value = std::stol(text);
  if (!digits || value < 1 || value > 65535) {
    *message = "KAVRI_ZONE must be the zone of the outbound directory, a "
               "number from 1 to 65535.\r\n";
    return false;
  }
  zone->zone = static_cast<int>(value);
  return true;
}

// `parent`\`name`, spelt as the parent holds it when it exists in any case.
static std::string child(const std::string& parent, const std::string& name) {
  std::string spelt;
  if (!find_name_any_case(parent, name, &spelt))
    spelt = name;
  return outbound_file(parent, spelt);
}

// For outbound C:\OUT, zone 2 gives C:\OUT.002 and zone 5000 gives C:\OUT.1388.
static std::string zone_directory(const std::string& outbound, int zone) {
  std::string suffix = zone_directory_suffix(zone);
  // The sibling's base name is the outbound's, spelt as the directory
  // above holds it.
  search_split split = split_search_pattern(outbound);
  std::string parent = split.directory;
  std::string base = split.name;
  std::string spelt;
  std::string above = parent.empty() ? "." : parent;
  if (!base.empty() && find_name_any_case(above, base, &spelt))
    base = spelt;
  std::string name = base + suffix;
  if (find_name_any_case(above, name, &spelt))
    name = spelt;
  return parent + name;
}

node_place place_of(const std::string& outbound, const default_zone& zone,
                    const destination& d) {
  node_place place;
  std::string dir = outbound;
  if (d.zone && zone.set && d.zone != zone.zone)
    dir = zone_directory(outbound, d.zone);
  if (!d.point) {
    place.directory = dir;
    place.own = dir == outbound;
    return place;
  }
  // `own` stays false for a point even in the default zone, so make_place goes on to create its
  // directory.
  place.zone_directory = dir;
  place.directory = child(dir, point_directory_name(d));
  return place;
}

// Points need no net and node check, because their directory is already named after both.
bool same_node(const node_place& pa, const destination& a,
               const node_place& pb, const destination& b) {
  return pa.directory == pb.directory && a.point == b.point &&
         (a.point || (a.net == b.net && a.node == b.node));
}

static int make_one(const std::string& directory) {
  int error = make_directory(directory);
  return error == EEXIST ? 0 : error;
}

int make_place(const node_place& place) {
  if (place.own)
    return 0;
  // The zone directory comes first, since the point directory is made inside it.
  if (!place.zone_directory.empty())
    if (int error = make_one(place.zone_directory))
      return error;
  return make_one(place.directory);
}

