/*
 * Turns the argument texts into a run_state: argv[1] picks the run kind, and each later argument
 * is sorted, left to right, into password, switch, address or file argument. The run kind has to
 * be set before the first address is read, because an address without a switch takes its flavour
 * from it. The readers return true to go on, even after skipping an argument with a message, and
 * false to refuse the whole line. On a refusal the run_state keeps what the earlier arguments put
 * there.
 */
#include "cli/args.h"

#include "platform/host.h"
#include "platform/wildcard.h"

namespace {
struct verb_entry {
  const char* word;
  size_t prefix;  // characters compared; 0 for the whole word
  uint16_t kind;
};

// Tested in this order; the first match wins.
const verb_entry verbs[] = {
    {"poll", 0, RUN_POLL},     {"get", 0, RUN_GET},
    {"send", 0, RUN_SEND},     {"stop", 0, RUN_STOP},
    {"hold", 0, RUN_HOLD},     {"crash", 0, RUN_CRASH},
    {"norm", 4, RUN_DIRECT},   {"dir", 3, RUN_DIRECT},
    {"trunc", 5, RUN_TRUNC},   {"kill", 4, RUN_KILL},
    {"update", 4, RUN_UPDATE},
};

// The flavour of each destination switch letter; 0 for other letters.
char switch_flavour(char letter) {
  switch (letter) {
    case '$': case 'S': case 's': return '$';
    case 'C': case 'c': return 'C';
    case 'D': case 'd': case 'N': case 'n': case 'O': case 'o': return 'D';
    case 'H': case 'h': return 'H';
    case 'Q': case 'q': return 'Q';
    default: return 0;
  }
}

// The flavour that the verb gives an address without a switch.
char verb_flavour(uint16_t kind) {
  switch (kind) {
    case RUN_HOLD: return 'H';
    case RUN_CRASH: return 'C';
    case RUN_STOP: return '$';
    default: return 'D';
  }
}

std::string upper_copy(const std::string& text) {
  std::string result = text;
  for (char& c : result)
    c = ascii_upper(c);
  return result;
}

// An argument that is no switch is an address when it holds a slash and
// its leading number is not zero in 16 bits.
bool is_bare_address(const std::string& arg) {
  if (arg.find('/') == std::string::npos)
    return false;
  bool digits;
  const char* end;
  return read_number16(arg.c_str(), false, &digits, &end) != 0;
}

bool add_destination(run_state* run, const std::string& arg,
                     const std::string& text, char flavour) {
  // Tested before parsing, so parse_destination is not handed an index of MAX_DESTINATIONS or
  // more. The count grows by its result: a text that counts as 0 leaves the same index to the next
  // address.
  if (run->destination_count >= MAX_DESTINATIONS) {
    console_print("Too many destinations: '%s' would be number %d, and at "
                  "most %d fit in one run.\r\n",
                  arg.c_str(), MAX_DESTINATIONS + 1, MAX_DESTINATIONS);
    return false;
  }
  run->destination_count += parse_destination(
      text, run->destination_count, flavour, &run->destination_table);
  return true;
}

bool read_switch(run_state* run, const std::string& arg) {
  // A lone "-" gives '\0', which matches no switch and ends at the message below. Any other letter
  // means at least two characters, so substr(2) stays in range.
  char letter = arg.size() > 1 ? arg[1] : '\0';
  if (char flavour = switch_flavour(letter)) {
    if (arg.size() == 2) {
      out_print("\n No address listed, skipping\n");
      return true;
    }
    return add_destination(run, arg, arg.substr(2), flavour);
  }
  if (letter == 'P' || letter == 'p') {
    run->outbound_path = arg.substr(2);
    // One trailing backslash is dropped: "-PC:\Out\" gives "C:\Out". A later -P replaces an
    // earlier one.
    if (!run->outbound_path.empty() && run->outbound_path.back() == '\\')
      run->outbound_path.pop_back();
    return true;
  }
  console_print("I don't understand '%s' skipping it.\r\n", arg.c_str());
  return true;
}

bool read_argument(run_state* run, const std::string& arg,
                   bool* warned_file_args) {
  if (arg[0] == '!') {
    // The size includes the "!", which is stored with the password; hence the message allows one
    // character less than MAX_PASSWORD.
    if (arg.size() > MAX_PASSWORD) {
      // The password itself is not echoed: it is a secret.
      console_print("The password is too long: at most %zu characters may "
                    "follow the \"!\".\r\n",
                    MAX_PASSWORD - 1);
      return false;
    }
    run->request_password = arg;
    return true;
  }
  // Tested before the address check, so a leading slash makes a switch, not an address.
  if (arg[0] == '-' || arg[0] == '/')
    return read_switch(run, arg);
  if (is_bare_address(arg))
    return add_destination(run, arg, arg, verb_flavour(run->run_kind));
  if (run->file_args.size() < MAX_FILE_ARGS) {
    run->file_args.push_back(upper_copy(arg));
  } else if (!*warned_file_args) {
    console_print("Too many file arguments: '%s' and any after it are left "
                  "out; at most %zu take part.\r\n",
                  arg.c_str(), MAX_FILE_ARGS);
    *warned_file_args = true;
  }
  return true;
}
}  // namespace

uint16_t verb_kind(const std::string& word) {
  for (const verb_entry& verb : verbs) {
    // A prefix entry ignores what follows the prefix: "updates" matches through "upda", while
    // "upd" is too short and gives 0.
    if (verb.prefix == 0) {
      if (ascii_iequal(word, verb.word))
        return verb.kind;
    } else if (word.size() >= verb.prefix &&
               ascii_iequal(word.substr(0, verb.prefix),
                            std::string(verb.word, verb.prefix))) {
      return verb.kind;
    }
  }
  return 0;
}

parse_result parse_command_line(int argc, const char* const* argv,
                                run_state* run) {
  *run = run_state();
  if (argc < 3)
    return PARSE_USAGE;
  run->run_kind = verb_kind(argv[1]);
  if (run->run_kind == 0)
    return PARSE_USAGE;
  // Set before the loop so that a -P switch can replace it.
  run->outbound_path = "C:\\Outbound";
  bool warned_file_args = false;
  for (int i = 2; i < argc; ++i) {
    if (!read_argument(run, argv[i], &warned_file_args))
      return PARSE_REFUSED;
  }
  return PARSE_OK;
}
