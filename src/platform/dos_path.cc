/*
 * Cuts DOS path text into drive and components, or into directory and name pattern, using the same
 * separator and drive tests for both.
 */
#include "platform/dos_path.h"

#include "platform/wildcard.h"

static bool is_separator(char c) { return c == '\\' || c == '/'; }

static bool has_drive(const std::string& path) {
  if (path.size() < 2 || path[1] != ':')
    return false;
  char d = ascii_upper(path[0]);
  return d >= 'A' && d <= 'Z';
}

dos_path split_dos_path(const std::string& path) {
  dos_path result;
  size_t i = 0;
  if (has_drive(path)) {
    result.drive = ascii_upper(path[0]);
    i = 2;
  } else if (!path.empty() && is_separator(path[0])) {
    result.absolute = true;
  }
  std::string component;
  // Goes one step past the end to flush the last component: "c:\A\\B" gives drive 'C', then "A"
  // and "B".
  for (; i <= path.size(); ++i) {
    if (i == path.size() || is_separator(path[i])) {
      if (!component.empty())
        result.components.push_back(component);
      component.clear();
    } else {
      component += path[i];
    }
  }
  return result;
}

search_split split_search_pattern(const std::string& pattern) {
  size_t last = pattern.find_last_of("\\/");
  // Tested before the drive, or "C:\A\*.TXT" would split after the colon instead of into "C:\A\"
  // and "*.TXT".
  if (last != std::string::npos)
    return {pattern.substr(0, last + 1), pattern.substr(last + 1)};
  if (has_drive(pattern))
    return {pattern.substr(0, 2), pattern.substr(2)};
  return {"", pattern};
}

// Unsigned, so bytes from 0x80 up don't compare as negative and count as control characters.
bool unsafe_name_char(unsigned char c) {
  return c < 0x20 || c == 0x7f || c == '\\' || c == '/' || c == ':';
}
