/*
 * Holds the table that defines what every verb does and how it is described, together with the
 * lookups over it. find_verb turns a word from the command line into a row; dispatch then follows
 * that row's function pointers and switches, and the help pages print its texts. own_options
 * splits a row's packed option strings into separate entries, and all_verbs lends out the whole
 * table for listing. The rows are constant and callers get pointers into them, so nothing is
 * copied or freed.
 */
#include "cli/verbs.h"

#include "outbound/names.h"
#include "text/ascii.h"

namespace {
// Several verbs share an operation and differ in params: hold, crash, norm, dir and release all
// run reflavour_outbound, with H, C, D, D and F; update is request_file with the last param true.
// A null check means dispatch tests no file arguments beforehand. An own option on a FILES_ALL row
// has a side effect: dispatch then accepts --missing or --duplicates in place of a file, as drop
// needs. A row's option help has to be set whenever its own option is, with one line per option.
const verb verbs[] = {
    // word, prefix, flavour, params, operation, check, file arguments,
    // after sending, makes directories, reads only, own option, searches,
    // arguments, help, own option's help, the verb's page
    {"poll", 0, 'D', {0, "", false}, poll_destinations, nullptr, FILES_NONE,
     AFTER_SEND_KEEP, true, false, nullptr, false, "DESTINATION...",
     "queue a call to each destination (an empty flow file)", nullptr,
     "Makes an empty flow file of the flavour of each destination, unless it has\n"
     "one: the mailer calls the node and sends what is queued for it.\n"
     "  kavri poll 2:5020/1 -c1/2"},
    {"get", 0, 'D', {0, "", false}, request_file, check_request, FILES_ALL,
     AFTER_SEND_KEEP, true, false, nullptr, false,
     "FILE... DESTINATION... ['!PASSWORD']",
     "request files from each destination, and call it", nullptr,
     "Appends a line per FILE to the request file of each destination and makes\n"
     "sure it is called. FILE is the name the far side offers, wildcards\n"
     "included; no blank in it. A !PASSWORD applies to every request of the\n"
     "run; it holds no blank or control character.\n"
     "  kavri get NODELIST.ZIP '!secret' 2:5020/1"},
    {"send", 0, 'D', {0, "", false}, send_files, check_attachment, FILES_ALL,
     AFTER_SEND_KEEP, true, false, nullptr, false, "FILE... DESTINATION...",
     "attach files for each destination", nullptr,
     "Searches each FILE (wildcards in its last component) and appends a flow\n"
     "line per match, its full DOS path, to each destination's flow file. A FILE\n"
     "that matches nothing is named and the run ends with status 1.\n"
     "  kavri send C:\\files\\*.zip -c2:5020/1"},
    {"stop", 0, '$', {0, "", false}, stop_destinations, nullptr, FILES_NONE,
     AFTER_SEND_KEEP, true, false, "--until=", true, "DESTINATION...",
     "stop calls to each destination (a stop marker and binkd's hold)",
     "hold binkd until then: +30m, +2h, +3d or 2026-12-24T06:00",
     "Makes a stop marker (.$$5) and binkd's hold file (.hld) for each\n"
     "destination: no mailer calls the node until resume undoes it, or, with\n"
     "--until, binkd calls again from that time (local time).\n"
     "  kavri stop 2:5020/1 --until=+2h"},
    {"hold", 0, 'H', {'H', "", false}, reflavour_outbound, nullptr, FILES_NONE,
     AFTER_SEND_KEEP, false, false, nullptr, true, "DESTINATION...",
     "turn the mail queued for each destination to hold", nullptr,
     "Renames every flow file and mail packet of each destination to the hold\n"
     "flavour (.hlo, .hut); where a file of that flavour is there already, a\n"
     "flow file is appended to it and a packet merged into it, exactly once.\n"
     "  kavri hold 1/2 1/3"},
    {"crash", 0, 'C', {'C', "", false}, reflavour_outbound, nullptr, FILES_NONE,
     AFTER_SEND_KEEP, false, false, nullptr, true, "DESTINATION...",
     "turn the mail queued for each destination to crash", nullptr,
     "Renames every flow file and mail packet of each destination to the crash\n"
     "flavour (.clo, .cut), appending and merging as hold does.\n"
     "  kavri crash 2:5020/1"},
    {"norm", 4, 'D', {'D', "", false}, reflavour_outbound, nullptr, FILES_NONE,
     AFTER_SEND_KEEP, false, false, nullptr, true, "DESTINATION...",
     "turn the mail queued for each destination to direct", nullptr,
     "Renames every flow file and mail packet of each destination to the direct\n"
     "flavour (.dlo, .dut), appending and merging as hold does. Any word that\n"
     "begins with norm names it.\n"
     "  kavri norm 2:5020/1"},
    {"dir", 3, 'D', {'D', "", false}, reflavour_outbound, nullptr, FILES_NONE,
     AFTER_SEND_KEEP, false, false, nullptr, true, "DESTINATION...",
     "the same as norm (any word beginning with dir)", nullptr,
     "The same as norm: turns the mail of each destination to direct.\n"
     "  kavri direct 2:5020/1"},
    {"trunc", 5, 'D', {0, flow_mark(FLOW_SEND_TRUNCATE), false}, send_files,
     check_attachment, FILES_ALL, AFTER_SEND_TRUNCATE, true, false, nullptr, false,
     "FILE... DESTINATION", "attach files, cut to nothing once sent",
     nullptr,
     "Attaches files as send does, marked so that the mailer cuts each to\n"
     "nothing once it has sent it: one destination only.\n"
     "  kavri trunc C:\\outbox\\report.txt 2:5020/1"},
    {"kill", 4, 'D', {0, flow_mark(FLOW_SEND_DELETE), false}, send_files,
     check_attachment, FILES_ALL, AFTER_SEND_DELETE, true, false, nullptr, false,
     "FILE... DESTINATION", "attach files, deleted once sent", nullptr,
     "Attaches files as send does, marked so that the mailer deletes each once\n"
     "it has sent it: one destination only.\n"
     "  kavri kill C:\\outbox\\*.pkt 2:5020/1"},
    {"update", 4, 'D', {0, "", true}, request_file, check_request, FILES_ALL,
     AFTER_SEND_KEEP, true, false, nullptr, false,
     "FILE... DESTINATION... ['!PASSWORD']",
     "request newer copies of your files (give their full paths)", nullptr,
     "Asks each destination for a newer copy of each FILE: the request line\n"
     "carries the file's name and its last-write time. A FILE that matches\n"
     "nothing asks for nothing; it is named and the run ends with status 1.\n"
     "  kavri update C:\\files\\NODELIST.ZIP 2:5020/1"},
    {"list", 0, 'D', {0, "", false}, list_queue, nullptr, FILES_NONE,
     AFTER_SEND_KEEP, false, true, "--json", false, "[DESTINATION...]",
     "show what is queued, and what will go wrong (changes nothing)",
     "one JSON object per node per line, for scripts",
     "Shows, for each destination or every node with anything queued, its flow\n"
     "files and their lines, packets, requests, markers and busy flags, and\n"
     "what will go wrong. Changes nothing and takes no busy flag.\n"
     "  kavri list --json"},
    {"release", 0, 'D', {'F', "", false}, reflavour_outbound, nullptr, FILES_NONE,
     AFTER_SEND_KEEP, false, false, nullptr, true, "DESTINATION...",
     "turn the mail queued for each destination to normal (FLO, OUT)",
     nullptr,
     "Renames every flow file and mail packet of each destination to the normal\n"
     "flavour (.flo, .out), appending and merging as hold does.\n"
     "  kavri release 2:5020/1"},
    {"resume", 0, 'D', {0, "", false}, resume_destinations, nullptr, FILES_NONE,
     AFTER_SEND_KEEP, false, false, nullptr, true, "DESTINATION...",
     "undo a stop: its markers, binkd's hold and its count of failed calls",
     nullptr,
     "Removes the stop and call markers (.$$?), binkd's hold (.hld) and its\n"
     "count of failed calls (.try) of each destination; queued mail stays.\n"
     "  kavri resume 2:5020/1"},
    {"drop", 0, 'D', {0, "", false}, drop_queued, nullptr, FILES_ALL,
     AFTER_SEND_KEEP, false, false, "--missing --duplicates", true,
     "[FILE...] DESTINATION...",
     "take queued files and requests back from each destination",
     "take every line whose file is gone\n"
     "take all but the first of the lines that name one file",
     "Takes from the flow files of each destination every line whose file is\n"
     "FILE (as send finds it, or as the line names it, wildcards included),\n"
     "and from its request file every request for FILE. A file rewritten is\n"
     "built beside the old one and put in its place whole; one left with no\n"
     "line is removed. Lines the mailer marked sent (~) stay.\n"
     "  kavri drop C:\\files\\old.zip 2:5020/1;  kavri drop --missing 1/2"},
    {"move", 0, 'D', {0, "", false}, move_queue, nullptr, FILES_NONE,
     AFTER_SEND_KEEP, false, false, nullptr, true, "FROM TO",
     "move what is queued for node FROM to node TO", nullptr,
     "Renames each flow file, the request file and each mail packet of FROM\n"
     "to TO's file of the same kind and flavour, or joins it onto TO's, exactly\n"
     "once, under both nodes' flags. A packet addressed to another node than\n"
     "TO stays and is named: a tosser at TO would refuse it. FROM's polls,\n"
     "stops and holds stay. Both nodes' files must be in one directory.\n"
     "  kavri move 2:5020/1 2:5020/9"},
};
}  // namespace

// Letter case does not matter. The result points into the static table and stays valid for the
// whole run; null means that the word names no verb, which main uses to step over other arguments
// when it looks for the verb beside --help.
const verb* find_verb(const std::string& word) {
  // The first matching row wins, so order counts once prefixes overlap: a separate "direct" row
  // placed after "dir" would not be reached, because "dir" already accepts any word that begins
  // with those three letters.
  for (const verb& v : verbs) {
    std::string name = v.word;
    // Prefix 0 asks for the whole word, so "polls" is not poll. Otherwise that many leading
    // letters decide and the rest is ignored: with norm's 4, "NORMAL" is compared as "NORM" and
    // matches, while "nor" is too short. A prefix longer than the row's own word would make the
    // row impossible to match.
    if (v.prefix == 0 ? ascii_iequal(word, name)
                      : word.size() >= v.prefix &&
                            ascii_iequal(word.substr(0, v.prefix),
                                         name.substr(0, v.prefix)))
      return &v;
  }
  return nullptr;
}

// Pairs two packed strings by position: option words parted by single blanks, and their help texts
// parted by "\n". For drop, "--missing" gets the first help line and "--duplicates" the second.
// The help may therefore hold blanks, but a line break in it starts the next option's text.
std::vector<own_option_text> own_options(const verb& v) {
  std::vector<own_option_text> options;
  // Has to come before the strings are built: rows without an option hold null here and in
  // option_help, and a std::string can't be made from null.
  if (!v.own_option)
    return options;
  std::string words = v.own_option, helps = v.option_help;
  // Two cursors move in step, one through the words and one through the helps. The words alone end
  // the loop, so surplus help lines are ignored.
  size_t at = 0, help_at = 0;
  while (at < words.size()) {
    // In "--missing --duplicates" the first blank is at 9, giving characters 0 to 8. The second
    // search starts at 10 and finds none, so the end becomes the length, 22.
    size_t end = words.find(' ', at);
    if (end == std::string::npos)
      end = words.size();
    // The last help has no "\n" after it and runs to the end of the string. If a word had no help
    // line left, help_at would lie past the end and substr would throw, hence the need for equal
    // counts.
    size_t help_end = helps.find('\n', help_at);
    if (help_end == std::string::npos)
      help_end = helps.size();
    own_option_text o;
    o.word = words.substr(at, end - at);
    // A word that ends in "=" takes a value, shown as TIME: "--until=" is displayed as
    // "--until=TIME", while `word` keeps the bare form. The placeholder is the same for any such
    // option, so one that takes something other than a time would need its own. back() needs a
    // word that is not empty, which is why two blanks in a row may not stand in the table.
    o.shown = o.word + (o.word.back() == '=' ? "TIME" : "");
    o.help = helps.substr(help_at, help_end - help_at);
    options.push_back(o);
    // The 1 skips the separator. After the last word it puts the cursor one past the length, at 23
    // for drop, which ends the loop.
    at = end + 1;
    help_at = help_end + 1;
  }
  return options;
}

// The count comes from the array itself, so a new row is listed without a number to update. The
// list refers to the table in its own order, which is the order of the verbs in the full help.
verb_list all_verbs() { return {verbs, sizeof verbs / sizeof verbs[0]}; }
