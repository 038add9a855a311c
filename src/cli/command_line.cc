#include "cli/command_line.h"

#include <cstring>

#include "cli/configuration.h"

#include "host/host.h"
#include "outbound/names.h"
#include "text/ascii.h"
#include "text/format.h"

namespace {
// An argument that is no switch is a destination only when it is a whole
// address whose first number is not 0; anything else names a file, as
// "2024/report.zip" and "12/notes.txt" do.
bool is_bare_address(const std::string& arg) {
  bool first_is_zero;
  return shape_of_address(arg, &first_is_zero) == SHAPE_FULL &&
         !first_is_zero;
}

bool add_destination(command_line* line, const std::string& arg,
                     const std::string& text, char flavour) {
  if (static_cast<int>(line->destinations.size()) >= MAX_DESTINATIONS) {
    console_line("Too many destinations: '%s' would be number %d, and at "
                 "most %d fit in one run.",
                 arg.c_str(), MAX_DESTINATIONS + 1, MAX_DESTINATIONS);
    return false;
  }
  std::string message;
  destination d;
  const destination* previous =
      line->destinations.empty() ? nullptr : &line->destinations.back();
  switch (parse_destination(text, previous, flavour, &d, &message)) {
    case DEST_ACCEPTED:
      line->destinations.push_back(d);
      return true;
    case DEST_IGNORED:
      out_write(message);
      ++line->skipped_args;
      return true;
    case DEST_REFUSED:
      console_print("%s", message.c_str());
      return false;
  }
  return false;
}

bool read_switch(command_line* line, const std::string& arg) {
  char letter = arg.size() > 1 ? arg[1] : '\0';
  if (char flavour = flavour_of_switch(letter)) {
    // A switch alone was refused before any argument was read
    // (bare_flavour_switch).
    bool first_is_zero;
    if (shape_of_address(arg.substr(2), &first_is_zero) == SHAPE_NONE) {
      console_line("Not an address: '%s' (a destination switch takes "
                   "net/node, zone:net/node or a node number).",
                   arg.c_str());
      return false;
    }
    return add_destination(line, arg, arg.substr(2), flavour);
  }
  for (const verb_option& o : line->run_verb->options) {
    size_t length = std::strlen(o.word);
    bool takes_value = o.word[length - 1] == '=';
    if (takes_value ? arg.compare(0, length, o.word) != 0 : arg != o.word)
      continue;
    return o.set(&line->options, takes_value ? arg.substr(length) : "");
  }
  if (arg == "--dry-run") {
    line->options.effect = EFFECT_DRY;
    return true;
  }
  if (arg == "--wait") {
    line->options.wait_seconds = DEFAULT_WAIT_SECONDS;
    return true;
  }
  if (arg.compare(0, 7, "--wait=") == 0) {
    if (!parse_duration(arg.substr(7), &line->options.wait_seconds)) {
      console_line("Not a time to wait: '%s' (seconds, or a number and s, m "
                   "or h, at most a day: --wait=30s, --wait=5m).",
                   arg.c_str());
      return false;
    }
    return true;
  }
  if (arg.compare(0, 11, "--nodelist=") == 0) {
    line->nodelist_path = arg.substr(11);
    line->nodelist_given = true;
    return true;
  }
  if (arg.compare(0, 9, "--config=") == 0) {
    line->config_path = arg.substr(9);
    if (line->config_path.empty()) {
      console_line("The file after --config= is empty.");
      return false;
    }
    return true;
  }
  if (letter == 'P' || letter == 'p') {
    line->outbound_given = true;
    // Trailing separators name the same directory: without them, a zone's
    // sibling directory is formed beside the outbound, not inside it.
    line->outbound_path = arg.substr(2);
    std::string& path = line->outbound_path;
    while (!path.empty() && (path.back() == '\\' || path.back() == '/'))
      path.pop_back();
    if (path.empty()) {
      // An empty path would put the outbound at the root of the drive.
      console_line("The outbound path after %c%c is empty; write it "
                   "without a blank, as -P%s.",
                   arg[0], letter, example_outbound().c_str());
      return false;
    }
    return true;
  }
  // Skipped, the run would do what was not asked (an option that was
  // meant to keep it from writing): nothing is done.
  console_print("I don't understand '%s': nothing was done.\r\n", arg.c_str());
  return false;
}

bool read_password(command_line* line, const std::string& arg) {
  // The password itself is never echoed: it is a secret.
  if (arg.size() > MAX_PASSWORD) {
    console_line("The password is too long: at most %zu characters may "
                 "follow the \"!\".",
                 MAX_PASSWORD - 1);
    return false;
  }
  if (has_control_char(arg)) {
    console_line("The password holds a control character.");
    return false;
  }
  // A request line is the file name and its password, separated by a
  // blank: an empty one, or one holding a blank, would be read otherwise.
  if (arg.size() == 1) {
    console_line("The password after \"!\" is empty.");
    return false;
  }
  if (arg.find_first_of(" \t") != std::string::npos) {
    console_line("The password holds a blank, which would end it in the "
                 "request line.");
    return false;
  }
  line->options.password = arg;
  return true;
}

bool read_file_arg(command_line* line, const std::string& arg, int position,
                   bool* warned) {
  if (arg.empty() || has_control_char(arg)) {
    // Such a text would put a line of its own making into a flow or
    // request file, or a line that names nothing.
    console_line("Argument %d is empty or holds a control character; no "
                 "file can be named so.",
                 position);
    return false;
  }
  if (line->run_verb->files == FILES_NONE) {
    console_line("'%s' is not a destination, and %s takes no file "
                 "arguments: it is left out.",
                 arg.c_str(), line->run_verb->word);
    ++line->skipped_args;
  } else if (line->file_args.size() < MAX_FILE_ARGS) {
    line->file_args.push_back(upper_copy(arg));
    line->given_args.push_back(arg);
  } else if (!*warned) {
    console_line("Too many file arguments: '%s' and any after it are left "
                 "out; at most %zu take part.",
                 arg.c_str(), MAX_FILE_ARGS);
    *warned = true;
    ++line->skipped_args;
  } else {
    ++line->skipped_args;
  }
  return true;
}

// A flavour switch with nothing after it ("-H 5020/1", a blank between):
// the address after the blank would go in the verb's own flavour, mail
// that calls out where hold was asked, so the whole run is refused before
// anything is read, naming the fix. True when one is.
bool bare_flavour_switch(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg.size() != 2 || !flavour_of_switch(arg[1]) ||
        !(arg[0] == '-' || (arg[0] == '/' && slash_starts_switch())))
      continue;
    // The fix names the address that the blank cut off: the first bare
    // one after the switch.
    std::string fix = arg + "NET/NODE";
    for (size_t j = i + 1; j < args.size(); ++j)
      if (is_bare_address(args[j])) {
        fix = arg + args[j];
        break;
      }
    console_line("'%s' stands alone: a flavour switch takes its address "
                 "without a blank (%s); nothing was done.",
                 arg.c_str(), fix.c_str());
    return true;
  }
  return false;
}

bool read_argument(command_line* line, const std::string& arg, int position,
                   bool* warned_file_args) {
  if (!arg.empty() && arg[0] == '!')
    return read_password(line, arg);
  if (!arg.empty() && (arg[0] == '-' || (arg[0] == '/' && slash_starts_switch())))
    return read_switch(line, arg);
  if (is_bare_address(arg))
    return add_destination(line, arg, arg, line->run_verb->flavour);
  return read_file_arg(line, arg, position, warned_file_args);
}

// kill and trunc change the file once the mailer has sent it: to a second
// destination it would send nothing, or an empty file.
bool destinations_fit_verb(const command_line& line) {
  if (line.run_verb->sent == AFTER_SEND_KEEP ||
      line.destinations.size() <= 1)
    return true;
  bool kill = line.run_verb->sent == AFTER_SEND_DELETE;
  console_line("%s takes one destination at a time: the mailer %s the file "
               "once it has sent it, so a second destination would get "
               "%s.",
               line.run_verb->word, kill ? "deletes" : "truncates",
               kill ? "nothing" : "an empty file");
  return false;
}
bool read_zone(command_line* line) {
  std::string message;
  if (!read_default_zone(&line->zone, &message)) {
    console_print("%s", message.c_str());
    return false;
  }
  return true;
}

// A zone address needs the zone of the outbound directory, to tell whether
// its files go there or into the zone's own directory.
bool zones_known(command_line* line) {
  for (const destination& d : line->destinations) {
    if (d.zone && !line->zone.set) {
      console_line("The address '%s' names a zone, but KAVRI_ZONE, the zone "
                   "of the outbound directory, is not set.",
                   address_text(d).c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

bool until_time(const std::string& when, int64_t now, int64_t* until) {
  auto digits = [](const std::string& s) {
    return !s.empty() && s.size() <= 9 &&
           s.find_first_not_of("0123456789") == std::string::npos;
  };
  if (when.size() >= 3 && when[0] == '+') {
    std::string count = when.substr(1, when.size() - 2);
    char unit = when.back();
    int64_t seconds = unit == 'm' ? 60 : unit == 'h' ? 3600 : unit == 'd' ? 86400 : 0;
    if (!seconds || !digits(count))
      return false;
    *until = now + std::stoll(count) * seconds;
    return true;
  }
  // YYYY-MM-DDTHH:MM
  if (when.size() != 16 || when[4] != '-' || when[7] != '-' ||
      when[10] != 'T' || when[13] != ':')
    return false;
  for (size_t i : {0, 5, 8, 11, 14})
    if (!digits(when.substr(i, i == 0 ? 4 : 2)))
      return false;
  broken_time t;
  t.year = std::stoi(when.substr(0, 4));
  t.month = std::stoi(when.substr(5, 2));
  t.day = std::stoi(when.substr(8, 2));
  t.hour = std::stoi(when.substr(11, 2));
  t.minute = std::stoi(when.substr(14, 2));
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 ||
      t.minute > 59)
    return false;
  if (!unix_time_of(t, until))
    return false;
  // A day that the month does not have comes back as another date.
  broken_time back = local_time_at(*until);
  return back.day == t.day && back.month == t.month;
}

// --config=FILE, --config FILE, --dry-run and -POUTBOUND: options of the
// whole run, not of a verb, which may stand before the verb too.
static bool run_wide_option(const char* arg) {
  return std::strncmp(arg, "--config=", 9) == 0 ||
         std::strncmp(arg, "--nodelist=", 11) == 0 ||
         std::strcmp(arg, "--config") == 0 ||
         std::strcmp(arg, "--dry-run") == 0 ||
         std::strcmp(arg, "--wait") == 0 ||
         std::strncmp(arg, "--wait=", 7) == 0 ||
         ((arg[0] == '-' || (arg[0] == '/' && slash_starts_switch())) &&
          (arg[1] == 'P' || arg[1] == 'p'));
}

// The arguments from `from` on, with "--config FILE" read as
// "--config=FILE", as most tools take it. False (said) for a --config
// with nothing after it.
static bool joined_options(int argc, const char* const* argv, int from,
                           std::vector<std::string>* args) {
  for (int i = from; i < argc; ++i) {
    if (std::strcmp(argv[i], "--config") != 0) {
      args->push_back(argv[i]);
      continue;
    }
    if (i + 1 >= argc) {
      console_line("The file after --config is missing.");
      return false;
    }
    args->push_back(std::string("--config=") + argv[++i]);
  }
  return true;
}

parse_result parse_command_line(int argc, const char* const* argv,
                                command_line* line) {
  *line = command_line();
  // The options that hold for the whole run (--config=, -P) may stand
  // before the verb too, as most tools take them; they are read after the
  // verb's own arguments, in their order.
  int first = 1;
  std::vector<std::string> leading;
  while (first < argc && run_wide_option(argv[first])) {
    if (std::strcmp(argv[first], "--config") == 0) {
      if (first + 1 >= argc) {
        console_line("The file after --config is missing.");
        return PARSE_REFUSED;
      }
      leading.push_back(std::string("--config=") + argv[first + 1]);
      first += 2;
      continue;
    }
    leading.push_back(argv[first++]);
  }
  if (first >= argc)
    return PARSE_USAGE;
  line->run_verb = find_verb(argv[first]);
  if (!line->run_verb) {
    const verb* near = nearest_verb(argv[first]);
    console_line("Unknown verb '%s': %s%skavri --help lists every verb.",
                 argv[first], near ? "did you mean " : "",
                 near ? (std::string(near->word) + "? ").c_str() : "");
    return PARSE_USAGE;
  }
  size_t arguments = static_cast<size_t>(argc - first - 1) + leading.size();
  if (arguments < 1 && !has_flag(*line->run_verb, VERB_READS_ONLY))
    return PARSE_USAGE;
  bool warned_file_args = false;
  int position = 1;
  std::vector<std::string> rest;
  if (!joined_options(argc, argv, first + 1, &rest) || bare_flavour_switch(rest))
    return PARSE_REFUSED;
  for (const std::string& arg : rest)
    if (!read_argument(line, arg, position++, &warned_file_args))
      return PARSE_REFUSED;
  for (const std::string& option : leading)
    if (!read_argument(line, option, position++, &warned_file_args))
      return PARSE_REFUSED;
  if (!read_zone(line) || !apply_configuration(line) ||
      !destinations_fit_verb(*line) || !zones_known(line) ||
      !apply_nodelist(line))
    return PARSE_REFUSED;
  return PARSE_OK;
}
