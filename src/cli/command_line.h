// Reading the command line into the record that the run works from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/verbs.h"
#include "config/binkd_config.h"
#include "config/nodelist.h"
#include "config/binkd_unit.h"
#include "outbound/destination.h"
#include "outbound/places.h"

constexpr size_t MAX_FILE_ARGS = 30;
constexpr size_t MAX_PASSWORD = 9;  // "!" included
// --wait without a time: five minutes, longer than a mailer's session
// with one node mostly lasts.
constexpr int64_t DEFAULT_WAIT_SECONDS = 300;

struct command_line {
  const verb* run_verb = nullptr;
  run_options options;  // what the options ask of the run (ops/ops.h)
  std::vector<std::string> file_args;    // upper-cased, at most 30
  std::vector<std::string> given_args;   // the same, as given
  std::vector<destination> destinations;  // at most MAX_DESTINATIONS
  std::string outbound_path = "C:\\Outbound";
  bool outbound_given = false;  // by -P
  std::string config_path;      // --config=FILE, else KAVRI_CONFIG
  bool configured = false;      // `config` was read from config_path
  binkd_config config;
  binkd_service service;  // binkd's systemd unit, when it has one
  default_zone zone;  // the zone of the outbound directory, from KAVRI_ZONE
  // Arguments that take no part in the run (a switch without an address,
  // a node without a net, a file argument that the verb does not use or
  // past the 30th): each has had its message, and the run ends with
  // status 1, since less is done than was asked.
  int skipped_args = 0;
  // The nodelist: --nodelist=FILE, else KAVRI_NODELIST (empty: none), else
  // the newest in the sysop's nodelist directory; read when one is found.
  std::string nodelist_path;
  bool nodelist_given = false;
  nodelist nodes;
  // Why the configuration could not be used, for a monitor's first line
  // (the console has had the whole message).
  std::string refusal;
};

enum parse_result {
  PARSE_OK,       // the run can go on
  PARSE_USAGE,    // no verb (named on the console), or nothing after it:
                  // show the usage screen
  PARSE_REFUSED,  // refused with a message on the console: exit status 1
};

// The outbound directory and its zone for a destination: its domain's when
// the configuration names one, else the run's.
void outbound_of(const command_line& line, const destination& d,
                 std::string* outbound, default_zone* zone);

// The time that --until= names, at `now`: "+30m", "+2h", "+3d" from now,
// or a local date and time "2026-12-24T06:00". False for any other text.
bool until_time(const std::string& when, int64_t now, int64_t* until);

// Reads the verb and classifies every later argument, left to right,
// printing the messages that the arguments call for. Nothing is written
// to the outbound before the whole line has been read and accepted.
parse_result parse_command_line(int argc, const char* const* argv,
                                command_line* line);
