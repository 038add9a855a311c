/*
 * Takes DOS paths apart as plain text. split_dos_path cuts at separators and hands each piece to
 * add_component, which resolves "." and ".." as it goes. The pattern and name functions look only
 * for the last cut.
 */
#include "text/dos_path.h"

#include "text/ascii.h"

static bool is_separator(char c) { return c == '\\' || c == '/'; }

bool has_drive(const std::string& path) {
  if (path.size() < 2 || path[1] != ':')
    return false;
  char d = ascii_upper(path[0]);
  return d >= 'A' && d <= 'Z';
}

static void add_component(dos_path* result, const std::string& component) {
  if (component.empty() || component == ".")
    return;
  if (component == "..") {
    // A second leading ".." must not cancel the first: "..\..\A" keeps both, while "A\..\.." ends
    // as a single "..".
    if (!result->components.empty() && result->components.back() != "..")
      result->components.pop_back();
    else if (!result->drive && !result->absolute)
      result->components.push_back(component);
    // At the root, ".." stays at the root.
    return;
  }
  result->components.push_back(component);
}

dos_path split_dos_path(const std::string& path) {
  dos_path result;
  size_t i = 0;
  if (has_drive(path)) {
    result.drive = ascii_upper(path[0]);
    result.absolute = true;
    i = 2;
  } else if (!path.empty() && is_separator(path[0])) {
    result.absolute = true;
  }
  std::string component;
  // Running one step past the last character treats the end as a separator, so the final component
  // is added too.
  for (; i <= path.size(); ++i) {
    if (i == path.size() || is_separator(path[i])) {
      add_component(&result, component);
      component.clear();
    } else {
      component += path[i];
    }
  }
  return result;
}

search_split split_search_pattern(const std::string& pattern) {
  size_t last = pattern.find_last_of("\\/");
  // The separator stays with the directory, so "\*.TXT" yields "\" and not "", which would mean
  // the current directory.
  if (last != std::string::npos)
    return {pattern.substr(0, last + 1), pattern.substr(last + 1)};
  if (has_drive(pattern))
    return {pattern.substr(0, 2), pattern.substr(2)};
  return {"", pattern};
}

std::string base_name(const std::string& path) {
  size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool unsafe_name_char(unsigned char c) {
  return is_control_char(c) || c == '\\' || c == '/' || c == ':';
}

bool listable_name(const std::string& name) {
  if (name.empty() || name[0] == '.')
    return false;
  for (char c : name)
    if (unsafe_name_char(static_cast<unsigned char>(c)))
      return false;
  return true;
}
