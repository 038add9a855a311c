// The verbs: one table row per verb, holding everything that tells one
// verb from another.
#pragma once

#include <cstddef>
#include <string>

#include "ops/ops.h"

struct verb {
  const char* word;       // lower case, as the messages name the verb
  size_t prefix;          // characters compared; 0 for the whole word
  char flavour;           // the flavour of an address without a switch
  op_params params;       // what the operation is asked to do
  operation run;          // the operation
  arg_check check;        // checks every file argument first, or null
  bool per_file;          // runs once per file argument, not once
  bool one_destination;   // the mailer changes the file after one send
};

// The verb that a first argument names, or null. Whole-word verbs match
// only themselves; the others match any word that begins with their first
// `prefix` characters. The case of a to z is ignored; the rows are tried
// in table order.
const verb* find_verb(const std::string& word);
