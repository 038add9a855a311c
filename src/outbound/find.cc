/*
 * Answers a directory search one file per call from a listing read whole by find_first; the list
 * and the position in it are one state for the process, so a new find_first drops the search
 * before it.
 */
#include "outbound/find.h"

#include <vector>

#include "platform/host.h"

namespace {
struct search_state {
  std::vector<found_file> matches;
  size_t next = 0;
};
search_state search;
}  // namespace

static int deliver(find_record* record) {
  if (search.next >= search.matches.size()) {
    search.matches.clear();
    search.next = 0;
    return -1;
  }
  found_file& match = search.matches[search.next++];
  record->name = match.name;
  record->size = match.size;
  return 0;
}

int find_first(const std::string& pattern, int, find_record* record) {
  search.next = 0;
  if (search_files(pattern, &search.matches) != 0)
    search.matches.clear();
  return deliver(record);
}

int find_next(find_record* record) { return deliver(record); }
