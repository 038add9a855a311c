// The operations, one per file, each over the whole destination table.
#pragma once

#include <cstdint>
#include <string>

#include "outbound/run_state.h"

// Makes sure every destination has a flow file of its flavour.
void poll_destinations(const run_state& run);

// Replaces each destination's first call marker with an empty stop marker.
void stop_destinations(const run_state& run);

// Attaches the files matching `pattern` to every destination's flow file.
void send_files(const run_state& run, const std::string& pattern);

// Appends a get or update request for `name` to every request file.
void request_file(const run_state& run, const std::string& name);

// Turns every flow file and mail packet of each destination to `flavour`.
void reflavour_outbound(const run_state& run, char flavour);

// Joins the packet `source` of `size` bytes onto the packet `target`.
void merge_packet(const std::string& source, const std::string& target,
                  int64_t size);
