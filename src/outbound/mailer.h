// What binkd's configuration says of a destination.
#pragma once

#include <string>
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
