/*
 * Works out which host paths binkd's systemd service hides from binkd or keeps it from changing.
 * The unit file and its drop-ins are parsed one after another into a single record, so each file
 * read later overrides or adds to what is already there. The two query functions then compare a
 * path with that record alone and answer with the setting that stands in the way, or with an empty
 * string. The record must therefore be filled first; while no unit was found, both queries report
 * no obstacle.
 */
#include "config/binkd_unit.h"

#include <algorithm>

#include "config/binkd_config.h"
#include "host/host.h"
#include "text/ascii.h"
#include "text/format.h"

namespace {
bool yes(const std::string& value) {
  std::string v = upper_copy(value);
  return v == "YES" || v == "TRUE" || v == "ON" || v == "1";
}

bool no(const std::string& value) {
  std::string v = upper_copy(value);
  // An empty value counts as off, so a drop-in with a bare "ProtectHome=" clears what the unit
  // file set.
  return v.empty() || v == "NO" || v == "FALSE" || v == "OFF" || v == "0";
}

std::string trimmed(const std::string& text) {
  size_t from = text.find_first_not_of(" \t\r");
  size_t to = text.find_last_not_of(" \t\r");
  return from == std::string::npos ? "" : text.substr(from, to - from + 1);
}

// The [Service] settings of one unit file or drop-in that the sandbox
// depends on.
void read_unit_file(const std::string& path, binkd_service* s) {
  std::string text, why;
  // Settings gathered from files read before this one stay as they are.
  if (!read_config_text(path, &text, &why))
    return;
  bool service = false;
  for (const std::string& raw : split_lines(text)) {
    std::string line = trimmed(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';')
      continue;
    if (line[0] == '[') {
      // Any other section header switches this off again, so a key counts only between "[Service]"
      // and the next header.
      service = line == "[Service]";
      continue;
    }
    size_t eq = line.find('=');
    if (!service || eq == std::string::npos)
      continue;
    std::string key = trimmed(line.substr(0, eq));
    std::string value = trimmed(line.substr(eq + 1));
    if (key == "PrivateTmp") {
      s->private_tmp = yes(value);
      s->private_tmp_from = path;
    } else if (key == "ProtectHome") {
      // Values that are neither on nor off, such as "read-only" or "tmpfs", are kept as written,
      // and the queries compare them exactly.
      s->protect_home = no(value) ? "" : yes(value) ? "yes" : value;
      s->protect_home_from = path;
    } else if (key == "ProtectSystem") {
      s->protect_system = no(value) ? "" : yes(value) ? "yes" : value;
      s->protect_system_from = path;
    } else if (key == "ReadWritePaths") {
      if (value.empty())
        s->read_write_paths.clear();  // an empty value resets the list
      for (std::string word : config_words(value)) {
        // Prefix marks are not part of the path and would keep it from matching.
        while (!word.empty() && (word[0] == '-' || word[0] == '+'))
          word.erase(0, 1);
        // With its slash left on, "/srv/ftn/" would match the files below the directory but not
        // "/srv/ftn" itself. A lone "/" stays.
        while (word.size() > 1 && word.back() == '/')
          word.pop_back();
        if (!word.empty())
          s->read_write_paths.push_back(word);
      }
    }
  }
}

// Whether `path` is `dir` or below it.
bool below(const std::string& path, const std::string& dir) {
  // The character after the prefix must be a separator: "/home/x" is below "/home", but "/home2"
  // is not. A `dir` of "/" already ends in one.
  return path == dir ||
         (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0 &&
          (dir.back() == '/' || path[dir.size()] == '/'));
}

std::string setting(const std::string& name, const std::string& value,
                    const std::string& from) {
  return name + "=" + value + " in " + from;
}
}  // namespace

void read_binkd_service(const std::vector<std::string>& dirs,
                        binkd_service* service) {
  *service = binkd_service();
  for (const std::string& dir : dirs) {
    std::string unit = dir + "/binkd.service";
    if (entry_exists(unit)) {
      service->found = true;
      service->file = unit;
      read_unit_file(unit, service);
      // Only one unit file counts; those in later directories are ignored, though their drop-ins
      // are not.
      break;
    }
  }
  if (!service->found)
    return;
  // Drop-ins by name, a name in an earlier directory hiding the same name
  // in a later one.
  std::vector<std::pair<std::string, std::string>> dropins;  // name, path
  for (const std::string& dir : dirs) {
    std::vector<dir_entry> entries;
    if (list_directory(dir + "/binkd.service.d", &entries) != 0)
      continue;
    for (const dir_entry& e : entries) {
      // At least one character must precede ".conf".
      if (e.name.size() < 6 ||
          e.name.compare(e.name.size() - 5, 5, ".conf") != 0 ||
          std::any_of(dropins.begin(), dropins.end(),
                      [&](const auto& d) { return d.first == e.name; }))
        continue;
      dropins.emplace_back(e.name, dir + "/binkd.service.d/" + e.name);
    }
  }
  // Names are unique by now, so the name alone decides: "10-a.conf" from the last directory is
  // read before "20-b.conf" from the first, whose settings then win.
  std::sort(dropins.begin(), dropins.end());
  for (const auto& [name, path] : dropins)
    read_unit_file(path, service);
}

std::string hidden_from_service(const binkd_service& s,
                                const std::string& path) {
  if (!s.found)
    return "";
  if (s.private_tmp && (below(path, "/tmp") || below(path, "/var/tmp")))
    return setting("PrivateTmp", "yes", s.private_tmp_from);
  // "read-only" is absent here because the homes stay visible under it; it matters only for
  // writing.
  if ((s.protect_home == "yes" || s.protect_home == "tmpfs") &&
      (below(path, "/home") || below(path, "/root") ||
       below(path, "/run/user")))
    return setting("ProtectHome", s.protect_home, s.protect_home_from);
  return "";
}

std::string unwritable_in_service(const binkd_service& s,
                                  const std::string& path) {
  if (!s.found)
    return "";
  // A hidden path is reported first, even if it is listed in ReadWritePaths.
  std::string hidden = hidden_from_service(s, path);
  if (!hidden.empty())
    return hidden;
  // Listed paths are exempt from both read-only checks below, so this must come before them.
  for (const std::string& rw : s.read_write_paths)
    if (below(path, rw))
      return "";
  if (s.protect_home == "read-only" &&
      (below(path, "/home") || below(path, "/root") ||
       below(path, "/run/user")))
    return setting("ProtectHome", "read-only", s.protect_home_from);
  const std::string& p = s.protect_system;
  // "strict" makes everything read-only but three trees, while the others name what they protect:
  // "/etc/binkd.conf" is read-only under "full" but writable under "yes".
  bool read_only =
      p == "strict" ? !below(path, "/dev") && !below(path, "/proc") &&
                          !below(path, "/sys")
      : p == "full" ? below(path, "/usr") || below(path, "/boot") ||
                          below(path, "/efi") || below(path, "/etc")
      : p == "yes"  ? below(path, "/usr") || below(path, "/boot") ||
                          below(path, "/efi")
                    : false;
  return read_only ? setting("ProtectSystem", p, s.protect_system_from) : "";
}
