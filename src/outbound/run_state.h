// What the command line gives the operations of one run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "outbound/destination.h"

// Run kinds. Bit 2 marks the request verbs, bit 4 the send verbs; the high
// byte tells the variants of a family apart.
enum : uint16_t {
  RUN_POLL = 1,
  RUN_GET = 2,
  RUN_SEND = 4,
  RUN_HOLD = 0x10,
  RUN_CRASH = 0x20,
  RUN_DIRECT = 0x40,
  RUN_STOP = 0x80,
  RUN_UPDATE = 0x102,
  RUN_TRUNC = 0x104,
  RUN_KILL = 0x204,
};

constexpr size_t MAX_FILE_ARGS = 30;
constexpr size_t MAX_PASSWORD = 9;  // "!" included

struct run_state {
  uint16_t run_kind = 0;
  std::string request_password;         // "!" and up to 8 more, or empty
  std::vector<std::string> file_args;   // upper-cased, at most 30
  destination_array destination_table{};
  int destination_count = 0;
  std::string outbound_path = "C:\\Outbound";
};
