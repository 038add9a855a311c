// What binkd's configuration says of a destination.
#pragma once

#include "config/binkd_config.h"
#include "outbound/destination.h"

// Whether binkd has a node line for the destination, in its domain (the
// one it names, else the one binkd gives its zone; `default_zone` for an
// address without one), or a defnode: else binkd neither calls the node
// nor sends it anything.
bool binkd_knows_node(const binkd_config& config, const destination& d,
                      int default_zone);
