// What a run's effect is, and what its dry form remembers (ops/effect.h).
#pragma once

#include <string>
#include <vector>

enum effect_choice {
  EFFECT_REAL,
  EFFECT_DRY,
};

// A name as a dry run's steps have left it.
struct effect_name {
  std::string path;   // a DOS path, spelt as the step named it
  std::string bytes;  // the existing file whose bytes it would hold; ""
                      // for a file the run would make empty
  bool there = false;       // false: a step removed it or renamed it away
  bool directory = false;   // a directory the run would make
};

struct run_effect {
  effect_choice choice = EFFECT_REAL;
  std::vector<effect_name> names;  // the dry effect's; the latest last
};

