/*
 * Prints three texts to standard output: the short usage screen, the full help, and the page of
 * one verb. The usage screen is a fixed list of texts that carry their own line ends. The other
 * two are put together at run time from the verb table, the flavour table and the host's default
 * paths, and go out line by line through help_line, which adds the host's line end. The lines of a
 * verb's page pass through in_host_form on the way, so the wording of the pages and the
 * replacements made there must agree.
 */
#include "cli/usage.h"

#include <algorithm>

#include "cli/verbs.h"
#include "host/host.h"
#include "outbound/names.h"
#include "text/ascii.h"
#include "text/format.h"

// Each element is one write and brings its own "\n". The commas matter: without one, two
// neighbouring literals join into a single element, as the last two do on purpose.
static const char* const usage_texts[] = {
    "\n\n\n\tUSAGE: \n\n",
    "Kavri [POLL][GET][SEND][STOP] [FILE(s)] -[S][C][H][D]Net/Node [!Password]\n",
    "           [-POutboundPath]\n\n",
    "The first arguement must be one of these.\n\n",
    "POLL ....... Generate a Null *.?LO file for each Net/Node listed\n",
    "GET ........ WaZoo Request File(s) from Net/Node (may need !Password) \n",
    "UPDATE ..... Ask for a file update. Give your file's FULL PATH!!\n",
    "SEND ....... Send File(s) to Net/Node\n",
    "TRUNC ...... Send File(s) to Net/Node, and then set it to 0 length\n",
    "KILL ....... Send File(s) to Net/Node, and then delete it (Binkley!!)\n",
    "STOP ....... Create a *.$$5 file to stop outbound calls.\n",
    "HOLD ....... Change any mail for the boards on the command line to hold.\n",
    "CRASH ...... Change any mail for the boards on the command line to crash.\n",
    "DIRECT ..... Change any mail for the boards on the command line to direct.\n",
    "You may Poll/Send/Get to/from multiple boards and files, but each Net/Node \n",
    "MUST begin with the -[c][h][d] where:\n\n",
    "\tC ........ Continuous Mail packet is created.\n",
    "\tH ........ Hold Mail packet is created.\n",
    "\tD ........ Direct Mail packet is created.\n",
    "\tS ........ Used only to stop calls to a board\n",
    "\tQ ........ Used with Binkley >2.10 to generate turn-around list\n",
    "\tP ........ Change the outbound path from the default C:OUTBOUND\n",
    "\t           to match whatever you use.\n\n",
    "You can operate on multiple boards, but you can carry on one TYPE of \n",
    "transaction each run.  If you need to use a password with a file-request\n",
    "then only the LAST password entered will have any effect. Be careful!\n",
    // The last text and the signature line go out in one write.
    ("Some of these commands may not work with your mailer!\n"
     "\t\t\t\t\t\tKavri, outbound queue tool\n"),
};

void show_usage() {
  for (const char* text : usage_texts)
    out_write(text);
}

namespace {
// The destinations, before their flavour switches.
const char* const help_destinations[] = {
    "",
    "A destination is net/node or zone:net/node, with .point and @domain if",
    "need be, bare or after a flavour switch:",
};

// The options of every verb, and the rest, after the flavour switches.
const char* const help_tail[] = {
    "",
    "Options of every verb (they may also stand before the verb):",
    "  -POUTBOUND       the outbound directory",
    "  --config=FILE    binkd's configuration, for the outbound, the zones and",
    "                   domains, and the paths binkd opens",
    "  --nodelist=FILE  the nodelist: its nodes' names in list, and a word for",
    "                   mail queued for a node it lacks or lists as Down",
    "  --dry-run        make every check and say what would be done, marked",
    "                   \"Would\"; write, rename and remove nothing",
    "  --wait[=TIME]    wait up to TIME (30s, 5m, 1h; 5m when not given) for a",
    "                   node that another program holds, and work it as soon",
    "                   as it is free, rather than skip it (not for list)",
    "",
    "The configuration: --config=FILE, else KAVRI_CONFIG (set and empty: none),",
    "else the default place below when it exists. The nodelist likewise.",
    "",
    "Environment:",
    "  KAVRI_CONFIG     binkd's configuration when --config is not given",
    "  KAVRI_DRIVE_X    the host directory that DOS drive X: stands for",
    "  KAVRI_NODELIST   the nodelist when --nodelist is not given (set and",
    "                   empty: none; else the newest NODELIST.NNN below)",
    "  KAVRI_LOG        where each change is logged: syslog (the default on",
    "                   POSIX: facility mail, ident kavri), a FILE in binkd's",
    "                   log format, or nothing when set and empty",
    "  KAVRI_ZONE       the zone of the outbound (1 to 65535)",
    "  SYSTEMD_UNIT_PATH  where binkd's service unit is read, in place of",
    "                   systemd's directories (\":\" at its end: then them)",
    "  TZ               the time zone of update requests, packet headers and",
    "                   stop --until",
    "",
    "Exit status: 0 when everything asked was done; 1 when less was done: a",
    "usage error, a refused command line, a failure, a busy node skipped, an",
    "argument left out, a file argument that matches nothing. list --check: 0",
    "OK, 1 WARNING, 2 CRITICAL, 3 UNKNOWN, as a monitoring plugin ends.",
    "128 + N when signal N ended it (130: Ctrl-C), its flags removed.",
    "",
    "  kavri VERB --help  that verb's page;  kavri --version  the version",
};

// The text must hold no line end of its own, since one is added here; an empty text gives a blank
// line.
void help_line(const std::string& text) {
  out_write_raw(text);
  out_write_raw(native_line_end());
}

// Fills with blanks on the right and never cuts: a text of `width` or more comes back whole, and
// its column then runs over. The test also keeps the unsigned subtraction from wrapping round to a
// huge count.
std::string padded(std::string text, size_t width) {
  if (text.size() < width)
    text.append(width - text.size(), ' ');
  return text;
}
}  // namespace

void show_help() {
  help_line("Usage: kavri VERB [FILE...] DESTINATION... [-POUTBOUND] "
            "[--config=FILE] [--dry-run] [--wait[=TIME]]");
  help_line("");
  help_line("Verbs:");
  // A verb added to the table shows up here by itself, in table order, with its options below it.
  for (const verb& v : all_verbs()) {
    // Two blanks and a column of 8 make ten, the indent of the lines below. The longest verb,
    // "release", has 7 letters, so a blank still parts it from its arguments; a verb of 8 letters
    // would touch them.
    help_line("  " + padded(v.word, 8) + v.arguments);
    help_line("          " + std::string(v.help));
    for (const verb_option& o : v.options)
      help_line("          " + std::string(o.shown) + "  " + o.help);
  }
  for (const char* text : help_destinations)
    help_line(text);
  // The flavour switches, from the flavour table: "-D, -N, -O direct".
  std::string line = " ";
  // Builds one item per flavour and packs the items into lines of at most 72 characters. `line`
  // holds what is not yet written.
  for (const flavour_row& f : all_flavours()) {
    std::string item;
    // A letter is shown when it equals its own upper case, so lower-case switches are passed over.
    // Switches "DdNn" would give "-D, -N".
    for (const char* c = f.switches; *c; ++c)
      if (*c == ascii_upper(*c))
        item += std::string(item.empty() ? "" : ", ") + "-" + *c;
    // A flavour with no such switch has nothing to type and gets no item.
    if (item.empty())
      continue;
    item += std::string(" ") + f.word;
    // The 3 stands for the blanks between items: a line of 50 and an item of 20 would make 73, so
    // the line goes out first and the item starts the next.
    if (line.size() + 3 + item.size() > 72) {
      help_line(line);
      line = " ";
    }
    // A size of 1 means that the line holds just its opening blank; the first item then gets one
    // blank more, for an indent of two.
    line += (line.size() > 1 ? "   " : " ") + item;
  }
  // The loop writes a line when the next item does not fit, so the last one is still waiting here.
  help_line(line);
  for (const char* text : help_tail)
    help_line(text);
  // Asked for at run time, as the place differs from host to host; an empty path means that there
  // is none.
  std::string fallback = default_config_path();
  help_line("The default place of binkd's configuration: " +
            (fallback.empty() ? std::string("none") : fallback) + ".");
  std::string nodelists = default_nodelist_directory();
  help_line("Where the nodelist is looked for: " +
            (nodelists.empty() ? std::string("nowhere") : nodelists) + ".");
}

// A page's line with its examples in the host's form: the pages name
// files as DOS paths (C:\files\...), which a host of host paths shows as
// its own (/var/spool/ftn/files/...).
static std::string in_host_form(std::string line) {
  // `dos` ends in a backslash and `files` does not, hence the separate comparison without it. A
  // host whose examples already live in C:\files keeps the line untouched, "full DOS path"
  // included.
  const std::string dos = "C:\\files\\", files = example_files_directory();
  if (files == "C:\\files")
    return line;
  // The search starts from the front again after each replacement, so a line with two examples
  // gets both changed. The host's directory must not itself contain C:\files\, or the loop would
  // not end.
  for (size_t at; (at = line.find(dos)) != std::string::npos;) {
    size_t end = line.find(' ', at);
    std::string path = line.substr(at + dos.size(), end == std::string::npos
                                                        ? std::string::npos
                                                        : end - at - dos.size());
    std::replace(path.begin(), path.end(), '\\', '/');
    line.replace(at, end == std::string::npos ? std::string::npos : end - at,
                 files + "/" + path);
  }
  // The phrase is 13 characters long and is found when it stands whole on one line of the page; a
  // page that breaks it over two lines would keep the word DOS.
  size_t dos_path = line.find("full DOS path");
  if (dos_path != std::string::npos)
    line.replace(dos_path, 13, "full path");
  return line;
}

void show_verb_help(const verb& v) {
  std::string options;
  for (const verb_option& o : v.options)
    options += " [" + std::string(o.shown) + "]";
  // A verb that reads only, such as list, takes no busy flag and so has nothing to wait for: its
  // usage line leaves out --wait.
  help_line("Usage: kavri " + std::string(v.word) + " " + v.arguments +
            options + " [-POUTBOUND] [--config=FILE] [--dry-run]" +
            (has_flag(v, VERB_READS_ONLY) ? "" : " [--wait[=TIME]]"));
  help_line("");
  // The full stop is added before the first letter is raised, so summary[0] exists even for an
  // empty help text.
  std::string summary = std::string(v.help) + ".";
  summary[0] = ascii_upper(summary[0]);
  help_line(summary);
  help_line("");
  for (const std::string& line : split_lines(v.page))
    help_line(in_host_form(line));
  // Without options this blank line would stand next to the one before the closing sentence.
  if (!v.options.empty())
    help_line("");
  for (const verb_option& o : v.options)
    help_line("  " + padded(o.shown, 16) + " " + o.help);
  help_line("");
  help_line("See kavri --help for the destinations, options and exit "
            "statuses.");
}
