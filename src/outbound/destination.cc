#include "outbound/destination.h"

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

static bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

int16_t read_number16(const char* text, bool any_space, bool* digits,
                      const char** end) {
  const char* p = text;
  while (any_space ? is_space(*p) : is_blank(*p))
    ++p;
  bool negative = false;
  if (*p == '+' || *p == '-')
    negative = *p++ == '-';
  uint16_t value = 0;
  *digits = false;
  while (*p >= '0' && *p <= '9') {
    value = static_cast<uint16_t>(value * 10u + static_cast<unsigned>(*p - '0'));
    *digits = true;
    ++p;
  }
  if (negative)
    value = static_cast<uint16_t>(0u - value);
  *end = *digits ? p : text;
  return static_cast<int16_t>(value);
}

namespace {
// One number of an address: as read_number16 reads it, but kept whole, so
// that a value outside 0 to 65535 shows.
struct address_number {
  bool digits = false;
  bool in_range = true;
  int value = 0;
  const char* end = nullptr;
};

address_number read_address_number(const char* text, bool any_space) {
  address_number n;
  const char* p = text;
  while (any_space ? is_space(*p) : is_blank(*p))
    ++p;
  bool negative = false;
  if (*p == '+' || *p == '-')
    negative = *p++ == '-';
  long long value = 0;
  while (*p >= '0' && *p <= '9') {
    if (value <= 65535)
      value = value * 10 + (*p - '0');
    n.digits = true;
    ++p;
  }
  n.end = n.digits ? p : text;
  n.in_range = !n.digits || (!negative && value <= 65535);
  n.value = n.in_range ? static_cast<int>(value) : 0;
  return n;
}

parse_outcome out_of_range(const std::string& text, std::string* message) {
  *message = "Not a node address: '" + text +
             "' (net and node are numbers from 0 to 65535).\r\n";
  return DEST_REFUSED;
}
}  // namespace

parse_outcome parse_destination(const std::string& text, int index,
                                char flavour, destination_array* table,
                                std::string* message) {
  destination& record = (*table)[index];
  record.flavour = flavour;
  if (text.find('/') != std::string::npos) {
    // "net/node": a field without digits is not stored, and reading stops
    // at the first character that does not fit.
    address_number net = read_address_number(text.c_str(), true);
    if (!net.in_range)
      return out_of_range(text, message);
    if (!net.digits)
      return DEST_ACCEPTED;
    address_number node;
    if (*net.end == '/')
      node = read_address_number(net.end + 1, true);
    if (!node.in_range)
      return out_of_range(text, message);
    record.net = net.value;
    if (node.digits)
      record.node = node.value;
    return DEST_ACCEPTED;
  }
  if (index == 0) {
    *message = "Must supply NET for first destination - " + text + " ignored\n";
    return DEST_IGNORED;
  }
  address_number node = read_address_number(text.c_str(), false);
  if (!node.in_range)
    return out_of_range(text, message);
  record.net = (*table)[index - 1].net;
  record.node = node.value;
  return DEST_ACCEPTED;
}
