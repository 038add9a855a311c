#include "outbound/names.h"

#include <cstdio>

static std::string node_file(const std::string& outbound, const destination& d,
                             const std::string& extension, bool lower) {
  char digits[9];
  // A point's files are named after the point, in its own directory.
  unsigned high = d.point ? 0 : static_cast<uint16_t>(d.net);
  unsigned low = static_cast<uint16_t>(d.point ? d.point : d.node);
  snprintf(digits, sizeof digits, lower ? "%04x%04x" : "%04X%04X", high, low);
  return outbound + "\\" + digits + "." + extension;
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

std::string busy_flag_name(const std::string& outbound, const destination& d,
                           char kind) {
  return node_file(outbound, d, std::string(1, kind) + "sy", true);
}

std::string node_tag(const destination& d) {
  std::string name = node_file("", d, "", false);
  return name.substr(1, 8);
}

std::string outbound_file(const std::string& outbound,
                          const std::string& name) {
  return outbound + "\\" + name;
}
