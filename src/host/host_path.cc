// Host paths as texts: a directory and a name in it, on every host.
#include "host/paths.h"
#include "host/system.h"

host_path join(const host_path& dir, std::string_view name) {
  if (dir.empty())
    return host_path(std::string(name));
  std::string text = dir.text;
  if (!sys_is_separator(text.back()))
    text += sys_separator();
  text.append(name.data(), name.size());
  return host_path(std::move(text));
}

host_path host_file_in(const host_path& dir, std::string_view name) {
  return join(dir, name);
}

