// The command line as a user meets it: usage screen, messages, statuses,
// and the command lines refused before anything is written.
#include <sys/stat.h>
#include <unistd.h>

#include "harness.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "cli/verbs.h"

// The fixture of this file's cases: a ctest name leads here.
class cli_test : public kavri_test {};

// No arguments at all, or a verb lacking what it needs, gets the usage screen alone. An unknown
// verb gets the same screen on standard output plus one line on standard error, so the two
// channels are compared separately. A suggestion needs a close spelling: "polls" and "sned" are
// near enough to a verb, while "upd" is not taken as short for update.
TEST_F(cli_test, UsageScreenForBadCommandLines) {
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, ""},
      {{"poll"}, ""},
      {{"stop"}, ""},
      // The nearest verb is named, when one is near.
      {{"polls", "1/2"},
       "Unknown verb 'polls': did you mean poll? kavri --help lists every "
       "verb.\n"},
      {{"sned", "1/2"},
       "Unknown verb 'sned': did you mean send? kavri --help lists every "
       "verb.\n"},
      {{"upd", "1/2"}, "Unknown verb 'upd': kavri --help lists every verb.\n"},
      {{"status"}, "Unknown verb 'status': kavri --help lists every verb.\n"},
  };
  for (const auto& c : cases) {
    run_result r = kavri(c.args);
    // These checks carry no label from the arguments, as other loops here do: the first row is an
    // empty list, so args[0] would read past its end.
    EXPECT_EQ(1, r.status);
    EXPECT_EQ(usage_screen, r.out);
    EXPECT_EQ(c.err, r.err);
  }
  // One look after the loop is enough, since the outbound is not reset between the rows and a file
  // made by an earlier run would still be there.
  EXPECT_EQ(files{}, outbound_files());
}

// An unrecognised switch refuses the run at the first; so does a flavour
// switch without its address (a blank between them would send the
// address's mail in another flavour), naming the fix.
TEST_F(cli_test, UnrecognisedAndEmptySwitches) {
  // The lone "-" stands between a valid destination and a second unknown switch. That 1/2 is not
  // polled shows that the whole line is judged before any node is worked, and that "-R1/2" goes
  // unmentioned shows that judging ends at the first fault.
  run_result r = kavri({"poll", "-c1/2", "-", "-R1/2"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("I don't understand '-': nothing was done.\n", r.err);
  EXPECT_EQ("", r.out);
  EXPECT_EQ(files{}, outbound_files());
  // The hint in brackets is built from what was typed: the switch keeps its case, and an address
  // that follows it is joined on, so -H and 5020/1 give -H5020/1. Where another switch or nothing
  // follows, as after -C and -d, the placeholder NET/NODE stands there instead.
  struct {
    std::vector<std::string> args;
    std::string err;
  } alone[] = {
      {{"poll", "-C", "-c1/2", "-q"},
       "'-C' stands alone: a flavour switch takes its address without a "
       "blank (-CNET/NODE); nothing was done.\n"},
      {{"send", "-H", "C:\\FILE.ZIP", "5020/1"},
       "'-H' stands alone: a flavour switch takes its address without a "
       "blank (-H5020/1); nothing was done.\n"},
      {{"send", "C:\\FILE.ZIP", "-H", "5020/1"},
       "'-H' stands alone: a flavour switch takes its address without a "
       "blank (-H5020/1); nothing was done.\n"},
      {{"poll", "1/2", "-d"},
       "'-d' stands alone: a flavour switch takes its address without a "
       "blank (-dNET/NODE); nothing was done.\n"},
  };
  for (const auto& c : alone) {
    r = kavri(c.args);
    EXPECT_EQ(1, r.status) << c.args[1];
    EXPECT_EQ(c.err, r.err);
    EXPECT_EQ("", r.out);
    EXPECT_EQ(files{}, outbound_files());
  }
}

// A switch with a bare node number borrows the net of the destination before it. Here 7 and 8 come
// before any net is known and are dropped for good, 3/4 sets net 3, and -c9 then means 3/9. The
// dropped ones make the status 1 although the other two nodes are worked.
TEST_F(cli_test, FirstDestinationNeedsANet) {
  run_result r = kavri({"poll", "-c7", "-h8", "3/4", "-c9"});
  EXPECT_EQ(1, r.status);
  // The complaints share standard output with the progress lines, so this one comparison also
  // fixes their order: arguments are taken from left to right.
  EXPECT_EQ("Must supply NET for first destination - 7 ignored\n"
            "Must supply NET for first destination - 8 ignored\n"
            "Creating DLO file for 3/4\n"
            "Creating CLO file for 3/9\n",
            r.out);
  // The name is the net and the node, four hexadecimal digits each: 3/9 becomes 00030009. The
  // plain address gets the DLO flavour, and -c gets CLO.
  EXPECT_EQ((files{{"00030004.DLO"_host, ""}, {"00030009.CLO"_host, ""}}),
            outbound_files());
}

// A bare "3" is not read as node 3 of net 1, though 1/2 stands before it; a lone node number
// counts only behind a flavour switch, as in -c9 above. "12/notes" and "5020/1x" show that digits
// at the front do not make an address either.
TEST_F(cli_test, VerbsNotNeedingFilesIgnoreThemAndRunsWithNothingToDo) {
  // poll takes no files: the argument is named, the rest is done, and the
  // run ends with status 1, since the user may have meant an address.
  std::vector<std::string> args{"poll", "1/2", "SOME.ZIP", "3", "12/notes",
                                "5020/1x"};
  if (!testing_windows_build())
    args.push_back("/1/2");  // a host path here, a switch on Windows
  run_result polled = kavri(args);
  EXPECT_EQ(1, polled.status);
  EXPECT_EQ("Creating DLO file for 1/2\n", polled.out);
  std::string named;
  // Starts at 2, past the verb and the one good destination. Each argument left out has a line of
  // its own, in the order typed.
  for (size_t i = 2; i < args.size(); ++i)
    named += "'" + args[i] +
             "' is not a destination, and poll takes no file arguments: it "
             "is left out.\n";
  EXPECT_EQ(named, polled.err);
  EXPECT_EQ((files{{"00010002.DLO"_host, ""}}), outbound_files());
  // Verbs that work on files, given only a destination. Unlike a bare "poll", they get one line on
  // standard error and no usage screen.
  for (const char* verb : {"get", "send", "update", "trunc", "kill"}) {
    run_result r = kavri({verb, "1/2"});
    EXPECT_EQ(1, r.status) << verb;
    EXPECT_EQ("", r.out) << verb;
    EXPECT_EQ(std::string("No file argument: ") + verb +
                  " needs a file to work on.\n",
              r.err);
  }
  // The reverse: a name but no address. The message is searched for, not compared whole, because a
  // verb that takes no files may first name F.ZIP as left out, the way poll does with '2:1/'
  // further down.
  for (const char* verb : {"hold", "send", "stop"}) {
    run_result r = kavri({verb, "F.ZIP"});
    EXPECT_EQ(1, r.status) << verb;
    EXPECT_NE(std::string::npos,
              r.err.find(std::string("No destination: ") + verb +
                         " needs a net/node address to work on.\n"))
        << r.err;
  }
  // The eight failing runs above add nothing: the outbound still holds just the flow file of the
  // first poll.
  EXPECT_EQ((files{{"00010002.DLO"_host, ""}}), outbound_files());
}

TEST_F(cli_test, RefusedRunsTouchNothing) {
  std::vector<std::string> args{"poll"};
  // One more than the 25 that fit. The run is refused whole; the first 25 are not worked either.
  for (int i = 1; i <= 26; ++i)
    args.push_back("1/" + std::to_string(i));
  run_result r = kavri(args);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("Too many destinations: '1/26' would be number 26, and at most 25 "
            "fit in one run.\n",
            r.err);
  EXPECT_EQ(files{}, outbound_files());

  // Nine characters follow the "!", one above the limit of eight.
  r = kavri({"get", "1/2", "A.ZIP", "!secret123"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("The password is too long: at most 8 characters may follow the "
            "\"!\".\n",
            r.err);
  // The exact comparison above already implies this; it is kept apart as a rule of its own, so
  // that a new wording of the message still may not repeat the password.
  EXPECT_EQ(std::string::npos, r.err.find("secret"));
  EXPECT_EQ(files{}, outbound_files());
}

// Too many files are treated more mildly than too many destinations: the first 30 are still
// requested and only the rest are dropped, though the status is 1 all the same. With 32 given,
// both f31 and f32 are over the limit, yet there is a single message, naming the first of them.
TEST_F(cli_test, ThirtyFirstFileArgumentIsNamedOnce) {
  std::vector<std::string> args{"get", "1/2"};
  for (int i = 1; i <= 32; ++i)
    args.push_back("f" + std::to_string(i));
  run_result r = kavri(args);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Too many file arguments: 'f31' and any after it are left out; at "
            "most 30 take part.\n",
            r.err);
  // The request file holds one name per line, turned to upper case (f1 is written as F1), in the
  // order of the arguments and with CR LF on any host.
  std::string expected;
  for (int i = 1; i <= 30; ++i)
    expected += "F" + std::to_string(i) + "\r\n";
  EXPECT_EQ(expected, read_bytes(outbound + "/00010002.REQ"_host));
}

// Both channels end their lines as the host's text streams do; the files
// the mailer reads keep CR LF.
TEST_F(cli_test, LinesEndAsTheHostsDo) {
  mkdir((root + "/FILES").c_str(), 0777);
  write_bytes(root + "/FILES/A.ZIP", "a");
  const std::string eol = testing_windows_build() ? "\r\n" : "\n";
  // Other tests expect a plain newline on either host. With exact_bytes set, this one expects the
  // line end the program really wrote.
  process_options exact;
  exact.exact_bytes = true;
  // The rows cover both channels: send and stop write to standard output, the two refusals to
  // standard error. Two destinations for send give two lines, so a line end in the middle of the
  // output is compared as well as the last one.
  struct {
    std::vector<std::string> args;
    std::string out, err;
  } cases[] = {
      {{"send", "C:\\FILES\\A.ZIP", "1/2", "1/3"},
       "C:\\FILES\\A.ZIP to 1/2" + eol + "C:\\FILES\\A.ZIP to 1/3" + eol, ""},
      {{"stop", "1/4"},
       "Marking 1/4  as a no-send!" + eol + "Held for binkd until resumed." + eol,
       ""},
      {{"poll", "1/99999"}, "",
       "Not a node address: '1/99999' (net and node are numbers from 0 to "
       "65535)." + eol},
      {{"get", "X.ZIP !inline", "1/2"}, "",
       // Named as typed, but where names ignore case.
       "Can't request '" +
           std::string(testing_windows_build() ? "X.ZIP !INLINE"
                                               : "X.ZIP !inline") +
           "': a file name holding a blank would be "
       "read as a name and a password." + eol},
  };
  for (const auto& c : cases) {
    run_result r = kavri(c.args, exact);
    EXPECT_EQ(c.out, r.out) << c.args[0];
    EXPECT_EQ(c.err, r.err) << c.args[0];
  }
  run_result r = kavri({"--version"}, exact);
  // The first line end must sit exactly at the end of the output, which makes it one line: for
  // "kavri X" and CR LF, nine bytes, it must be found at 7.
  EXPECT_EQ(r.out.size() - eol.size(), r.out.find(eol)) << r.out;
  r = kavri({"polls"}, exact);
  // usage_screen is held with plain newlines, so each is replaced by the host's line end before
  // the comparison.
  std::string usage;
  for (const char* at = usage_screen; *at; ++at)
    usage += *at == '\n' ? eol : std::string(1, *at);
  EXPECT_EQ(usage, r.out);
  // Left by the send row at the top of the table; the later rows do not add to it. Its CR LF is
  // expected whatever eol is, because a mailer reads this file, not the console.
  EXPECT_EQ("C:\\FILES\\A.ZIP\r\n", read_bytes(outbound + "/00010002.DLO"_host));
}

TEST_F(cli_test, VersionAndHelp) {
  run_result r = kavri({"--version"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(0u, r.out.find("kavri ")) << r.out;
  EXPECT_EQ(r.out.size() - 1, r.out.find('\n')) << "one line";
  r = kavri({"--help"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  // Every verb of the table, with its arguments, its help and its own
  // option, in lines that end as the host's do.
  for (const verb& v : all_verbs()) {
    std::string word = v.word;
    // Pads the verb to the eight columns of the help table: "poll" gets four blanks. The max keeps
    // a longer word whole, which a plain resize to 8 would cut.
    word.resize(std::max<size_t>(word.size(), 8), ' ');
    std::string rows = "  " + word + v.arguments + "\n"
                       "          " + v.help + "\n";
    EXPECT_NE(std::string::npos, r.out.find(rows)) << v.word;
    for (const verb_option& o : v.options)
      EXPECT_NE(std::string::npos,
                r.out.find("          " + std::string(o.shown) + "  " + o.help))
          << v.word;
  }
  // Looked for by their headings and a few fixed words, so the text under them can change freely.
  // The leading newline demands that a heading starts its line.
  for (const char* part : {"\nEnvironment:\n", "  KAVRI_DRIVE_X", "\nExit status:",
                           "--config=FILE", "kavri VERB --help"})
    EXPECT_NE(std::string::npos, r.out.find(part)) << part;
  EXPECT_EQ('\n', r.out.back());
}

// kavri VERB --help, wherever --help stands, shows that verb's page and does
// nothing else; a run with --help and no verb gets the whole help.
TEST_F(cli_test, EachVerbHasAPage) {
  for (const verb& v : all_verbs()) {
    // The same arguments serve for all verbs, even those that would refuse them: "kill 1/2" has no
    // file to work on, but --help is answered before that is judged.
    run_result r = kavri({v.word, "1/2", "--help"});
    EXPECT_EQ(0, r.status) << v.word;
    EXPECT_EQ("", r.err) << v.word;
    EXPECT_EQ(0u, r.out.find("Usage: kavri " + std::string(v.word) + " " +
                             v.arguments))
        << r.out;
    // Only the first line of the page is looked for. A page without a newline is taken whole,
    // since substr accepts the npos that find then returns.
    std::string page = v.page;
    EXPECT_NE(std::string::npos, r.out.find(page.substr(0, page.find('\n'))))
        << v.word;
    for (const verb_option& o : v.options)
      EXPECT_NE(std::string::npos, r.out.find(o.help)) << v.word;
  }
  // A longer spelling of a verb, in capitals and behind a switch, still leads to the page of dir.
  run_result direct = kavri({"-PC:\\Outbound", "DIRECT", "--help"});
  EXPECT_EQ(0u, direct.out.find("Usage: kavri dir ")) << direct.out;
  run_result general = kavri({"-PC:\\Outbound", "--help"});
  EXPECT_EQ(0, general.status);
  EXPECT_EQ(0u, general.out.find("Usage: kavri VERB")) << general.out;
  EXPECT_EQ(files{}, outbound_files());
}

// The shell's completion is answered by Kavri itself, from the verb table
// and the configuration every verb reads: the verbs first, a verb's own
// options and those of every run (none to wait with for a verb that takes
// no flag), the flavour switches, and addresses from binkd's node lines,
// includes and all, and from the queue, also after a flavour switch.
TEST_F(cli_test, CompletionIsAnsweredFromTheVerbTableAndTheConfiguration) {
  // Asks as a shell would: the position of the word to complete, then the whole line with the
  // program's name as word 0. For {"poll", "--wa"} the arguments are --complete 2 kavri poll --wa.
  // The last word is the one being completed; it may be empty, but the list may not, or size() - 1
  // would wrap around. Results go into a set, so their order and any repeats are not checked.
  auto complete = [&](std::vector<std::string> words) {
    size_t cword = words.size() - 1;
    words.insert(words.begin(), "kavri");
    std::vector<std::string> args{"--complete", std::to_string(cword + 1)};
    args.insert(args.end(), words.begin(), words.end());
    run_result r = kavri(args);
    EXPECT_EQ(0, r.status) << r.err;
    std::set<std::string> got;
    std::istringstream text(r.out);
    for (std::string line; std::getline(text, line);)
      got.insert(line);
    return got;
  };
  std::set<std::string> verbs = {"--help", "--version"};
  for (const verb& v : all_verbs())
    verbs.insert(v.word);
  EXPECT_EQ(verbs, complete({""}));
  EXPECT_EQ((std::set<std::string>{"crash"}), complete({"cr"}));
  // The options of every run are written out here, while those of list come from the verb table. A
  // new option of list therefore needs no change in this test, but a new option of the whole run
  // does.
  std::set<std::string> list_options = {"--config=", "--nodelist=",
                                        "--dry-run", "--help"};
  for (const verb_option& o : find_verb("list")->options)
    list_options.insert(o.word);
  EXPECT_EQ(list_options, complete({"list", "--"}));
  EXPECT_EQ((std::set<std::string>{"--until="}), complete({"stop", "--u"}));
  // Offered in both forms because the time is optional; --until above needs its value and is
  // offered only with the equals sign.
  EXPECT_EQ((std::set<std::string>{"--wait", "--wait="}),
            complete({"poll", "--wa"}));

  // binkd's configuration names the outbound by a host path.
  POSIX_ONLY("the configuration below names POSIX host paths");
  write_bytes(root + "/inc.cfg", "node 2:5020/1 - pw\nnode 2:5020/2@fidonet -\n");
  // The domain line ties the outbound to zone 2, which is how a flow file named only by net and
  // node, 00010005, comes to be offered as 2:1/5. The node lines are reached only through the
  // include.
  write_bytes(root + "/binkd.cfg", "domain fidonet " + outbound +
                                       " 2\ninclude " + root + "/inc.cfg\n");
  write_bytes(outbound + "/00010005.CLO"_host, "");
  const std::string cfg = "--config=" + root + "/binkd.cfg";
  EXPECT_EQ((std::set<std::string>{"2:1/5", "2:5020/1", "2:5020/2"}),
            complete({"poll", cfg, ""}));
  // The switch stays in front of each answer, since the shell replaces the whole word. The node
  // from the queue, 2:1/5, drops out because it does not begin with 2:5020.
  EXPECT_EQ((std::set<std::string>{"-c2:5020/1", "-c2:5020/2"}),
            complete({"poll", cfg, "-c2:5020"}));
  std::set<std::string> switches = complete({"hold", "-"});
  EXPECT_TRUE(switches.count("-h") && switches.count("-C") &&
              switches.count("-P"));
}

// ".." never climbs above the root of its drive.
TEST_F(cli_test, DotDotStopsAtTheRootOfTheDrive) {
  // With the two climbs ignored, the path comes down to C:\Outbound, the usual outbound of these
  // tests.
  run_result r = kavri({"poll", "1/2", "-PC:\\..\\..\\Outbound"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ((files{{"00010002.DLO"_host, ""}}), outbound_files());
  // Where the file would land if the ".." were handed on to the host: beside the test's own root
  // directory, outside it.
  EXPECT_FALSE(exists(root + "/../Outbound/00010002.DLO"_host));
}

namespace {
// The places the help's examples name, as the host under test forms them.
const std::string hint_outbound =
    testing_windows_build() ? "C:\\Outbound" : "/var/spool/ftn/outb";
// Ends in a separator, unlike hint_outbound, because the expected page puts the file name straight
// after it.
const std::string page_files =
    testing_windows_build() ? "C:\\files\\" : "/var/spool/ftn/files/";
}  // namespace

// Refused before anything is written, with one console line.
TEST_F(cli_test, CommandLinesThatWouldQueueTheWrongThing) {
  mkdir((root + "/FILES").c_str(), 0777);
  // The file has to exist, so that kill and trunc are refused for their second destination and not
  // for a missing file.
  write_bytes(root + "/FILES/A.ZIP", "a");
  // Argument numbers in the messages leave out the verb. In the trunc row -h3 borrows net 1 and so
  // counts as a second destination. A malformed address behind a switch, such as -c2:1/, can be
  // nothing else and is refused as an address; the same text bare is taken for a file name, which
  // poll leaves out, and then no destination remains.
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"get", "A.ZIP\nSECRET.ZIP !stolen", "1/2"},
       "Argument 1 is empty or holds a control character; no file can be "
       "named so.\n"},
      {{"send", "1/2", ""},
       "Argument 2 is empty or holds a control character; no file can be "
       "named so.\n"},
      {{"get", "A.ZIP", "1/2", "!pw\tx"},
       "The password holds a control character.\n"},
      {{"kill", "C:\\FILES\\A.ZIP", "1/2", "1/3"},
       "kill takes one destination at a time: the mailer deletes the file "
       "once it has sent it, so a second destination would get "
       "nothing.\n"},
      {{"trunc", "C:\\FILES\\A.ZIP", "1/2", "-h3"},
       "trunc takes one destination at a time: the mailer truncates the "
       "file once it has sent it, so a second destination would get an "
       "empty file.\n"},
      {{"poll", "1/2", "-P"},
       "The outbound path after -P is empty; write it without a blank, as "
       "-P" + hint_outbound + ".\n"},
      {{"poll", "1/2", "-P", "C:\\Outbound"},
       "The outbound path after -P is empty; write it without a blank, as "
       "-P" + hint_outbound + ".\n"},
      {{"poll", "1/99999"},
       "Not a node address: '1/99999' (net and node are numbers from 0 to "
       "65535).\n"},
      {{"poll", "70000/1"},
       "Not a node address: '70000/1' (net and node are numbers from 0 to "
       "65535).\n"},
      {{"poll", "-c1/-3"},
       "Not an address: '-c1/-3' (a destination switch takes net/node, "
       "zone:net/node or a node number).\n"},
      {{"poll", "65536/1"},
       "Not a node address: '65536/1' (net and node are numbers from 0 to "
       "65535).\n"},
      {{"poll", "1/2", "-c/5"},
       "Not an address: '-c/5' (a destination switch takes net/node, "
       "zone:net/node or a node number).\n"},
      {{"poll", "1/2", "-hab"},
       "Not an address: '-hab' (a destination switch takes net/node, "
       "zone:net/node or a node number).\n"},
      {{"poll", "5020/1", "--dry-runs"},
       "I don't understand '--dry-runs': nothing was done.\n"},
      {{"poll", "-Z1/2", "1/2"}, "I don't understand '-Z1/2': nothing was done.\n"},
      {{"poll", "-c2:1/"},
       "Not an address: '-c2:1/' (a destination switch takes net/node, "
       "zone:net/node or a node number).\n"},
      {{"poll", "-h2:1/x"},
       "Not an address: '-h2:1/x' (a destination switch takes net/node, "
       "zone:net/node or a node number).\n"},
      {{"poll", "2:1/"},
       "'2:1/' is not a destination, and poll takes no file arguments: it is "
       "left out.\n"
       "No destination: poll needs a net/node address to work on.\n"},
      {{"poll", "2:1/x"},
       "'2:1/x' is not a destination, and poll takes no file arguments: it "
       "is left out.\n"
       "No destination: poll needs a net/node address to work on.\n"},
  };
  for (const auto& c : cases) {
    run_result r = kavri(c.args);
    EXPECT_EQ(1, r.status) << c.args[1];
    // Several rows hold a good 1/2 ahead of the faulty argument. Nothing on standard output means
    // that node was not started on before the fault was found.
    EXPECT_EQ("", r.out) << c.args[1];
    EXPECT_EQ(c.err, r.err) << c.args[1];
    EXPECT_EQ(files{}, outbound_files()) << c.args[1];
  }
}

// A current directory holding a control character is no place a flow
// line can name.
TEST_F(cli_test, CurrentDirectoryWithAControlCharacterIsRefused) {
  POSIX_ONLY("Windows names cannot hold control characters");
  // Written into a flow file, this name would break the line in two, and the second part would
  // begin with ^, which asks a mailer to delete the file it has sent.
  std::string odd = root + "/X\n^C:";
  mkdir(odd.c_str(), 0777);
  write_bytes(odd + "/B.ZIP", "b");
  process_options there;
  // The argument itself is a plain name; the control character comes in only when the name is
  // completed with the current directory.
  there.cwd = odd;
  run_result r = kavri({"send", "B.ZIP", "1/2"}, there);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Can't attach 'B.ZIP': its directory holds a control "
            "character.\n",
            r.err);
  EXPECT_EQ(files{}, outbound_files());
}

// The pages of the verbs with options of their own, whole: each option
// with its own text, in the usage line and below the page.
TEST_F(cli_test, TheVerbPagesWithOptionsOfTheirOwn) {
  const std::string tail =
      "\nSee kavri --help for the destinations, options and exit statuses.\n";
  // These pages are spelled out here instead of being taken from the verb table. EachVerbHasAPage
  // compares the output with that same table, so a slip in the table's text would pass there but
  // not here; a change to one of these pages has to be made in both places.
  struct {
    const char* verb;
    std::string page;
  } cases[] = {
      {"drop",
       "Usage: kavri drop [FILE...] DESTINATION... [--missing] [--duplicates] "
       "[--poll] [-POUTBOUND] [--config=FILE] [--dry-run] [--wait[=TIME]]\n"
       "\n"
       "Take queued files and requests back from each destination.\n"
       "\n"
       "Takes from the flow files of each destination every line whose file is\n"
       "FILE (as send finds it, or as the line names it, wildcards included),\n"
       "and from its request file every request for FILE. A file rewritten is\n"
       "built beside the old one and put in its place whole; one left with no\n"
       "line is removed. Lines the mailer marked sent (~) stay. --poll takes\n"
       "back a poll: each empty flow file of the destination is removed.\n"
       "  kavri drop " + page_files + "old.zip 2:5020/1;  kavri drop "
       "--missing 1/2\n"
       "\n"
       "  --missing        take every line whose file is gone\n"
       "  --duplicates     take all but the first of the lines that name one "
       "file\n"
       "  --poll           take back each poll: every empty flow file, any "
       "flavour\n"},
      {"stop",
       "Usage: kavri stop DESTINATION... [--until=TIME] [-POUTBOUND] "
       "[--config=FILE] [--dry-run] [--wait[=TIME]]\n"
       "\n"
       "Stop calls to each destination (a stop marker and binkd's hold).\n"
       "\n"
       "Makes a stop marker (.$$5) and binkd's hold file (.hld) for each\n"
       "destination: no mailer calls the node until resume undoes it, or, with\n"
       "--until, binkd calls again from that time (local time).\n"
       "  kavri stop 2:5020/1 --until=+2h\n"
       "\n"
       "  --until=TIME     hold binkd until then: +30m, +2h, +3d or "
       "2026-12-24T06:00\n"},
      {"list",
       "Usage: kavri list [DESTINATION...] [--json] [--watch] [--check] "
       "[--warn-age=AGE] [--crit-age=AGE] [--warn-tries=N] [--crit-tries=N] "
       "[-POUTBOUND] [--config=FILE] [--dry-run]\n"
       "\n"
       "Show what is queued, and what will go wrong (changes nothing).\n"
       "\n"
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
       "  kavri list --json;  kavri list --check --warn-age=1d --crit-age=3d\n"
       "\n"
       "  --json           one JSON object per node per line, for scripts\n"
       "  --watch          show it again at each change, until Ctrl-C\n"
       "  --check          a monitor's check: KAVRI OK, WARNING, CRITICAL or "
       "UNKNOWN\n"
       "  --warn-age=AGE   with --check: WARNING once the oldest waited AGE "
       "(2h, 3d)\n"
       "  --crit-age=AGE   with --check: CRITICAL once it has waited AGE\n"
       "  --warn-tries=N   with --check: WARNING after N failed calls in a "
       "row\n"
       "  --crit-tries=N   with --check: CRITICAL after N failed calls in a "
       "row\n"},
  };
  for (const auto& c : cases) {
    run_result r = kavri({c.verb, "--help"});
    EXPECT_EQ(0, r.status) << c.verb;
    EXPECT_EQ(c.page + tail, r.out) << c.verb;
    EXPECT_EQ("", r.err) << c.verb;
  }
}

// The options of the whole run stand before the verb or after it, and
// --config takes its file after a blank too.
TEST_F(cli_test, WholeRunOptionsBeforeOrAfterTheVerb) {
  write_bytes(root + "/binkd.cfg", "domain fidonet " + outbound + " 2\n");
  const std::string cfg = root + "/binkd.cfg";
  // The first row names its type because the loop deduces the element type from it; the bare
  // braces after it are then converted to that type.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--dry-run", "poll", "2:1/2"},
        {"poll", "2:1/2", "--dry-run"},
        {"--config", cfg, "--dry-run", "poll", "2:1/2"},
        {"poll", "--config", cfg, "2:1/2", "--dry-run"},
        {"--config=" + cfg, "-PC:\\Outbound", "--dry-run", "poll", "2:1/2"}}) {
    process_options o;
    // Rows without --config need this to know zone 2. For the others it names the same file, so
    // the rows differ only in where the options stand.
    o.env["KAVRI_CONFIG"] = cfg;
    run_result r = kavri(args, o);
    EXPECT_EQ(0, r.status) << args[0] << " " << args[1] << ": " << r.err;
    // Must be the very start of the output: it shows both that the verb was found behind the
    // options and that --dry-run took effect, even when it came last.
    EXPECT_EQ(0u, r.out.find("Would create ")) << args[0] << r.out;
  }
  EXPECT_EQ(files{}, outbound_files());
  // Named with --config, the configuration is read: one that is not there
  // refuses the run, wherever the option stands.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--config", root + "/none.cfg", "poll", "1/2"},
        {"poll", "1/2", "--config", root + "/none.cfg"}}) {
    run_result r = kavri(args);
    EXPECT_EQ(1, r.status) << args[0];
    EXPECT_NE(std::string::npos, r.err.find("none.cfg")) << r.err;
  }
  // With nothing after it, --config has no file to take. The destination before it is not worked.
  run_result r = kavri({"poll", "1/2", "--config"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("The file after --config is missing.\n", r.err);
  EXPECT_EQ(files{}, outbound_files());
}

// The bash completion offers, for a destination, the nodes of binkd's node
// lines and the nodes the queue holds, from the configuration that the
// command line (or KAVRI_CONFIG) names.
TEST_F(cli_test, CompletionOffersTheNodesOfTheConfigurationAndTheQueue) {
  POSIX_ONLY("bash and its completion");
  std::string cfg = root + "/binkd.cfg";
  // Three kinds of line: a node with its domain, which is offered without it; a node written
  // without a zone under a capitalised keyword, offered as it stands; and defnode, which names no
  // node and adds nothing.
  write_bytes(cfg, "domain fidonet " + outbound + " 2\n"
                   "node 2:5020/1@fidonet -nr host.example pw\n"
                   "Node 1/3 -\ndefnode -\n");
  write_bytes(outbound + "/00010002.clo", "");
  std::string bin = root + "/bin";
  mkdir(bin.c_str(), 0777);
  // A link named kavri in a directory that comes first on PATH, so that the name leads to the
  // binary under test and not to an installed one.
  ASSERT_EQ(0, symlink(kavri_binary().c_str(), (bin + "/kavri").c_str()));
  // Builds the variables bash sets for a completion function. `words` goes in unquoted, so the
  // shell splits "hold -h1/3" into two words, and no single word may hold a blank. `current` is
  // quoted, so an empty one still counts: for poll and '' the array has three entries and
  // COMP_CWORD is 2. The answers are printed one to a line, so their order is compared too.
  auto offered = [&](const std::string& words, const std::string& current) {
    std::string script =
        "source '" KAVRI_SOURCE_DIR "/doc/kavri.bash-completion'; "
        "COMP_WORDS=(kavri " + words + " '" + current + "'); "
        "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _kavri; "
        "printf '%s\\n' \"${COMPREPLY[@]}\"";
    run_result r = run_program("/bin/bash", {"-c", script}, root,
                               {{"PATH", bin + ":/usr/bin:/bin"},
                                {"LC_ALL", "C"},
                                {"KAVRI_CONFIG", cfg}},
                               -1);
    EXPECT_EQ(0, r.status) << r.err;
    return r.out;
  };
  EXPECT_EQ("1/3\n2:1/2\n2:5020/1\n", offered("poll", ""));
  // The word "2:" leaves out 1/3, which was written without a zone.
  EXPECT_EQ("2:1/2\n2:5020/1\n", offered("hold -h1/3", "2:"));
  // Named on the command line, the configuration is that one.
  write_bytes(root + "/other.cfg", "domain fidonet " + outbound +
                                       " 2\nnode 2:5020/9 -\ndefnode -\n");
  // The file on the command line wins over KAVRI_CONFIG: 2:5020/9 is offered and 2:5020/1 is not.
  // Both files name the same outbound, so 2:1/2 from the queue stays.
  EXPECT_EQ("2:1/2\n2:5020/9\n",
            offered("stop --config=" + root + "/other.cfg", "2"));
}

// The binary a plain build makes, tests on or off, is the product: it
// reads binkd's configuration where Debian keeps it when none is named
// (the tests give each run the canary through its environment instead).
TEST_F(cli_test, TheBuiltBinaryReadsBinkdsConfigurationByDefault) {
  POSIX_ONLY("binkd's configuration has no default place on Windows");
  // The default place is read from the help text, so the result does not depend on whether this
  // machine has a binkd configuration.
  run_result r = kavri({"--help"});
  EXPECT_EQ(0, r.status);
  EXPECT_NE(std::string::npos,
            r.out.find("The default place of binkd's configuration: "
                       "/etc/binkd/binkd.cfg.\n"))
      << r.out;
}
