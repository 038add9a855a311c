#include "host/drives.h"

#include <array>

#include "host/host.h"

const std::optional<std::string>& drive_setting(char drive) {
  static const std::array<std::optional<std::string>, 26> settings = [] {
    std::array<std::optional<std::string>, 26> s;
    for (int i = 0; i < 26; ++i) {
      std::string name = "KAVRI_DRIVE_";
      name += static_cast<char>('A' + i);
      std::string value;
      if (env_value(name.c_str(), &value) && !value.empty())
        s[i] = value;
    }
    return s;
  }();
  return settings[drive - 'A'];
}

std::string no_drive_text(const std::string& what) {
  return what + " lies on no drive (map one with KAVRI_DRIVE_<letter>)";
}
