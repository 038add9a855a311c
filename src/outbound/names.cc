#include "outbound/names.h"

#include <cstdio>

#include "text/ascii.h"

// The node's eight hexadecimal digits: a point's files are named after
// the point, in its own directory.
// Eight hexadecimal digits: the net and node, or 0 and the point. Written
// by hand: every name of every node is made of them, many times a run.
static std::string node_digits(const destination& d, bool lower) {
  uint32_t high = d.point ? 0 : static_cast<uint16_t>(d.net);
  uint32_t low = static_cast<uint16_t>(d.point ? d.point : d.node);
  uint32_t both = high << 16 | low;
  const char* hex = lower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string digits(8, '0');
  for (int i = 7; i >= 0; --i, both >>= 4)
    digits[i] = hex[both & 15];
  return digits;
}

static std::string node_file(const std::string& outbound, const destination& d,
                             const std::string& extension, bool lower) {
  return outbound_file(outbound, node_digits(d, lower) + "." + extension);
}

std::string flow_file_name(const std::string& outbound, const destination& d,
                           char flavour) {
  return node_file(outbound, d, std::string(1, flavour) + "LO", false);
}

std::string packet_name(const std::string& outbound, const destination& d,
                        char flavour) {
  return node_file(outbound, d, std::string(1, flavour) + "UT", false);
}

std::string request_file_name(const std::string& outbound,
                              const destination& d) {
  return node_file(outbound, d, "REQ", true);
}

std::string stop_marker_name(const std::string& outbound,
                             const destination& d) {
  return node_file(outbound, d, "$$5", false);
}

std::string call_marker_pattern(const std::string& outbound,
                                const destination& d) {
  return node_file(outbound, d, "$$?", false);
}

std::string flow_file_pattern(const std::string& outbound,
                              const destination& d) {
  return node_file(outbound, d, "?LO", false);
}

std::string packet_pattern(const std::string& outbound, const destination& d) {
  return node_file(outbound, d, "?UT", false);
}

char flavour_of_name(const std::string& name) {
  size_t dot = name.find('.');
  if (dot == std::string::npos || dot + 1 >= name.size())
    return 0;
  return ascii_upper(name[dot + 1]);
}

std::string busy_flag_base(const destination& d, busy_kind kind) {
  return node_digits(d, true) + (kind == BUSY_BSY ? ".bsy" : ".csy");
}

std::string busy_flag_name(const std::string& outbound, const destination& d,
                           busy_kind kind) {
  return outbound_file(outbound, busy_flag_base(d, kind));
}

std::string hold_file_name(const std::string& outbound,
                           const destination& d) {
  return node_file(outbound, d, "hld", true);
}

std::string try_file_name(const std::string& outbound, const destination& d) {
  return node_file(outbound, d, "try", true);
}

std::string temp_file_name(const std::string& outbound, const destination& d) {
  return outbound_file(outbound, ".kavri-" + node_digits(d, false) + ".tmp");
}

std::string node_name_prefix(const destination& d) {
  return node_digits(d, false);
}

std::string temp_name_prefix(const destination& d) {
  return ".KAVRI-" + node_digits(d, false);
}

std::string point_directory_name(const destination& d) {
  char name[16];
  snprintf(name, sizeof name, "%04x%04x.pnt", static_cast<unsigned>(d.net),
           static_cast<unsigned>(d.node));
  return name;
}

std::string zone_directory_suffix(int zone) {
  char suffix[8];
  snprintf(suffix, sizeof suffix, zone > 0xfff ? ".%04x" : ".%03x",
           static_cast<unsigned>(zone));
  return suffix;
}

std::string outbound_file(const std::string& outbound,
                          const std::string& name) {
  // A host path written with slashes keeps them, so that the names in
  // messages can be used as they are shown.
  bool slashes = outbound.find('/') != std::string::npos &&
                 outbound.find('\\') == std::string::npos;
  return outbound + (slashes ? "/" : "\\") + name;
}
