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

void split_host(const host_path& path, host_path* dir, std::string* name) {
  size_t cut = path.text.size();
  while (cut > 0 && !sys_is_separator(path.text[cut - 1]))
    --cut;
  *name = path.text.substr(cut);
  if (cut == 0) {
    *dir = host_path(".");
    return;
  }
  // The root keeps its separator; another directory loses it.
  size_t end = cut - 1;
  bool root = end == 0 || (end == 2 && path.text[1] == ':');
  *dir = host_path(path.text.substr(0, root ? cut : end));
}

