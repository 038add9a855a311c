// The directory search: one search at a time, one file per call.
#pragma once

#include <cstdint>
#include <string>

struct find_record {
  int64_t size = 0;
  std::string name;  // as the directory holds it, at most 12 characters
};

// Starts a new search over `pattern` (its last component may hold "?" and
// "*"); the listing is taken now, so renaming or deleting files that the
// search has returned is safe while it goes on. Returns 0 and fills
// `record` with the first match, or -1 (record untouched) when there is
// none or the directory cannot be read. `attributes` is ignored: only
// regular files are found.
int find_first(const std::string& pattern, int attributes, find_record* record);

// The next match of the search that the last find_first started; -1 at the
// end, and again on every later call.
int find_next(find_record* record);
