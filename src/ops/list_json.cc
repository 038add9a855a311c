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

// A piece of the report as JSON text, each byte carried.
std::string dumped(json j) {
  carry_bytes(&j);
  return j.dump(-1, ' ', true);
}

// `"key":value`, as a JSON object holds it.
std::string member(const std::string& key, const json& value) {
  return dumped(json(key)) + ":" + dumped(value);
}
}  // namespace

void json_node_head(const json& head) {
  out_write_raw("{" + member("address", head["address"]) + "," +
                member("directory", head["directory"]) + ",\"flow_files\":[");
}

void json_flow_file(const json& file, bool first) {
  out_write_raw(std::string(first ? "" : ",") + "{" +
                member("name", file["name"]) + "," +
                member("flavour", file["flavour"]) + "," +
                member("size", file["size"]) + ",\"lines\":[");
}

void json_flow_line(const json& line, bool first) {
  out_write_raw((first ? "" : ",") + dumped(line));
}

void json_flow_file_end(const json& file) {
  out_write_raw(file.contains("unreadable") ? "],\"unreadable\":true}"
                                            : "]}");
}

void json_node_rest(const json& rest, const report_out& out) {
  std::string text = "]";
  for (const auto& [key, value] : rest.items())
    text += "," + member(key, value);
  if (!out.domain.empty())
    text += "," + member("domain", out.domain);
  out_write_raw(text + "}" + native_line_end());
}

void json_problem(const std::string& address, const std::string& problem) {
  out_write_raw("{" + member("address", address) + "," +
                member("problem", problem) + "}" + native_line_end());
}

void json_totals(const json& totals) {
  out_write_raw("{" + member("totals", totals) + "}" + native_line_end());
}

void json_check(const json& check) {
  out_write_raw("{" + member("check", check) + "}" + native_line_end());
}
