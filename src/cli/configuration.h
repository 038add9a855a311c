// What a binkd configuration gives the run: the outbound, the zone, the
// domains of "@domain" destinations, drive roots from its path rules, and
// a word about nodes that binkd does not know.
#pragma once

#include "cli/command_line.h"

// Reads the configuration that --config= or KAVRI_CONFIG names, if any,
// and applies it where the command line and the environment leave room:
// -P before the configuration's outbound, KAVRI_ZONE before its zone,
// KAVRI_DRIVE_<X> before its path rules. False, with one console line,
// when the configuration cannot be read or a destination names a domain
// it does not have; nothing has been written then.
bool apply_configuration(command_line* line);

// Finds the nodelist (--nodelist=FILE, else KAVRI_NODELIST, empty for
// none, else the newest NODELIST.NNN where the sysop keeps them) and reads
// it. A verb that queues mail names each destination the nodelist lacks
// or lists as Down, and goes on; move's TO is refused for it, as binkd
// would strand the mail. A nodelist that cannot be read is named, and no
// verb fails for it. False only for a refused move.
bool apply_nodelist(command_line* line);
