// Starting the one operation of a run.
#pragma once

#include "outbound/run_state.h"

// Runs the operation that the run kind selects: once per file argument for
// the send and request verbs, once for the others.
void dispatch(const run_state& run);
