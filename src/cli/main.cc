// Kavri: prepares and rearranges a Binkley-style outbound queue.
#include "cli/args.h"
#include "cli/dispatch.h"
#include "cli/usage.h"

int main(int argc, char** argv) {
  run_state run;
  switch (parse_command_line(argc, argv, &run)) {
    case PARSE_USAGE: show_usage();
    case PARSE_REFUSED: return 1;
    case PARSE_OK: break;
  }
  dispatch(run);
  return 0;
}
