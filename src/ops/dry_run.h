// A dry run (--dry-run): the run makes every check the real run makes and
// looks at the busy flags without taking them, then says what it would do,
// each line beginning "Would", and writes, renames and removes nothing.
// Its status is the real run's: 1 for a refusal, a busy node, a search
// that finds nothing.
//
// Calling contract: an operation that writes asks `run.dry_run` at each
// place where it would change the outbound, and there calls look_at (for
// what stands at a name) and would (for the line), and goes on as the real
// run would after the change.
#pragma once

#include <string>

#include "host/host.h"

// What the real run would meet at `path`: 0 with *spelt the path of the
// file there, spelt as its directory spells it, or "" when there is none
// (nor the directory); else the error that the real open would meet
// (EISDIR or ENOTREG for an entry that is no regular file, or the error
// of looking).
int look_at(const std::string& path, std::string* spelt);

// A line of the dry run on standard output: "Would " and the text.
void would(const char* format, ...) KAVRI_PRINTF(1, 2);
