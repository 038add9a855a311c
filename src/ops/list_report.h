// The list verb's report of one node: what waits for it, and what will go
// wrong (the JSON object of `list --json`, whose fields the man page
// documents). The readers of the node's files make it (list_report.cc)
// and hand it, as they read, to the form asked for: the form for people
// (list_text.cc) or the form for scripts (list_json.cc).
//
// A flow file's lines are printed as they are read and never kept, so
// that a flow file of millions of lines costs the memory of one line; the
// rest of the report (packets, request files, markers, problems) is
// printed whole at the end of the node.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ops/ops.h"
#include "outbound/mailer.h"
#include "outbound/queue.h"

using json = nlohmann::ordered_json;

// The forms of the report: for people, for scripts (JSON Lines), and for
// a monitor (--check: only the problems, each with its node).
enum report_form { REPORT_TEXT, REPORT_JSON, REPORT_CHECK };

// Where a node's report goes, and what it adds up.
struct report_out {
  report_form form = REPORT_TEXT;
  bool as_json = false;         // form == REPORT_JSON
  std::string domain;           // named with the address, or ""
  // The run's node lines, when a configuration was read.
  const node_line_index* node_lines = nullptr;
  int64_t files = 0, bytes = 0;  // queued files and their bytes, added to
  bool unreadable = false;      // a queued file could not be read
  bool first_file = true;       // (the JSON form's separators)
  bool first_line = true;
  int64_t lines = 0;            // lines of the flow file being printed
  int64_t problems = 0;         // the node's problems
  int64_t failed_tries = 0;     // binkd's failed calls since a good one
  // The last-write time of the node's oldest queued file (flow file,
  // packet or request file), or -1 when it has none.
  int64_t oldest = -1;
  std::string oldest_name;  // of one in the filebox: its path
  // The form for a monitor: the node's problems, for the caller to print.
  std::vector<std::string> problem_texts;
};

// What a whole listing adds up, for its last line.
struct report_totals {
  size_t nodes = 0;
  int64_t files = 0, bytes = 0, problems = 0;
  int64_t oldest = -1;  // as report_out::oldest, over every node
  void add(const report_out& node);
};

// Reads node `n` and prints its report: its flow files, packets, request
// files and markers, each read as it is, and the problems found in them.
void report_node(const op_run& run, const queued_node& n, report_out* out);

// The steps of the two forms, in the order report_node takes them: the
// node's address and directory; each flow file's name, flavour and size,
// its lines, and its end (unreadable or not); then the rest.
void text_node_head(const json& head, const report_out& out);
void text_flow_file(const json& file);
void text_flow_line(const json& line);
void text_flow_file_end(const json& file, int64_t lines);
void text_node_rest(const json& rest);
void json_node_head(const json& head);
void json_flow_file(const json& file, bool first);
void json_flow_line(const json& line, bool first);
void json_flow_file_end(const json& file);
void json_node_rest(const json& rest, const report_out& out);

// The totals: a line of the form for people, a last record of the JSON
// form (the form for a monitor has none).
void text_totals(const report_totals& totals);
// A Unix time as local date and time, "2027-01-04 12:30".
std::string local_time_text(int64_t when);

// A problem of a node, in the form for a monitor.
void text_problem(const std::string& address, const std::string& problem);
void json_problem(const std::string& address, const std::string& problem);
void json_totals(const json& totals);
// The last record of a monitor's check: {"check": {...}}.
void json_check(const json& check);

// A line of Kavri's own, with the host's line end.
void print_line(const std::string& text);
