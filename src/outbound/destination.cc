#include "outbound/destination.h"

#include "platform/host.h"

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

int parse_destination(const std::string& text, int index, char flavour,
                      destination_array* table) {
  destination& record = (*table)[index];
  record.flavour = flavour;
  bool digits;
  const char* end;
  if (text.find('/') != std::string::npos) {
    // "net/node": a field without digits is not stored, and reading stops
    // at the first character that does not fit.
    int16_t net = read_number16(text.c_str(), true, &digits, &end);
    if (!digits)
      return 1;
    record.net = net;
    if (*end != '/')
      return 1;
    int16_t node = read_number16(end + 1, true, &digits, &end);
    if (digits)
      record.node = node;
    return 1;
  }
  if (index == 0) {
    out_print("Must supply NET for first destination - %s ignored\n",
              text.c_str());
    return 0;
  }
  record.net = (*table)[index - 1].net;
  record.node = read_number16(text.c_str(), false, &digits, &end);
  return 1;
}
