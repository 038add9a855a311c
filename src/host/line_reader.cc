/*
 * Cuts lines out of a refilled buffer: `at` and `end` bound its unread bytes between calls, and
 * once `done` is set no more is read.
 */
#include "host/line_reader.h"

#include <cstring>

bool line_reader::next(std::string* line) {
  line->clear();
  while (!done) {
    if (at == end) {
      int read_error = 0;
      int64_t got = read_file(file, buffer, sizeof buffer, &read_error);
      if (got < 0) {
        error = read_error;
        done = true;
        break;
      }
      if (got == 0) {
        done = true;
        break;
      }
      at = 0;
      end = static_cast<size_t>(got);
    }
    const char* from = buffer + at;
    const char* stop =
        static_cast<const char*>(memchr(from, '\n', end - at));
    size_t count = stop ? static_cast<size_t>(stop - from) + 1 : end - at;
    // Tested before the append: 65536 bytes with the "\n" still pass, 65537 do not.
    if (line->size() + count > LONGEST_LINE) {
      too_long = true;
      done = true;
      ++number;
      line->clear();
      return false;
    }
    line->append(from, count);
    at += count;
    if (stop) {
      ++number;
      return true;
    }
  }
  // A line cut short by a failed read is dropped.
  if (error || line->empty())
    return false;
  ++number;  // the last line, without its line end
  return true;
}
