// Drive letters mapped onto host directories with KAVRI_DRIVE_<X>: the
// settings as given, read once, and the words for a path on no drive.
// Each host makes a setting absolute in its own way.
#pragma once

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

// "<what> lies on no drive (map one with KAVRI_DRIVE_<letter>)".
std::string no_drive_text(const std::string& what);
