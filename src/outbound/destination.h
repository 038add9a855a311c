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
  std::string domain = {};  // after "@", or empty
};

// The address in its shortest full form, as messages show it: "1/2",
// "2:5020/1", "2:5020/1.3", "1/1@pascalnet" (its domain, as given).
std::string address_text(const destination& d);

// Whether two addresses name one node, an address without a zone taken to
// be in `default_zone` (their domains aside).
bool same_address(const destination& a, const destination& b,
                  int default_zone);

constexpr int MAX_DESTINATIONS = 25;

// The shape of an address text, before its numbers are read.
enum address_shape {
  SHAPE_NONE,  // no address: anything else
  SHAPE_FULL,  // net/node or zone:net/node, either with .point and @domain
  SHAPE_NODE,  // a node alone, with .point or not: of the net before it
};

// The shape of `text`: its numbers in decimal digits only, the domain
// letters, digits, ".", "_" and "-", and nothing before or after. For
// SHAPE_FULL, *first_is_zero tells whether its first number (the zone, or
// the net) is 0.
address_shape shape_of_address(const std::string& text, bool* first_is_zero);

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
