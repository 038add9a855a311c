// Joining a queued file onto another so that, killed at any instant, the
// outbound holds each line and message exactly once where a mailer looks,
// or in a place of Kavri's own that the next run on the node finishes from.
//
// A join of source S onto target T of one node, under the node's flag:
//   1. the joined file is built as the node's temporary file X
//      (.kavri-NNNNnnnn.tmp) and made durable;
//   2. the record R (.kavri-NNNNnnnn.job, empty) is made, and S is renamed
//      to its aside name A (.kavri- and its own name): from here on S's
//      lines are in A alone, which no mailer and no search sees; the
//      directory is made durable;
//   3. X is renamed over T (T now holds them), the directory made durable;
//   4. A is removed, then R.
// What a kill leaves, the next run that takes the node's flag reads
// (finish_killed_join): R with A and X means step 3 never happened, so A
// is put back as S; R with A and no X means it did, so A is removed; then
// X and R go. X alone is a join that never began.
//
// X is never removed by the interrupt clean-up once step 2 has begun: its
// presence is what tells the two cases apart.
//
// A join of another node's file onto the node's (move) writes A's name
// into R, made durable before S is set aside: A is named after its own
// node, and the next run on the target's node finds it through R.
#pragma once

#include <string>

#include "outbound/destination.h"

// Puts right what a killed run's join left for node `d` in `dir` (the
// node's flag is held), reporting each step that fails on the console:
// false then, and the files are left for the next run.
bool finish_killed_join(const std::string& dir, const destination& d);
