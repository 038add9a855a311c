// The verbs: one table row per verb, holding everything that tells one
// verb from another.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ops/ops.h"

// What the mailer does with an attached file once it has sent it.
enum after_send {
  AFTER_SEND_KEEP,      // leaves it alone
  AFTER_SEND_TRUNCATE,  // cuts it to nothing: one destination only
  AFTER_SEND_DELETE,    // deletes it: one destination only
};

// How a verb takes file arguments.
enum file_use {
  FILES_NONE,  // none: a file argument is named and left out
  FILES_ALL,   // at least one (or, with VERB_OPTIONS_FOR_FILES, one of its
               // own options); the operation runs once, with all of them
};

// What else sets a verb apart: a set of these.
enum verb_flag : unsigned {
  VERB_MAKES_DIRECTORIES = 1u << 0,  // writes files: makes the zone and
                                     // point directories it needs
  VERB_READS_ONLY = 1u << 1,   // changes nothing: takes no busy flag, and
                               // runs without destinations too
  VERB_SEARCHES = 1u << 2,     // searches its nodes' files by pattern: lists
                               // their directories in any case
  VERB_EACH_NODE_ONCE = 1u << 3,  // what it does to a node is a state, not
                                  // an addition: a node named twice is
                                  // worked once
  VERB_OPTIONS_FOR_FILES = 1u << 4,  // its own options may stand in for
                                     // file arguments
  VERB_QUEUES_MAIL = 1u << 6,  // queues new mail or calls for its
                               // destinations (the nodelist is asked)
  VERB_TARGET_KNOWN = 1u << 5,  // its second destination receives mail that
                                // was another node's (move's TO): one binkd
                                // knows no node for is refused
};

// A long option of one verb: the word the command line gives ("--json",
// or "--until=" for one that takes a value), how --help shows it, what it
// means, and what it sets in the run's options. `set` gets the text after
// "=" ("" for a word without one); false refuses the command line, its
// message said.
struct verb_option {
  const char* word;
  const char* shown;
  const char* help;
  bool (*set)(run_options* options, const std::string& value);
};

// One row of the verb table; every field is set by name where the table
// is made (verbs.cc).
struct verb {
  const char* word = "";    // lower case, as the messages name the verb
  size_t prefix = 0;        // characters compared; 0 for the whole word
  char flavour = 'D';       // the flavour of an address without a switch
  op_params params;         // what the operation is asked to do
  operation run = nullptr;  // the operation
  arg_check check = nullptr;  // checks every file argument first, or null
  file_use files = FILES_NONE;
  after_send sent = AFTER_SEND_KEEP;  // what the mailer does with a sent
                                      // attachment
  unsigned flags = 0;       // verb_flag
  std::vector<verb_option> options;  // its own long options
  const char* arguments = "";  // what follows the verb, as --help shows it
  const char* help = "";       // what it does, in one line of --help
  const char* page = "";       // kavri VERB --help: what it does, at length
};

inline bool has_flag(const verb& v, verb_flag flag) {
  return (v.flags & flag) != 0;
}

// Every verb, in table order.
struct verb_list {
  const verb* first;
  size_t count;
  const verb* begin() const { return first; }
  const verb* end() const { return first + count; }
};
verb_list all_verbs();

// The verb that a first argument names, or null. Whole-word verbs match
// only themselves; the others match any word that begins with their first
// `prefix` characters. The case of a to z is ignored; the rows are tried
// in table order.
const verb* find_verb(const std::string& word);

// The verb whose word a mistyped word is nearest to (a letter added,
// left out, changed, or two letters swapped, at most twice, case
// ignored), for a hint; null when none is that near.
const verb* nearest_verb(const std::string& word);
