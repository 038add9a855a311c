// Kavri: prepares and rearranges a Binkley-style outbound queue.
//
// The one place where the process ends: every operation returns what
// became of it, and this turns that into the usage screen and the exit
// status.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/complete.h"
#include "cli/dispatch.h"
#include "cli/usage.h"
#include "cli/verbs.h"
#include "host/change_log.h"
#include "host/host.h"

#ifndef KAVRI_VERSION
#define KAVRI_VERSION "unknown"
#endif

static int real_main(int argc, const char* const* argv) {
  if (argc == 2 && strcmp(argv[1], "--version") == 0) {
    out_print("kavri %s\n", KAVRI_VERSION);
    return 0;
  }
  // The shell's completion asks: kavri --complete CWORD WORD...
  if (argc >= 3 && strcmp(argv[1], "--complete") == 0) {
    std::vector<std::string> words(argv + 3, argv + argc);
    char* end = nullptr;
    unsigned long cword = strtoul(argv[2], &end, 10);
    return answer_completion(words, end && !*end ? cword : words.size());
  }
  // --help anywhere: the page of the verb the command line names, else
  // the whole help; nothing is done.
  for (int i = 1; i < argc; ++i) {
    if (strcmp(argv[i], "--help") != 0)
      continue;
    for (int j = 1; j < argc; ++j)
      if (const verb* v = find_verb(argv[j])) {
        show_verb_help(*v);
        return 0;
      }
    show_help();
    return 0;
  }
  command_line line;
  parse_result parsed = parse_command_line(argc, argv, &line);
  if (parsed == PARSE_USAGE) {
    show_usage();
    return 1;
  }
  // A monitor's check that cannot read what it checks is UNKNOWN (3),
  // said on its first line.
  bool check = line.run_verb && line.options.check;
  if (parsed == PARSE_REFUSED) {
    if (check)
      out_print("KAVRI UNKNOWN - %s\n", line.refusal.empty()
                                            ? "the command line was refused"
                                            : line.refusal.c_str());
    return check ? 3 : 1;
  }
  run_outcome outcome = dispatch(line);
  if (outcome.status == OP_USAGE) {
    show_usage();
    return 1;
  }
  if (outcome.exit_status >= 0)
    return outcome.exit_status;
  if (outcome.status == OP_STOP || outcome.failed || line.skipped_args > 0)
    return 1;
  return 0;
}

int main(int argc, char** argv) {
  std::vector<std::string> args = program_arguments(argc, argv);
  set_logged_command(args);
  std::vector<const char*> texts;
  for (const std::string& a : args)
    texts.push_back(a.c_str());
  texts.push_back(nullptr);
  int status = real_main(static_cast<int>(args.size()), texts.data());
  out_flush();
  return status;
}
