// Where a destination's files live, in the Binkley-style layout: the
// outbound directory holds the default zone; another zone Z has the
// sibling directory "<outbound>.zzz" (three lower-case hexadecimal digits,
// four above 4095); point P of net/node has "nnnnmmmm.pnt" (lower-case
// digits) in its node's zone directory, with the names "0000pppp.*" in it.
// A directory that exists in another case is used as it is spelt; a new
// one gets the lower-case name, as binkd forms it.
#pragma once

#include <string>

#include "outbound/destination.h"

struct default_zone {
  bool set = false;  // KAVRI_ZONE is set
  int zone = 0;
};

// The zone of the outbound directory, from KAVRI_ZONE; false, with a
// message for the console, when it is set to anything but 1 to 65535.
bool read_default_zone(default_zone* zone, std::string* message);

struct node_place {
  std::string directory;  // DOS path of the directory holding the files
  bool own = false;       // the outbound itself (it always should exist)
  std::string zone_directory;   // for a point: the directory holding its
                                // .pnt directory
};

// The place of `d`. A zone address is only given when KAVRI_ZONE is set
// (the command line refuses it otherwise).
node_place place_of(const std::string& outbound, const default_zone& zone,
                    const destination& d);

// Whether two destinations are one node: their files are in one directory,
// and they are the same point in it, or the same net and node.
bool same_node(const node_place& pa, const destination& a,
               const node_place& pb, const destination& b);

// Makes the zone and point directories of a place that does not exist
// yet; 0 or the error of the step that failed.
int make_place(const node_place& place);
