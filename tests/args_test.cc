#include <gtest/gtest.h>

#include <cstdlib>

#include "cli/command_line.h"
#include "host/host.h"

namespace {
// The command lines here name no configuration: none of this machine's is
// read for them.
const bool no_configuration = [] {
#ifdef _WIN32
  return _putenv_s("KAVRI_CONFIG", "") == 0;
#else
  // The last argument, 1, replaces a value that the variable already has; with 0 the setting of
  // the machine would stay in force for these tests.
  return setenv("KAVRI_CONFIG", "", 1) == 0;
#endif
}();
}  // namespace

// Case is ignored in each row, but words differ in how much may follow them. "poll", "get",
// "send", "stop", "hold" and "crash" must match whole, while "norm", "dir", "trunc" and "kill"
// also accept a longer word that begins with them, so "dirt" finds "dir". The row "update" is
// found from its first four letters on: "upda" is enough, "upd" is not.
TEST(VerbKind, WholeWordsAndPrefixes) {
  struct {
    const char* word;
    const char* kind;  // the row's word, or null
  } cases[] = {
      {"poll", "poll"},     {"Poll", "poll"},       {"polls", nullptr},
      {"get", "get"},       {"gets", nullptr},              {"send", "send"},
      {"sending", nullptr},         {"stop", "stop"},       {"stops", nullptr},
      {"hold", "hold"},     {"holds", nullptr},             {"CRASH", "crash"},
      {"crashes", nullptr},         {"norm", "norm"},     {"normal", "norm"},
      {"NORM", "norm"},   {"nor", nullptr},               {"dir", "dir"},
      {"DIRECT", "dir"}, {"dirt", "dir"},     {"di", nullptr},
      {"trunc", "trunc"},   {"truncate", "trunc"},  {"trun", nullptr},
      {"kill", "kill"},     {"killall", "kill"},    {"upda", "update"},
      {"UPDATE", "update"}, {"updates", "update"},  {"upd", nullptr},
      {"", nullptr},                {"p\xf6ll", nullptr},
  };
  for (const auto& c : cases) {
    const verb* v = find_verb(c.word);
    // EXPECT_STREQ takes two null pointers as equal and a null and a string as different, so
    // unknown words need no branch of their own.
    EXPECT_STREQ(c.kind, v ? v->word : nullptr) << c.word;
  }
}

// The list is taken by value because the program name is inserted at its front, which makes the
// count one more than the arguments given. No null pointer follows the last argument, so the
// parser has to stop by the count.
static parse_result parse(std::vector<const char*> args, command_line* run) {
  args.insert(args.begin(), "kavri");
  return parse_command_line(static_cast<int>(args.size()), args.data(), run);
}

TEST(ParseCommandLine, NeedsAVerbAndOneMoreArgument) {
  command_line run;
  EXPECT_EQ(PARSE_USAGE, parse({}, &run));
  EXPECT_EQ(PARSE_USAGE, parse({"poll"}, &run));
  // An unknown verb gives the usage result too, even with a good address after it.
  EXPECT_EQ(PARSE_USAGE, parse({"polls", "1/2"}, &run));
  EXPECT_EQ(PARSE_OK, parse({"poll", "1/2"}, &run));
  EXPECT_STREQ("poll", run.run_verb->word);
  // This is the outbound when neither a -P switch nor a configuration names one.
  EXPECT_EQ("C:\\Outbound", run.outbound_path);
}

// A bare argument is a destination only when it is a whole address whose
// first number is not 0; every other one names a file.
TEST(ParseCommandLine, BareArgumentsAreDestinationsOnlyWhenWholeAddresses) {
  struct {
    const char* arg;
    const char* shown;  // the destination, or null for a file argument
  } cases[] = {
      {"1/2", "1/2"},
      {"1/0", "1/0"},
      {"5020/1.3@fidonet", "5020/1.3@fidonet"},
      {"5020/1@fsx_net-2", "5020/1@fsx_net-2"},
      {"65535/65535.65535", "65535/65535.65535"},
      {"0/5", nullptr},  // its first number is 0
      {"0:1/2", nullptr},
      {"notes/x", nullptr},
      {"2024/report.zip", nullptr},
      {"12/notes.txt", nullptr},
      {"12/../readme.txt", nullptr},
      {"5020/abc", nullptr},
      {"5020/1x", nullptr},
      {"12/", nullptr},
      {"1/-3", nullptr},
      {"+1/2", nullptr},
      {" 1/2", nullptr},
      {"1/2 ", nullptr},
      {"1/2.", nullptr},
      {"1/2@", nullptr},
      {"1:/2", nullptr},
      {"1/2.3.4", nullptr},
      {"c:\\files\\*.zip", nullptr},
  };
  for (const auto& c : cases) {
    command_line run;
    ASSERT_EQ(PARSE_OK, parse({"send", c.arg, "-c9/9"}, &run)) << c.arg;
    ASSERT_FALSE(run.destinations.empty());
    if (c.shown) {
      ASSERT_EQ(2u, run.destinations.size()) << c.arg;
      EXPECT_EQ(c.shown, address_text(run.destinations[0])) << c.arg;
      EXPECT_EQ('D', run.destinations[0].flavour);
      EXPECT_TRUE(run.file_args.empty()) << c.arg;
    } else {
      EXPECT_EQ(1u, run.destinations.size()) << c.arg;
      EXPECT_EQ(std::vector<std::string>{c.arg}, run.given_args);
    }
  }
}

// A whole address with a number out of range, a switch that carries
// anything but an address or a node number, and a switch that Kavri does
// not know: refused before anything is written.
TEST(ParseCommandLine, MisreadableArgumentsRefuseTheRun) {
  // Numbers above 65535 must be caught before they are narrowed: in 16 bits 65536 would become 0
  // and 99999 would become 34463, another node. "65536/1" is therefore refused, where "0/5" is
  // merely a file name.
  for (const char* arg :
       {"65536/1", "1/99999", "131072/1", "70000:1/2", "65536:1/2",
        "1/2.65536", "-c/5", "-c12/", "-hab", "-c1/2x", "-h3x", "-c1/2.x",
        "-c1/99999", "-c0:1/2", "-c-3", "-h65536", "--dry-runs", "-v",
        "-x5", "-Z1/2", "-", "-R1/2"}) {
    command_line run;
    // "poll 1/2" parses by itself, so a refusal here is due to the third argument.
    EXPECT_EQ(PARSE_REFUSED, parse({"poll", "1/2", arg}, &run)) << arg;
  }
}

// A switch sets the flavour by its letter in either case, with N, O and D all giving 'D', and S
// and $ both giving '$'. A bare address takes its flavour from the verb: 'H' for hold, 'C' for
// crash, '$' for stop, and 'D' for the other verbs listed.
TEST(ParseCommandLine, FlavourFromSwitchOrVerb) {
  struct {
    std::vector<const char*> args;
    char flavour;
  } cases[] = {
      {{"send", "-c1/2"}, 'C'}, {{"send", "-C1/2"}, 'C'},
      {{"send", "-S1/2"}, '$'}, {{"send", "-D1/2"}, 'D'},
      {{"send", "-N1/2"}, 'D'}, {{"send", "-O1/2"}, 'D'},
      {{"send", "-H1/2"}, 'H'}, {{"send", "-Q1/2"}, 'Q'},
      {{"send", "-n1/2"}, 'D'}, {{"send", "-o1/2"}, 'D'},
      {{"send", "-d1/2"}, 'D'}, {{"send", "-s1/2"}, '$'},
      {{"send", "-$1/2"}, '$'}, {{"send", "-q1/2"}, 'Q'},
      {{"send", "-h1/2"}, 'H'}, {{"hold", "1/2"}, 'H'},
      {{"crash", "1/2"}, 'C'},  {{"stop", "1/2"}, '$'},
      {{"poll", "1/2"}, 'D'},   {{"normal", "1/2"}, 'D'},
      {{"update", "1/2"}, 'D'}, {{"kill", "1/2"}, 'D'},
  };
  for (const auto& c : cases) {
    command_line run;
    ASSERT_EQ(PARSE_OK, parse(c.args, &run));
    // A fatal check, since the lines below index the first destination.
    ASSERT_EQ(1, static_cast<int>(run.destinations.size())) << c.args[1];
    EXPECT_EQ(c.flavour, run.destinations[0].flavour) << c.args[1];
    EXPECT_EQ(1, run.destinations[0].net);
    EXPECT_EQ(2, run.destinations[0].node);
  }
}

TEST(ParseCommandLine, PathSwitchLastOneWinsWithoutTrailingSeparators) {
  struct {
    std::vector<const char*> args;
    const char* path;
  } cases[] = {
      {{"poll", "1/2", "-PD:\\MAIL\\OUT\\"}, "D:\\MAIL\\OUT"},
      {{"poll", "-PC:\\"}, "C:"},
      {{"poll", "-pC:\\X\\\\"}, "C:\\X"},
      {{"poll", "-P/srv/ftn/out/"}, "/srv/ftn/out"},
      {{"poll", "-P/srv/ftn/out//\\"}, "/srv/ftn/out"},
      {{"poll", "-PC:\\A", "1/2", "-PC:\\B"}, "C:\\B"},
      {{"poll", "-Pout/Lower"}, "out/Lower"},
      // Before the verb too, in either case.
      {{"-PC:\\BEFORE", "poll", "1/2"}, "C:\\BEFORE"},
      {{"-pC:\\LOWER", "poll", "1/2"}, "C:\\LOWER"},
  };
  for (const auto& c : cases) {
    command_line run;
    ASSERT_EQ(PARSE_OK, parse(c.args, &run));
    EXPECT_EQ(c.path, run.outbound_path);
  }
  // An empty path would put the outbound at the root of the drive.
  command_line run;
  EXPECT_EQ(PARSE_REFUSED, parse({"poll", "1/2", "-P"}, &run));
  EXPECT_EQ(PARSE_REFUSED, parse({"poll", "1/2", "-P\\"}, &run));
  EXPECT_EQ(PARSE_REFUSED, parse({"poll", "1/2", "-P//"}, &run));
}

TEST(ParseCommandLine, LastPasswordWinsWhereverItStands) {
  command_line run;
  ASSERT_EQ(PARSE_OK, parse({"get", "!first", "1/2", "A.ZIP", "!second"}, &run));
  EXPECT_EQ("!second", run.options.password);
  // Empty, or with a blank: the request line would read otherwise.
  EXPECT_EQ(PARSE_REFUSED, parse({"get", "1/2", "!"}, &run));
  EXPECT_EQ(PARSE_REFUSED, parse({"get", "1/2", "!sec ret"}, &run));
  ASSERT_EQ(PARSE_OK, parse({"get", "1/2", "!12345678"}, &run));
  EXPECT_EQ("!12345678", run.options.password);
  EXPECT_EQ(PARSE_REFUSED, parse({"get", "1/2", "!123456789"}, &run));
}

// Skipped with a message: the rest of the run is done, and it ends with
// status 1.
TEST(ParseCommandLine, SwitchesThatAddNoDestination) {
  command_line run;
  // A flavour switch alone refuses the run: the address after a blank
  // would take the verb's own flavour.
  EXPECT_EQ(PARSE_REFUSED, parse({"poll", "-C", "-q", "-c7", "1/2"}, &run));
  ASSERT_EQ(PARSE_OK, parse({"poll", "-c7", "1/2"}, &run));
  EXPECT_EQ(1u, run.destinations.size());
  EXPECT_EQ(1, run.skipped_args);
  ASSERT_EQ(PARSE_OK, parse({"poll", "1/2", "-c7"}, &run));
  EXPECT_EQ(2u, run.destinations.size());
  EXPECT_EQ(0, run.skipped_args);
}

TEST(ParseCommandLine, ThirtyFileArgumentsTakePart) {
  std::vector<std::string> names;
  for (int i = 0; i < 32; ++i)
    names.push_back("f" + std::to_string(i));
  // The pointers are taken only when the list of names is complete: a string added later could
  // move the others and leave the pointers dangling.
  std::vector<const char*> args{"send"};
  for (const std::string& n : names)
    args.push_back(n.c_str());
  command_line run;
  ASSERT_EQ(PARSE_OK, parse(args, &run));
  // Of the 32 names, f30 and f31 are left out without refusing the run.
  ASSERT_EQ(30u, run.file_args.size());
  EXPECT_EQ("F0", run.file_args.front());
  EXPECT_EQ("F29", run.file_args.back());
}

TEST(ParseCommandLine, TwentySixthDestinationRefusesTheRun) {
  std::vector<std::string> addresses;
  for (int i = 1; i <= 26; ++i)
    addresses.push_back("1/" + std::to_string(i));
  std::vector<const char*> args{"poll"};
  for (int i = 0; i < 25; ++i)
    args.push_back(addresses[i].c_str());
  command_line run;
  ASSERT_EQ(PARSE_OK, parse(args, &run));
  EXPECT_EQ(25, static_cast<int>(run.destinations.size()));
  args.push_back("7");   // a file argument, not an address
  ASSERT_EQ(PARSE_OK, parse(args, &run));
  args.push_back("-H26");
  EXPECT_EQ(PARSE_REFUSED, parse(args, &run));
  args.back() = addresses[25].c_str();
  EXPECT_EQ(PARSE_REFUSED, parse(args, &run));
}

// On POSIX hosts "/" begins a host path, never a switch; on Windows it
// begins a switch, as on DOS.
TEST(ParseCommandLine, SlashBeginsAHostPathOrASwitchByHost) {
  command_line run;
  // A build runs only the half that fits its host, so a change to the handling of "/" needs a run
  // on both kinds.
  if (slash_starts_switch()) {
    ASSERT_EQ(PARSE_OK, parse({"send", "/C1/2", "/pD:\\OUT", "A.ZIP"}, &run));
    ASSERT_EQ(1, static_cast<int>(run.destinations.size()));
    EXPECT_EQ('C', run.destinations[0].flavour);
    EXPECT_EQ("D:\\OUT", run.outbound_path);
    return;
  }
  ASSERT_EQ(PARSE_OK, parse({"send", "/srv/Files/a.zip", "/h", "1/2", "/p"}, &run));
  EXPECT_EQ(1, static_cast<int>(run.destinations.size()));
  // "/h" and "/p" would be switches with a "-"; here they are file arguments, in the order given.
  EXPECT_EQ((std::vector<std::string>{"/SRV/FILES/A.ZIP", "/H", "/P"}),
            run.file_args);
  EXPECT_EQ("/srv/Files/a.zip", run.given_args[0]);
  EXPECT_EQ("C:\\Outbound", run.outbound_path);
}

TEST(ParseCommandLine, InheritsTheNetOfTheDestinationJustBefore) {
  command_line run;
  ASSERT_EQ(PARSE_OK, parse({"poll", "1/2", "3/4", "-c5"}, &run));
  ASSERT_EQ(3, static_cast<int>(run.destinations.size()));
  // The net comes from 3/4, not from the first destination, so "-c5" is 3/5.
  EXPECT_EQ(3, run.destinations[2].net);
  EXPECT_EQ(5, run.destinations[2].node);
}

TEST(ParseCommandLine, RefusedBeforeAnythingIsWritten) {
  // A line break inside a name would start a second request line. The last two rows hold no bad
  // character: kill and trunc are refused for having two destinations, whether the second is bare
  // or a switch.
  const std::vector<std::vector<const char*>> lines = {
      {"get", "1/2", "A.ZIP\nSECRET.ZIP !stolen"},
      {"get", "1/2", ""},
      {"get", "1/2", "A.ZIP", "!pw\x7f"},
      {"send", "1/2", "X\tY"},
      {"kill", "A.ZIP", "1/2", "1/3"},
      {"trunc", "A.ZIP", "1/2", "-c3"},
  };
  for (const auto& args : lines) {
    command_line run;
    EXPECT_EQ(PARSE_REFUSED, parse(args, &run)) << args.back();
  }
  // Every control character, in a file argument and in a password.
  for (int c = 1; c < 0x20; ++c) {
    // The loop starts at 1 because a zero byte would end the C string early and the parser would
    // see just "A".
    std::string file = std::string("A") + static_cast<char>(c) + "B.ZIP";
    std::string password = std::string("!p") + static_cast<char>(c);
    command_line run;
    EXPECT_EQ(PARSE_REFUSED, parse({"get", "1/2", file.c_str()}, &run)) << c;
    EXPECT_EQ(PARSE_REFUSED,
              parse({"get", "1/2", "A.ZIP", password.c_str()}, &run))
        << c;
  }
  command_line run;
  EXPECT_EQ(PARSE_OK, parse({"kill", "A.ZIP", "1/2"}, &run));
  // 65535 is the highest number accepted. "-c0" takes net 65535 and gives 65535/0, so node 0 is
  // valid where a first number of 0 is not.
  EXPECT_EQ(PARSE_OK, parse({"poll", "65535/65535", "0/0", "-c0"}, &run));
  EXPECT_EQ(2, static_cast<int>(run.destinations.size()));  // 0/0 is a file argument
}
