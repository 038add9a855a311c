// Plain ASCII text helpers. Only the letters a to z and A to Z have a case;
// every other byte, those above 127 included, is left as it is.
#pragma once

#include <string>
#include <string_view>

// The ASCII letter a to z in upper case; every other byte unchanged.
inline char ascii_upper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The ASCII letter A to Z in lower case; every other byte unchanged.
inline char ascii_lower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Equal when the case of a to z is ignored.
bool ascii_iequal(std::string_view a, std::string_view b);

// A copy with a to z turned into A to Z.
std::string upper_copy(std::string_view text);

// True for the bytes below 32 and 127: characters that would end or split
// a line of a flow or request file, or hide what it says.
inline bool is_control_char(unsigned char c) { return c < 0x20 || c == 0x7f; }

// True when `text` holds any control character.
bool has_control_char(std::string_view text);

// The one order of names in every listing and search: by their bytes with
// a to z upper-cased, then, between names that differ only in case, by
// their bytes. `upper_a` and `upper_b` are the names upper-cased.
inline bool name_order(std::string_view upper_a, std::string_view a,
                       std::string_view upper_b, std::string_view b) {
  return upper_a != upper_b ? upper_a < upper_b : a < b;
}

// The same, for names not yet upper-cased.
bool name_before(std::string_view a, std::string_view b);

// How many letters must be added, left out, changed, or swapped with the
// next to make one text of the other, case ignored (at most `limit`,
// which is returned for any larger distance).
size_t edit_distance(std::string_view a, std::string_view b,
                     size_t limit = 8);
