// The list verb's report of one node: what waits for it, and what will go
// wrong, as one record that both forms are read from (the JSON object of
// `list --json`, whose fields the man page documents). The readers of the
// node's files make it (list_report.cc); the form for people
// (list_text.cc) and the form for scripts (list_json.cc) print it.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "ops/ops.h"
#include "outbound/queue.h"

using json = nlohmann::ordered_json;

// The report of one node: its flow files, packets, request files and
// markers, each read as it is, and the problems found in them.
json report_node(const op_run& run, const queued_node& n);

// Whether a report names a queued file that could not be read.
bool names_unreadable(const json& report);

// What a node's report adds to the totals: queued files and their bytes.
void count_queued(const json& report, int64_t* files, int64_t* bytes);

// The two forms of a report, each a line or a block of lines ending in
// the host's line end, and the totals line of the form for people.
void print_node_text(const json& report);
void print_totals_text(size_t nodes, int64_t files, int64_t bytes);
void print_node_json(const json& report);

// A line of Kavri's own, with the host's line end.
void print_line(const std::string& text);
