// Destinations: the net/node addresses a run works on, and how an address
// text is read.
#pragma once

#include <array>
#include <cstdint>
#include <string>

struct destination {
  int16_t node = 0;
  int16_t net = 0;
  char flavour = 0;  // C, H, D, Q or $
};

constexpr int MAX_DESTINATIONS = 25;

using destination_array = std::array<destination, MAX_DESTINATIONS>;

// Reads a decimal number the way the address texts are read: leading white
// space skipped (only blanks and tabs unless `any_space`), one optional sign,
// digits up to the first other character, the value taken modulo 65536 as
// a signed 16-bit number. *digits tells whether any digit was read; *end
// points after the last character used.
int16_t read_number16(const char* text, bool any_space, bool* digits,
                      const char** end);

// Fills record `index` of `table` from an address text ("net/node", or a
// node alone that takes the net of the record before it). Returns 1 when
// the record now holds a destination, 0 when the text was refused (with the
// message on standard output). The caller makes sure `index` is in range.
int parse_destination(const std::string& text, int index, char flavour,
                      destination_array* table);
