// What is queued in an outbound, read as it is: every node that has
// anything in the outbound, in its zone directories or in its point
// directories, with the files of each. Nothing is changed and no busy flag
// is taken; a file that vanishes while it is read is passed over.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "host/host.h"
#include "outbound/destination.h"
#include "outbound/names.h"
#include "outbound/node_dir.h"
#include "outbound/places.h"

struct queued_file {
  queued_kind kind = QUEUED_FLOW;
  char flavour = 0;  // flow files and packets: the letter, upper-cased
  dir_entry entry;
};

struct queued_node {
  destination address;    // zone 0 when the outbound's zone is unknown
  node_dir dir;  // the directory of its files, for what names them
  host_path host_directory;  // the same on the host, to open them by
  std::vector<queued_file> files;  // in the order of their names, upper-cased
};

// Hands `each` every node with a file of a kind above, in the outbound of
// zone `zone` (its zone directories beside it, point directories in both),
// in the order of zone, net, node and point, one node at a time: a node's
// record lasts only through its call, so that memory grows with the
// largest directory's names, not with everything queued. 0 or the error
// of reading the outbound itself (before any node is handed over); a zone
// or point directory that cannot be read is passed over and named in
// *unreadable ("DIR (reason)").
int scan_outbound(const std::string& outbound, const default_zone& zone,
                  const std::function<void(queued_node&)>& each,
                  std::vector<std::string>* unreadable);
