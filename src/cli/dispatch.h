// Starting the one operation of a run.
#pragma once

#include "cli/command_line.h"
#include "ops/ops.h"

struct run_outcome {
  op_status status = OP_DONE;
  bool failed = false;  // something failed and the run went on
  int exit_status = -1;  // decided by the run itself (list --check), or -1
};

// Takes the busy flags of the destinations, then runs the operation that
// the verb selects: once per file argument for the send and request verbs,
// once for the others. Every flag taken is removed before it returns.
run_outcome dispatch(const command_line& line);
