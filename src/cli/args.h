// Reading the command line into a run_state.
#pragma once

#include <cstdint>
#include <string>

#include "outbound/run_state.h"

// The run kind that a verb names, or 0.
uint16_t verb_kind(const std::string& word);

enum parse_result {
  PARSE_OK,       // the run can go on
  PARSE_USAGE,    // no verb, or nothing after it: show the usage screen
  PARSE_REFUSED,  // refused with a message on the console: exit status 1
};

// Reads the verb and classifies every later argument, left to right.
parse_result parse_command_line(int argc, const char* const* argv,
                                run_state* run);
