#include "outbound/destination.h"

#include <string>

static bool is_blank(char c) { return c == ' ' || c == '\t'; }

static bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' ||
         c == '\r';
}

namespace {
// A number as address texts write it: leading white space (only blanks
// and tabs unless `any_space`), one optional sign, digits up to the first
// other character. Both its value modulo 65536 and whether it lies in 0
// to 65535 are kept.
struct scanned_number {
  bool digits = false;
  bool negative = false;
  bool over = false;      // above 65535
  uint16_t wrapped = 0;   // the value modulo 65536, sign applied
  int value = 0;          // the value, when in range
  const char* end = nullptr;
};

scanned_number scan_number(const char* text, bool any_space) {
  scanned_number n;
  const char* p = text;
  while (any_space ? is_space(*p) : is_blank(*p))
    ++p;
  if (*p == '+' || *p == '-')
    n.negative = *p++ == '-';
  long long value = 0;
  while (*p >= '0' && *p <= '9') {
    n.wrapped = static_cast<uint16_t>(n.wrapped * 10u +
                                      static_cast<unsigned>(*p - '0'));
    if (value <= 65535)
      value = value * 10 + (*p - '0');
    n.digits = true;
    ++p;
  }
  if (n.negative)
    n.wrapped = static_cast<uint16_t>(0u - n.wrapped);
  n.over = value > 65535;
  n.value = n.over ? 0 : static_cast<int>(value);
  n.end = n.digits ? p : text;
  return n;
}
}  // namespace


namespace {
// One number of an address: in range when it has no minus sign and is at
// most 65535, so that a value that would wrap into another node shows.
struct address_number {
  bool digits = false;
  bool in_range = true;
  int value = 0;
  const char* end = nullptr;
};

address_number read_address_number(const char* text, bool any_space) {
  scanned_number n = scan_number(text, any_space);
  address_number a;
  a.digits = n.digits;
  a.end = n.end;
  a.in_range = !n.digits || (!n.negative && !n.over);
  a.value = a.in_range ? n.value : 0;
  return a;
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
bool read_point_and_domain(const char* p, int* point, std::string* domain,
                           const char** why) {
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
  if (*p == '@')
    *domain = p + 1;
  return true;
}
}  // namespace

namespace {
// Skips the decimal digits at `*p`; false when there are none. *zero tells
// whether they read as 0.
bool skip_digits(const char** p, bool* zero) {
  const char* start = *p;
  *zero = true;
  while (is_digit(**p)) {
    if (**p != '0')
      *zero = false;
    ++*p;
  }
  return *p != start;
}

bool is_domain_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) ||
         c == '.' || c == '_' || c == '-';
}

// ".point" and "@domain", either or both, and then the end of the text.
bool point_and_domain_end(const char* p) {
  bool zero;
  if (*p == '.') {
    ++p;
    if (!skip_digits(&p, &zero))
      return false;
  }
  if (*p == '@') {
    ++p;
    if (!is_domain_char(*p))
      return false;
    while (is_domain_char(*p))
      ++p;
  }
  return *p == '\0';
}
}  // namespace

address_shape shape_of_address(const std::string& text, bool* first_is_zero) {
  const char* p = text.c_str();
  bool zero = false, ignored;
  *first_is_zero = false;
  if (!skip_digits(&p, &zero))
    return SHAPE_NONE;
  if (*p != ':' && *p != '/')
    return point_and_domain_end(p) ? SHAPE_NODE : SHAPE_NONE;
  if (*p == ':') {
    ++p;
    if (!skip_digits(&p, &ignored))
      return SHAPE_NONE;
    if (*p != '/')
      return SHAPE_NONE;
  }
  ++p;
  if (!skip_digits(&p, &ignored) || !point_and_domain_end(p))
    return SHAPE_NONE;
  *first_is_zero = zero;
  return SHAPE_FULL;
}

bool same_address(const destination& a, const destination& b,
                  int default_zone) {
  int za = a.zone ? a.zone : default_zone, zb = b.zone ? b.zone : default_zone;
  return za == zb && a.net == b.net && a.node == b.node && a.point == b.point;
}

std::string address_text(const destination& d) {
  std::string text;
  if (d.zone)
    text = std::to_string(d.zone) + ":";
  text += std::to_string(d.net) + "/" + std::to_string(d.node);
  if (d.point)
    text += "." + std::to_string(d.point);
  if (!d.domain.empty())
    text += "@" + d.domain;
  return text;
}

parse_outcome parse_destination(const std::string& text,
                                const destination* previous, char flavour,
                                destination* out, std::string* message) {
  destination& record = *out;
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
    std::string domain;
    if (node.digits &&
        !read_point_and_domain(node.end, &point, &domain, &why))
      return refuse_part(text, why, message);
    if (zone && !node.digits)
      return refuse_part(text, "a zone must be followed by net/node",
                         message);
    record.zone = zone;
    record.net = net.value;
    if (node.digits)
      record.node = node.value;
    record.point = point;
    record.domain = domain;
    return DEST_ACCEPTED;
  }
  if (!previous) {
    *message = "Must supply NET for first destination - " + text + " ignored\n";
    return DEST_IGNORED;
  }
  address_number node = read_address_number(text.c_str(), false);
  if (!node.in_range)
    return refuse(text, message);
  int point = 0;
  std::string domain;
  if (node.digits && !read_point_and_domain(node.end, &point, &domain, &why))
    return refuse_part(text, why, message);
  record.zone = previous->zone;
  record.net = previous->net;
  record.node = node.value;
  record.point = point;
  // A node alone is of the net before it, and of its domain.
  record.domain = domain.empty() ? previous->domain : domain;
  return DEST_ACCEPTED;
}
