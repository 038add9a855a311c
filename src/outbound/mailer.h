// What binkd's configuration says of a destination.
#pragma once

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "config/binkd_config.h"
#include "host/host.h"
#include "outbound/destination.h"

// Whether binkd has a node line for the destination, in its domain (the
// one it names, else the one binkd gives its zone; `default_zone` for an
// address without one), or a defnode: else binkd neither calls the node
// nor sends it anything.
bool binkd_knows_node(const binkd_config& config, const destination& d,
                      int default_zone);

// The outbound filebox of the node line of the destination (matched as
// binkd_knows_node matches it), or null.
const config_filebox* binkd_filebox(const binkd_config& config,
                                    const destination& d, int default_zone);

// The same two lookups for a run that asks them of many nodes (list):
// the nodes of the node lines, and each line's filebox by the node it
// serves, made once, so that each lookup is one search of a map rather
// than a pass over the node lines. The first line that names a node wins,
// as in binkd_filebox.
struct node_line_index {
  using node_key = std::tuple<const config_domain*, int, int, int, int>;
  std::set<node_key> known;
  std::map<node_key, const config_filebox*> fileboxes;
  const binkd_config* config = nullptr;
  int default_zone = 0;
};
node_line_index index_node_lines(const binkd_config& config, int default_zone);
bool indexed_knows_node(const node_line_index& index, const destination& d);
const config_filebox* indexed_filebox(const node_line_index& index,
                                      const destination& d);

// What binkd sends from an outbound filebox: every entry that is neither a
// directory nor a name beginning with ".", in the byte order of their
// names. 0, or the error of reading the directory (ENOENT: it is not
// there).
int filebox_entries(const config_filebox& box, std::vector<dir_entry>* sent);

// The host file that binkd opens for a flow line's path: through the
// configuration's path rules, as a host path when it has none, else (no
// configuration) through the drive mapping, every component as written.
// False when the path lies on no drive.
bool binkd_opens(const binkd_config* config, const std::string& path,
                 host_path* host);
