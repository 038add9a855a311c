/*
 * Holds the table that describes each verb and the functions that look a verb up in it. The table
 * is built at the first call of verbs() and not changed afterwards, so the pointers given out by
 * find_verb, nearest_verb and all_verbs stay good for the rest of the run. Small row makers fill
 * in what related verbs share, and make_verbs then sets what is particular to each. The option
 * setters at the top are reached through the table: each one reads the text of its option, stores
 * the value in the run's options, or says what is wrong and returns false.
 */
#include "cli/verbs.h"

#include <algorithm>

#include "cli/command_line.h"
#include "host/host.h"
#include "outbound/names.h"
#include "text/ascii.h"

namespace {
// The setter of an option that takes no value: it turns its flag on.
template <bool run_options::*flag>
bool set_flag(run_options* o, const std::string&) {
  // The flag is a template argument, so that each option gets a plain function of its own, which
  // fits the `set` pointer of verb_option. The text is ignored, as such an option has no value.
  o->*flag = true;
  return true;
}

// Checks in three steps: can the time be read, is it still to come, and is it early enough for
// binkd. hold_until may already be written when a later step refuses it, so the options must not
// be used after false.
bool set_until(run_options* o, const std::string& when) {
  // The clock is read once, so that a relative time such as +2h and the test for a past time count
  // from the same second.
  int64_t now = unix_now();
  if (!until_time(when, now, &o->hold_until)) {
    console_line("'%s' is no time: --until= takes +30m, +2h, +3d or a "
                 "local date and time such as 2026-12-24T06:00.",
                 when.c_str());
    return false;
  }
  // A time equal to now is refused as well, as such a hold would be over at once.
  if (o->hold_until <= now) {
    console_line("The time after --until= is past: '%s'.", when.c_str());
    return false;
  }
  // HOLD_UNTIL_RESUMED itself is refused too, so a time given by the user stays below that value
  // and cannot be mistaken for it.
  if (o->hold_until >= HOLD_UNTIL_RESUMED) {
    console_line("The time after --until= is after 2038-01-19, the last "
                 "that binkd reads alike on every build: '%s'.",
                 when.c_str());
    return false;
  }
  return true;
}

// The setter of a monitor's age threshold: seconds, or a number and s,
// m, h, d or w (--warn-age=2h, --crit-age=3d).
template <int64_t run_options::*field>
bool set_age(run_options* o, const std::string& text) {
  // For a text of digits alone the search gives npos; min turns that into the length, so the unit
  // comes out empty and the number counts as seconds.
  size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
  std::string unit = text.substr(digits);
  // The units are compared exactly, so 2H is refused here, although read_duration in the
  // configuration reader takes both cases.
  static const struct { const char* unit; int64_t seconds; } units[] = {
      {"", 1}, {"s", 1}, {"m", 60}, {"h", 3600}, {"d", 86400}, {"w", 604800}};
  // At most nine digits: any age a queue has, and no overflow.
  if (digits > 0 && digits <= 9)
    for (const auto& u : units)
      if (unit == u.unit) {
        // One to nine digits cannot make stoll throw, and the largest product, 999999999 weeks, is
        // about 6 * 10^14 seconds, well inside 64 bits. "2h" gives 2 * 3600 = 7200. Zero is
        // accepted.
        o->*field = std::stoll(text.substr(0, digits)) * u.seconds;
        return true;
      }
  // Reached with no leading digit, with more than nine, or with an unknown unit; the field then
  // keeps the value it had.
  console_line("'%s' is no age: a threshold of age takes seconds, or a "
               "number and s, m, h, d or w (--warn-age=2h, --crit-age=3d).",
               text.c_str());
  return false;
}

// The setter of a monitor's threshold of failed calls: 1 to 65535.
template <int64_t run_options::*field>
bool set_tries(run_options* o, const std::string& text) {
  // Length and digits are checked before the conversion, so stoll gets no text that it would throw
  // on. The length counts leading zeros: "00003" is read as 3, "000003" is refused.
  if (!text.empty() && text.size() <= 5 &&
      text.find_first_not_of("0123456789") == std::string::npos) {
    int64_t n = std::stoll(text);
    // Five digits reach up to 99999, so the upper bound still has to be tested; 0 is refused here
    // too.
    if (n >= 1 && n <= 65535) {
      o->*field = n;
      return true;
    }
  }
  console_line("'%s' is no count of failed calls: a threshold of tries is a "
               "number from 1 to 65535 (--warn-tries=3).",
               text.c_str());
  return false;
}

// A new row of the table, every field at its default.
verb& row(std::vector<verb>* table, const char* word) {
  // The reference returned holds until the next row is added, since a growing vector may move its
  // rows. `word` is kept as a pointer, so the text must outlive the table, as a literal does.
  table->emplace_back();
  table->back().word = word;
  return table->back();
}

// hold, crash, norm, dir and release: one operation, one new flavour each.
verb& reflavour_row(std::vector<verb>* table, const char* word,
                    char new_flavour) {
  verb& v = row(table, word);
  // `flavour` belongs to an address typed without a switch, new_flavour to the mail. For hold both
  // are 'H'; for release the mail turns to 'F' while the address keeps the usual 'D'.
  v.flavour = new_flavour == 'F' ? 'D' : new_flavour;
  v.params.new_flavour = new_flavour;
  v.run = reflavour_outbound;
  // Works on mail that is already in the outbound, so the row neither asks for directories to be
  // made nor counts as queuing new mail.
  v.flags = VERB_SEARCHES | VERB_EACH_NODE_ONCE;
  v.arguments = "DESTINATION...";
  return v;
}

// send, trunc and kill: one operation, one mark for the mailer each.
verb& attach_row(std::vector<verb>* table, const char* word,
                 const char* line_prefix, after_send sent) {
  verb& v = row(table, word);
  // The mark written before the file's name and `sent` tell the same thing in two forms; a caller
  // must pass a pair that agrees.
  v.params.line_prefix = line_prefix;
  v.run = send_files;
  v.check = check_attachment;
  v.files = FILES_ALL;
  v.sent = sent;
  v.flags = VERB_MAKES_DIRECTORIES | VERB_QUEUES_MAIL;
  // The singular DESTINATION is the rule for trunc and kill: once the mailer has cut or deleted
  // the file for one node, there is nothing left to send to a second.
  v.arguments = sent == AFTER_SEND_KEEP ? "FILE... DESTINATION..."
                                        : "FILE... DESTINATION";
  return v;
}

// get and update: one operation, the update's request carrying a time.
verb& request_row(std::vector<verb>* table, const char* word, bool update) {
  verb& v = row(table, word);
  // The one field in which get and update differ for the operation; both go through the same check
  // and the same function.
  v.params.update = update;
  v.run = request_file;
  v.check = check_request;
  v.files = FILES_ALL;
  v.flags = VERB_MAKES_DIRECTORIES | VERB_QUEUES_MAIL;
  // The single quotes are part of the advice: in some interactive shells a bare ! calls up the
  // command history.
  v.arguments = "FILE... DESTINATION... ['!PASSWORD']";
  return v;
}

// The order of the rows is the order in --help and the order in which find_verb tries them. A new
// verb that begins with the prefix of another row, such as "dir", must stand before that row or it
// is never found. Each row has its own block, so that no reference `v` is used after a later row
// has been added.
std::vector<verb> make_verbs() {
  std::vector<verb> t;
  {
    // What is not set here keeps its default: no file arguments, and direct for an address without
    // a flavour switch.
    verb& v = row(&t, "poll");
    v.run = poll_destinations;
    v.flags = VERB_MAKES_DIRECTORIES | VERB_QUEUES_MAIL;
    v.arguments = "DESTINATION...";
    v.help = "queue a call to each destination (an empty flow file)";
    v.page =
        "Makes an empty flow file of the flavour of each destination, unless it has\n"
        "one: the mailer calls the node and sends what is queued for it.\n"
        "  kavri poll 2:5020/1 -c1/2";
  }
  {
    verb& v = request_row(&t, "get", false);
    v.help = "request files from each destination, and call it";
    v.page =
        "Appends a line per FILE to the request file of each destination and makes\n"
        "sure it is called. FILE is the name the far side offers, wildcards\n"
        "included; no blank in it. A !PASSWORD applies to every request of the\n"
        "run; it holds no blank or control character.\n"
        "  kavri get NODELIST.ZIP '!secret' 2:5020/1";
  }
  {
    verb& v = attach_row(&t, "send", "", AFTER_SEND_KEEP);
    v.help = "attach files for each destination";
    v.page =
        "Searches each FILE (wildcards in its last component) and appends a flow\n"
        "line per match, its full DOS path, to each destination's flow file. A FILE\n"
        "that matches nothing is named and the run ends with status 1.\n"
        "  kavri send C:\\files\\*.zip -c2:5020/1";
  }
  {
    verb& v = row(&t, "stop");
    // Replaces the usual 'D' for an address typed without a switch.
    v.flavour = '$';
    v.run = stop_destinations;
    // The marker and the hold file are new files, so directories may have to be made; no mail is
    // queued, so the nodelist is not asked.
    v.flags = VERB_MAKES_DIRECTORIES | VERB_SEARCHES;
    // The "=" at the end of the word marks an option that takes a value; set_until gets the text
    // after it.
    v.options = {{"--until=", "--until=TIME",
                  "hold binkd until then: +30m, +2h, +3d or 2026-12-24T06:00",
                  set_until}};
    v.arguments = "DESTINATION...";
    v.help = "stop calls to each destination (a stop marker and binkd's hold)";
    v.page =
        "Makes a stop marker (.$$5) and binkd's hold file (.hld) for each\n"
        "destination: no mailer calls the node until resume undoes it, or, with\n"
        "--until, binkd calls again from that time (local time).\n"
        "  kavri stop 2:5020/1 --until=+2h";
  }
  {
    verb& v = reflavour_row(&t, "hold", 'H');
    v.help = "turn the mail queued for each destination to hold";
    v.page =
        "Renames every flow file and mail packet of each destination to the hold\n"
        "flavour (.hlo, .hut); where a file of that flavour is there already, a\n"
        "flow file is appended to it and a packet merged into it, exactly once.\n"
        "  kavri hold 1/2 1/3";
  }
  {
    verb& v = reflavour_row(&t, "crash", 'C');
    v.help = "turn the mail queued for each destination to crash";
    v.page =
        "Renames every flow file and mail packet of each destination to the crash\n"
        "flavour (.clo, .cut), appending and merging as hold does.\n"
        "  kavri crash 2:5020/1";
  }
  {
    verb& v = reflavour_row(&t, "norm", 'D');
    // "norm", "normal" and "NORMAL" all name this row; "nor" is too short.
    v.prefix = 4;
    v.help = "turn the mail queued for each destination to direct";
    v.page =
        "Renames every flow file and mail packet of each destination to the direct\n"
        "flavour (.dlo, .dut), appending and merging as hold does. Any word that\n"
        "begins with norm names it.\n"
        "  kavri norm 2:5020/1";
  }
  {
    verb& v = reflavour_row(&t, "dir", 'D');
    // Three letters are enough, so the "direct" of the page's example finds this row, whose own
    // word stays "dir".
    v.prefix = 3;
    v.help = "the same as norm (any word beginning with dir)";
    v.page =
        "The same as norm: turns the mail of each destination to direct.\n"
        "  kavri direct 2:5020/1";
  }
  {
    verb& v = attach_row(&t, "trunc", flow_mark(FLOW_SEND_TRUNCATE),
                         AFTER_SEND_TRUNCATE);
    // As long as the word itself, so that "truncate" works as well as "trunc".
    v.prefix = 5;
    v.help = "attach files, cut to nothing once sent";
    v.page =
        "Attaches files as send does, marked so that the mailer cuts each to\n"
        "nothing once it has sent it: one destination only.\n"
        "  kavri trunc C:\\outbox\\report.txt 2:5020/1";
  }
  {
    verb& v = attach_row(&t, "kill", flow_mark(FLOW_SEND_DELETE),
                         AFTER_SEND_DELETE);
    v.prefix = 4;
    v.help = "attach files, deleted once sent";
    v.page =
        "Attaches files as send does, marked so that the mailer deletes each once\n"
        "it has sent it: one destination only.\n"
        "  kavri kill C:\\outbox\\*.pkt 2:5020/1";
  }
  {
    verb& v = request_row(&t, "update", true);
    // Shorter than the word: "upda" and "updat" are enough, "upd" is not.
    v.prefix = 4;
    v.help = "request newer copies of your files (give their full paths)";
    v.page =
        "Asks each destination for a newer copy of each FILE: the request line\n"
        "carries the file's name and its last-write time. A FILE that matches\n"
        "nothing asks for nothing; it is named and the run ends with status 1.\n"
        "  kavri update C:\\files\\NODELIST.ZIP 2:5020/1";
  }
  {
    verb& v = row(&t, "list");
    v.run = list_queue;
    // The single flag of this row: it lets list run with no destination and takes --wait out of
    // its usage line.
    v.flags = VERB_READS_ONLY;
    // Each setter is made for the one field it writes. Whether the options fit together, such as a
    // --warn-age without --check, is not looked at by the setters.
    v.options = {{"--json", "--json",
                  "one JSON object per node per line, for scripts",
                  set_flag<&run_options::json>},
                 {"--watch", "--watch",
                  "show it again at each change, until Ctrl-C",
                  set_flag<&run_options::watch>},
                 {"--check", "--check",
                  "a monitor's check: KAVRI OK, WARNING, CRITICAL or UNKNOWN",
                  set_flag<&run_options::check>},
                 {"--warn-age=", "--warn-age=AGE",
                  "with --check: WARNING once the oldest waited AGE (2h, 3d)",
                  set_age<&run_options::warn_age>},
                 {"--crit-age=", "--crit-age=AGE",
                  "with --check: CRITICAL once it has waited AGE",
                  set_age<&run_options::crit_age>},
                 {"--warn-tries=", "--warn-tries=N",
                  "with --check: WARNING after N failed calls in a row",
                  set_tries<&run_options::warn_tries>},
                 {"--crit-tries=", "--crit-tries=N",
                  "with --check: CRITICAL after N failed calls in a row",
                  set_tries<&run_options::crit_tries>}};
    v.arguments = "[DESTINATION...]";
    v.help = "show what is queued, and what will go wrong (changes nothing)";
    v.page =
        "Shows, for each destination or every node with anything queued, its flow\n"
        "files and their lines, packets, requests, markers and busy flags, how\n"
        "long its oldest item has waited, and what will go wrong; then the\n"
        "totals. Changes nothing and takes no busy flag. --check is a monitor's\n"
        "check, as Nagios and Icinga read one: a first line \"KAVRI OK - ...\"\n"
        "(WARNING, CRITICAL, UNKNOWN) with the counts, then each problem with\n"
        "its node; status 0 OK, 1 WARNING (a problem, or a --warn- threshold\n"
        "passed; a node binkd holds after failed calls), 2 CRITICAL (a --crit-\n"
        "threshold passed), 3 UNKNOWN (the configuration or the outbound cannot\n"
        "be read). --watch draws it again whenever the outbound, a zone or point\n"
        "directory or a filebox changes, at most ten times a second, until\n"
        "Ctrl-C; with --json, one totals record at each change.\n"
        "  kavri list --json;  kavri list --check --warn-age=1d --crit-age=3d";
  }
  {
    verb& v = reflavour_row(&t, "release", 'F');
    v.help = "turn the mail queued for each destination to normal (FLO, OUT)";
    v.page =
        "Renames every flow file and mail packet of each destination to the normal\n"
        "flavour (.flo, .out), appending and merging as hold does.\n"
        "  kavri release 2:5020/1";
  }
  {
    verb& v = row(&t, "resume");
    v.run = resume_destinations;
    // Resuming removes files and creates none, hence no flag for making directories, unlike stop.
    v.flags = VERB_SEARCHES | VERB_EACH_NODE_ONCE;
    v.arguments = "DESTINATION...";
    v.help = "undo a stop: its markers, binkd's hold and its count of failed calls";
    v.page =
        "Removes the stop and call markers (.$$?), binkd's hold (.hld) and its\n"
        "count of failed calls (.try) of each destination; queued mail stays.\n"
        "  kavri resume 2:5020/1";
  }
  {
    verb& v = row(&t, "drop");
    v.run = drop_queued;
    v.files = FILES_ALL;
    // FILES_ALL asks for at least one file; VERB_OPTIONS_FOR_FILES lets one of the options below
    // stand in for it, as in "kavri drop --missing 1/2".
    v.flags = VERB_SEARCHES | VERB_EACH_NODE_ONCE | VERB_OPTIONS_FOR_FILES;
    v.options = {{"--missing", "--missing", "take every line whose file is gone",
                  set_flag<&run_options::drop_missing>},
                 {"--duplicates", "--duplicates",
                  "take all but the first of the lines that name one file",
                  set_flag<&run_options::drop_duplicates>},
                 {"--poll", "--poll",
                  "take back each poll: every empty flow file, any flavour",
                  set_flag<&run_options::drop_polls>}};
    v.arguments = "[FILE...] DESTINATION...";
    v.help = "take queued files and requests back from each destination";
    v.page =
        "Takes from the flow files of each destination every line whose file is\n"
        "FILE (as send finds it, or as the line names it, wildcards included),\n"
        "and from its request file every request for FILE. A file rewritten is\n"
        "built beside the old one and put in its place whole; one left with no\n"
        "line is removed. Lines the mailer marked sent (~) stay. --poll takes\n"
        "back a poll: each empty flow file of the destination is removed.\n"
        "  kavri drop C:\\files\\old.zip 2:5020/1;  kavri drop --missing 1/2";
  }
  {
    verb& v = row(&t, "move");
    v.run = move_queue;
    // No directories are made for TO, which is why the page says that they must exist. Both
    // arguments are destinations, told apart by their order.
    v.flags = VERB_SEARCHES | VERB_TARGET_KNOWN;
    v.arguments = "FROM TO";
    v.help = "move what is queued for node FROM to node TO";
    v.page =
        "Renames each flow file, the request file and each mail packet of FROM\n"
        "to TO's file of the same kind and flavour, or joins it onto TO's, exactly\n"
        "once, under both nodes' flags. A packet addressed to another node than\n"
        "TO stays and is named: a tosser at TO would refuse it. FROM's polls,\n"
        "stops and holds stay. The two may be in different zone or point\n"
        "directories; TO's must exist.\n"
        "  kavri move 2:5020/1 2:5020/9";
  }
  return t;
}

const std::vector<verb>& verbs() {
  // A local static is built once, at the first call, even when several threads arrive together.
  static const std::vector<verb> table = make_verbs();
  return table;
}
}  // namespace

const verb* find_verb(const std::string& word) {
  // The first row that fits wins. A prefix of 0 compares the whole word; otherwise both words are
  // cut to the prefix: "direct" becomes "dir" and matches that row.
  for (const verb& v : verbs()) {
    std::string name = v.word;
    if (v.prefix == 0 ? ascii_iequal(word, name)
                      : word.size() >= v.prefix &&
                            ascii_iequal(word.substr(0, v.prefix),
                                         name.substr(0, v.prefix)))
      return &v;
  }
  return nullptr;
}

const verb* nearest_verb(const std::string& word) {
  // Saves the work of comparing a very long word. The answer would be null anyway: a word over 32
  // letters is more than two changes away from any verb in the table.
  if (word.size() > 32)
    return nullptr;
  const verb* nearest = nullptr;
  // One more than the two changes allowed, so that the comparison below can be a plain "less
  // than".
  size_t best = 3;
  for (const verb& v : verbs()) {
    size_t d = edit_distance(word, v.word);
    // On a tie the earlier row stays. The distance must also be less than the word's length, or
    // short words would get wild hints: "go" is two changes from "get" and gets none, while "ge"
    // is one change away and does.
    if (d < best && d < word.size()) {
      best = d;
      nearest = &v;
    }
  }
  return nearest;
}

// A view of the table, not a copy: a pointer and a count, good for as long as the table stands
// unchanged.
verb_list all_verbs() { return {verbs().data(), verbs().size()}; }
