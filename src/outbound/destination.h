// Destinations: the net/node addresses a run works on, and how an address
// text is read.
#pragma once

#include <cstdint>
#include <string>

struct destination {
  int net = 0;       // 0 to 65535
  int node = 0;      // 0 to 65535
  char flavour = 0;  // C, H, D, Q or $
  int zone = 0;      // 1 to 65535, or 0 when the address names none
  int point = 0;     // 0 for the node itself
};

// The address in its shortest full form, as messages show it: "1/2",
// "2:5020/1", "2:5020/1.3".
std::string address_text(const destination& d);

constexpr int MAX_DESTINATIONS = 25;

// Reads a decimal number the way the address texts are read: leading white
// space skipped (only blanks and tabs unless `any_space`), one optional sign,
// digits up to the first other character, the value taken modulo 65536 as
// a signed 16-bit number. *digits tells whether any digit was read; *end
// points after the last character used.
int16_t read_number16(const char* text, bool any_space, bool* digits,
                      const char** end);

enum parse_outcome {
  DEST_REFUSED = -1,  // not an address a node can have: the run stops
  DEST_IGNORED = 0,   // skipped with a message; the run goes on
  DEST_ACCEPTED = 1,  // the record holds a destination
};

// Fills `record` from an address text: "net/node" or "zone:net/node",
// either with ".point" and with "@domain", or a node alone (with a
// ".point" or not) that takes the zone and net of `previous`, the
// destination before it (null for the first). Returns what became of it; for DEST_IGNORED and
// DEST_REFUSED, *message holds the text to show (standard output for the
// first, the console for the second). Nets, nodes and points are 0 to
// 65535, zones 1 to 65535: a number with a minus sign or out of range is
// refused rather than read as another node, and so is a zone, point or
// domain part that is not well formed. What follows a plain net/node is
// ignored as it always was.
parse_outcome parse_destination(const std::string& text,
                                const destination* previous, char flavour,
                                destination* record, std::string* message);
