/*
 * Answers which host directory a drive letter stands for, from an environment table frozen at the
 * first question and a fallback table that can change later; a version count tells drive_roots
 * when to rebuild.
 */
#include "host/drives.h"

#include <array>

#include "host/system.h"

namespace {
std::array<std::optional<std::string>, 26> fallbacks;
int version = 0;
}  // namespace

void set_drive_fallback(char drive, const std::string& host_directory) {
  fallbacks[drive - 'A'] = host_directory;
  ++version;
}

int drive_settings_version() { return version; }

std::optional<std::string> drive_setting(char drive) {
  static const std::array<std::optional<std::string>, 26> settings = [] {
    std::array<std::optional<std::string>, 26> s;
    for (int i = 0; i < 26; ++i) {
      std::string name = "KAVRI_DRIVE_";
      name += static_cast<char>('A' + i);
      std::string value;
      if (sys_env(name.c_str(), &value) && !value.empty())
        s[i] = value;
    }
    return s;
  }();
  const std::optional<std::string>& set = settings[drive - 'A'];
  // The environment wins even over a fallback set later. A letter outside 'A' to 'Z' would index
  // past both arrays.
  return set ? set : fallbacks[drive - 'A'];
}

std::string no_drive_text(const std::string& what) {
  return what + " lies on no drive (map one with KAVRI_DRIVE_<letter>)";
}
