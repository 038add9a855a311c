// What a run's effect is, and what its dry form remembers (ops/effect.h).
#pragma once

#include <string>
#include <vector>

#include "outbound/node_dir.h"

enum effect_choice {
  EFFECT_REAL,
  EFFECT_DRY,
};

// A name as a dry run's steps have left it.
struct effect_name {
  node_file file;  // spelt as the step named it
  // The existing files whose bytes it would hold, one after another (a
  // join's target, then its source); none for a file the run would make
  // empty.
  std::vector<node_file> parts;
  bool there = false;  // false: a step removed it or renamed it away
};

struct effect_steps;  // the real effect's steps or the dry one's (effect.cc)

struct run_effect {
  const effect_steps* steps = nullptr;  // chosen once: choose_effect
  std::vector<effect_name> names;  // the dry effect's; the latest last
  // The directories the dry run would make, by their DOS paths.
  std::vector<std::string> made_directories;
  // The files that the dry run has said it would cut back to their last
  // whole line: a second look at one finds it whole.
  std::vector<std::string> cut;
};

