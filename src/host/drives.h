// Drive letters mapped onto host directories with KAVRI_DRIVE_<X>: the
// settings as given, read once, and the words for a path on no drive.
// Each host makes a setting absolute in its own way.
#pragma once

#include <array>
#include <optional>
#include <string>

// The root of drive `drive` ('A' to 'Z') as set: KAVRI_DRIVE_<drive> when
// it is set and not empty, else the fallback given for the drive, else
// none.
std::optional<std::string> drive_setting(char drive);

// A root for a drive that KAVRI_DRIVE_<drive> does not set: what the
// mailer's configuration maps the drive to.
void set_drive_fallback(char drive, const std::string& host_directory);

// Grows with every change of the settings, so that a host that keeps what
// it made of them knows when to make it again.
int drive_settings_version();

// What a host makes of each drive's setting (its root as a host path),
// made again whenever the settings change.
template <typename Root>
struct drive_roots {
  int made_from = -1;
  std::array<std::optional<Root>, 26> roots;

  // `make` turns a drive letter into its root, or none.
  template <typename Make>
  const std::optional<Root>& of(char drive, Make make) {
    if (made_from != drive_settings_version()) {
      made_from = drive_settings_version();
      for (int i = 0; i < 26; ++i)
        roots[i] = make(static_cast<char>('A' + i));
    }
    return roots[drive - 'A'];
  }
};

// "<what> lies on no drive (map one with KAVRI_DRIVE_<letter>)".
std::string no_drive_text(const std::string& what);
