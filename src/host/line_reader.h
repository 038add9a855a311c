// Reading a queued text file (a flow or request file) a line at a time
// through one buffer: memory stays at the buffer and the longest line
// kept, whatever the file's length or the lack of line ends in it.
//
//   line_reader reader(&file);
//   std::string line;
//   while (reader.next(&line)) ...   // each line, its line end included
//   if (reader.error) ...            // a read failed
//   if (reader.too_long) ...         // line `reader.number` is too long
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/host.h"

// The longest line Kavri reads from a flow or request file, its line end
// included. A mailer's lines name one path each, far shorter; a longer
// one is refused by name rather than held in memory.
constexpr size_t LONGEST_LINE = 65536;

struct line_reader {
  explicit line_reader(host_file* file) : file(file) {}
  line_reader(const line_reader&) = delete;
  line_reader& operator=(const line_reader&) = delete;

  // The next line into *line, with its "\n" (the last one may lack it);
  // false at the end, after a failed read (`error`), or at a line longer
  // than LONGEST_LINE (`too_long`, and `number` is that line's).
  bool next(std::string* line);

  host_file* file;
  int error = 0;
  bool too_long = false;
  int64_t number = 0;  // lines given so far, or the one that was too long

 private:
  char buffer[16384];
  size_t at = 0, end = 0;
  bool done = false;
};
