// The textual side of DOS paths: reading a drive, splitting into components.
// Nothing here touches the host; the host layer maps the result onto real
// files.
#pragma once

#include <string>
#include <vector>

struct dos_path {
  char drive = 0;         // 'A' to 'Z', or 0 when the path names no drive
  bool absolute = false;  // starts at the root (of its drive, or the host's)
  std::vector<std::string> components;  // empty components and "." dropped
};

// Both "\" and "/" separate components. "X:" at the start names the root
// of drive X, with or without a separator after it. ".." takes away the
// component before it and never climbs above the root: "C:\..\X" is
// "C:\X". Only a relative path keeps a leading "..", for the host to read
// from its current directory.
dos_path split_dos_path(const std::string& path);

// True when the path begins with a drive letter and a colon.
bool has_drive(const std::string& path);

// A search pattern: the directory to list and the name pattern to match in
// it. The name is what follows the last separator, or the drive prefix;
// the directory is everything before it ("" for the current directory).
struct search_split {
  std::string directory;
  std::string name;
};
search_split split_search_pattern(const std::string& pattern);

// What follows the last "\", "/" or colon: the name of a file without its
// directory.
std::string base_name(const std::string& path);

// True for a name that a directory search may return: not empty, not
// beginning with "." (hidden files, and Kavri's own temporary files), and
// holding no character that unsafe_name_char refuses.
bool listable_name(const std::string& name);

// True when `c` is a character that a DOS name can never hold, and that
// would change the meaning of a path or a text line if a found name
// carrying it were written into one: separators, the drive colon and
// control characters.
bool unsafe_name_char(unsigned char c);
