// The textual side of DOS paths: reading a drive, splitting into components.
// Nothing here touches the host; host-*.cc maps the result onto real files.
#pragma once

#include <string>
#include <vector>

struct dos_path {
  char drive = 0;         // 'A' to 'Z', or 0 when the path names no drive
  bool absolute = false;  // no drive, and it starts at a separator
  std::vector<std::string> components;  // empty components dropped
};

// Both "\" and "/" separate components. "X:" at the start names the root
// of drive X, with or without a separator after it.
dos_path split_dos_path(const std::string& path);

// A search pattern: the directory to list and the name pattern to match in
// it. The name is what follows the last separator, or the drive prefix;
// the directory is everything before it ("" for the current directory).
struct search_split {
  std::string directory;
  std::string name;
};
search_split split_search_pattern(const std::string& pattern);

// True when `c` is a character that a DOS name can never hold, and that
// would change the meaning of a path or a text line if a found name
// carrying it were written into one: separators, the drive colon and
// control characters.
bool unsafe_name_char(unsigned char c);
