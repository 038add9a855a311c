// The form of a report for scripts: one JSON object per node per line.
// A report's texts are bytes as the files and names hold them, which need
// not be UTF-8: each byte above 127 is written as the code point of that
// value (\u0080 to \u00ff), so that every byte comes back as it was.
#include "ops/list_report.h"

namespace {
// The text with each byte above 127 as the code point of its value, in
// UTF-8.
std::string code_points_of_bytes(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xc0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3f));
    }
  }
  return out;
}

void carry_bytes(json* j) {
  if (j->is_string()) {
    *j = code_points_of_bytes(j->get<std::string>());
  } else if (j->is_structured()) {
    for (json& item : *j)
      carry_bytes(&item);
  }
}
}  // namespace

void print_node_json(const json& report) {
  json bytes_carried = report;
  carry_bytes(&bytes_carried);
  print_line(bytes_carried.dump(-1, ' ', true));
}
