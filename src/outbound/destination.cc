#include "outbound/destination.h"

#include <string>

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

bool is_digit(char c) { return c >= '0' && c <= '9'; }

parse_outcome refuse(const std::string& text, std::string* message) {
  *message = "Not a node address: '" + text +
             "' (net and node are numbers from 0 to 65535).\r\n";
  return DEST_REFUSED;
}

parse_outcome refuse_part(const std::string& text, const char* why,
                          std::string* message) {
  *message = "Not a node address: '" + text + "' (" + why + ").\r\n";
  return DEST_REFUSED;
}

// The ".point" and "@domain" that may follow a node; false when they are
// not well formed. Anything else after the node is ignored, as it always
// was.
bool read_point_and_domain(const char* p, int* point, const char** why) {
  if (*p == '.' && (is_digit(p[1]) || p[1] == '-' || p[1] == '+')) {
    address_number n = read_address_number(p + 1, false);
    if (!n.in_range) {
      *why = "a point is a number from 0 to 65535";
      return false;
    }
    *point = n.value;
    p = n.end;
    if (*p && *p != '@') {
      *why = "nothing but \"@domain\" may follow the point";
      return false;
    }
  }
  if (*p == '@' && !p[1]) {
    *why = "the domain after \"@\" is empty";
    return false;
  }
  return true;
}
}  // namespace

std::string address_text(const destination& d) {
  std::string text;
  if (d.zone)
    text = std::to_string(d.zone) + ":";
  text += std::to_string(d.net) + "/" + std::to_string(d.node);
  if (d.point)
    text += "." + std::to_string(d.point);
  return text;
}

parse_outcome parse_destination(const std::string& text, int index,
                                char flavour, destination_array* table,
                                std::string* message) {
  destination& record = (*table)[index];
  record.flavour = flavour;
  const char* why = nullptr;
  if (text.find('/') != std::string::npos) {
    // "[zone:]net/node": a field without digits is not stored, and reading
    // stops at the first character that does not fit.
    address_number first = read_address_number(text.c_str(), true);
    if (!first.in_range)
      return refuse(text, message);
    if (!first.digits)
      return DEST_ACCEPTED;
    int zone = 0;
    address_number net = first;
    if (*first.end == ':') {
      if (first.value == 0)
        return refuse_part(text, "a zone is a number from 1 to 65535",
                           message);
      zone = first.value;
      net = read_address_number(first.end + 1, false);
      if (!net.in_range)
        return refuse(text, message);
      if (!net.digits || *net.end != '/')
        return refuse_part(text, "a zone must be followed by net/node",
                           message);
    }
    address_number node;
    if (*net.end == '/')
      node = read_address_number(net.end + 1, true);
    if (!node.in_range)
      return refuse(text, message);
    int point = 0;
    if (node.digits && !read_point_and_domain(node.end, &point, &why))
      return refuse_part(text, why, message);
    if (zone && !node.digits)
      return refuse_part(text, "a zone must be followed by net/node",
                         message);
    record.zone = zone;
    record.net = net.value;
    if (node.digits)
      record.node = node.value;
    record.point = point;
    return DEST_ACCEPTED;
  }
  if (index == 0) {
    *message = "Must supply NET for first destination - " + text + " ignored\n";
    return DEST_IGNORED;
  }
  address_number node = read_address_number(text.c_str(), false);
  if (!node.in_range)
    return refuse(text, message);
  int point = 0;
  if (node.digits && !read_point_and_domain(node.end, &point, &why))
    return refuse_part(text, why, message);
  record.zone = (*table)[index - 1].zone;
  record.net = (*table)[index - 1].net;
  record.node = node.value;
  record.point = point;
  return DEST_ACCEPTED;
}
