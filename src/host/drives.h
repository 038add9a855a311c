// Drive letters mapped onto host directories with KAVRI_DRIVE_<X>: the
// settings as given, read once, and the words for a path on no drive.
// Each host makes a setting absolute in its own way.
#pragma once

#include <optional>
#include <string>

// The value of KAVRI_DRIVE_<drive> ('A' to 'Z') when it is set and not
// empty.
const std::optional<std::string>& drive_setting(char drive);

// "<what> lies on no drive (map one with KAVRI_DRIVE_<letter>)".
std::string no_drive_text(const std::string& what);
