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
  FILES_EACH,  // at least one; the operation runs once per argument
  FILES_ALL,   // at least one (drop: or one of its own options); the
               // operation runs once, with all of them
};

struct verb {
  const char* word;         // lower case, as the messages name the verb
  size_t prefix;            // characters compared; 0 for the whole word
  char flavour;             // the flavour of an address without a switch
  op_params params;         // what the operation is asked to do
  operation run;            // the operation
  arg_check check;          // checks every file argument first, or null
  file_use files;           // how it takes file arguments
  after_send sent;          // what the mailer does with a sent attachment
  bool makes_directories;   // writes files, so makes zone and point dirs
  bool reads_only;          // changes nothing: takes no busy flag, and
                            // runs without destinations too
  const char* own_option;   // the long options of this verb alone, blank
                            // separated, or null
  bool searches_outbound;   // searches its nodes' files by pattern: lists
                            // their directories in any case
  const char* arguments;    // what follows the verb, as --help shows it
  const char* help;         // what it does, in one line of --help
  const char* option_help;  // what each own option means, a line each
  const char* page;         // kavri VERB --help: what it does, at length
};

// A verb's own long option as --help shows it ("--until=TIME"), the word
// the command line gives ("--until="), and what it means.
struct own_option_text {
  std::string word, shown, help;
};
std::vector<own_option_text> own_options(const verb& v);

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
