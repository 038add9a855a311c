#include <gtest/gtest.h>

#include "cli/args.h"

TEST(VerbKind, WholeWordsAndPrefixes) {
  struct {
    const char* word;
    uint16_t kind;
  } cases[] = {
      {"poll", RUN_POLL},     {"Poll", RUN_POLL},       {"polls", 0},
      {"get", RUN_GET},       {"gets", 0},              {"send", RUN_SEND},
      {"sending", 0},         {"stop", RUN_STOP},       {"stops", 0},
      {"hold", RUN_HOLD},     {"holds", 0},             {"CRASH", RUN_CRASH},
      {"crashes", 0},         {"norm", RUN_DIRECT},     {"normal", RUN_DIRECT},
      {"NORM", RUN_DIRECT},   {"nor", 0},               {"dir", RUN_DIRECT},
      {"DIRECT", RUN_DIRECT}, {"dirt", RUN_DIRECT},     {"di", 0},
      {"trunc", RUN_TRUNC},   {"truncate", RUN_TRUNC},  {"trun", 0},
      {"kill", RUN_KILL},     {"killall", RUN_KILL},    {"upda", RUN_UPDATE},
      {"UPDATE", RUN_UPDATE}, {"updates", RUN_UPDATE},  {"upd", 0},
      {"", 0},                {"p\xf6ll", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.kind, verb_kind(c.word)) << c.word;
}

static parse_result parse(std::vector<const char*> args, run_state* run) {
  args.insert(args.begin(), "kavri");
  return parse_command_line(static_cast<int>(args.size()), args.data(), run);
}

TEST(ParseCommandLine, NeedsAVerbAndOneMoreArgument) {
  run_state run;
  EXPECT_EQ(PARSE_USAGE, parse({}, &run));
  EXPECT_EQ(PARSE_USAGE, parse({"poll"}, &run));
  EXPECT_EQ(PARSE_USAGE, parse({"polls", "1/2"}, &run));
  EXPECT_EQ(PARSE_OK, parse({"poll", "1/2"}, &run));
  EXPECT_EQ(RUN_POLL, run.run_kind);
  EXPECT_EQ("C:\\Outbound", run.outbound_path);
}

TEST(ParseCommandLine, ClassifiesBareArguments) {
  run_state run;
  ASSERT_EQ(PARSE_OK, parse({"send", "1/2", "1/0", "0/5", "notes/x",
                             "65536/1", "12/notes.txt", "c:\\files\\*.zip"},
                            &run));
  ASSERT_EQ(3, run.destination_count);
  EXPECT_EQ(1, run.destination_table[1].net);
  EXPECT_EQ(0, run.destination_table[1].node);
  EXPECT_EQ(12, run.destination_table[2].net);
  EXPECT_EQ(0, run.destination_table[2].node);
  EXPECT_EQ((std::vector<std::string>{"0/5", "NOTES/X", "65536/1",
                                      "C:\\FILES\\*.ZIP"}),
            run.file_args);
}

TEST(ParseCommandLine, FlavourFromSwitchOrVerb) {
  struct {
    std::vector<const char*> args;
    char flavour;
  } cases[] = {
      {{"send", "-c1/2"}, 'C'}, {{"send", "/C1/2"}, 'C'},
      {{"send", "-n1/2"}, 'D'}, {{"send", "-o1/2"}, 'D'},
      {{"send", "-d1/2"}, 'D'}, {{"send", "-s1/2"}, '$'},
      {{"send", "-$1/2"}, '$'}, {{"send", "-q1/2"}, 'Q'},
      {{"send", "-h1/2"}, 'H'}, {{"hold", "1/2"}, 'H'},
      {{"crash", "1/2"}, 'C'},  {{"stop", "1/2"}, '$'},
      {{"poll", "1/2"}, 'D'},   {{"normal", "1/2"}, 'D'},
      {{"update", "1/2"}, 'D'}, {{"kill", "1/2"}, 'D'},
  };
  for (const auto& c : cases) {
    run_state run;
    ASSERT_EQ(PARSE_OK, parse(c.args, &run));
    ASSERT_EQ(1, run.destination_count) << c.args[1];
    EXPECT_EQ(c.flavour, run.destination_table[0].flavour) << c.args[1];
    EXPECT_EQ(1, run.destination_table[0].net);
    EXPECT_EQ(2, run.destination_table[0].node);
  }
}

TEST(ParseCommandLine, PathSwitchLastOneWinsAndLosesOneBackslash) {
  struct {
    std::vector<const char*> args;
    const char* path;
  } cases[] = {
      {{"poll", "1/2", "-PD:\\MAIL\\OUT\\"}, "D:\\MAIL\\OUT"},
      {{"poll", "-PC:\\"}, "C:"},
      {{"poll", "-P"}, ""},
      {{"poll", "-pC:\\X\\\\"}, "C:\\X\\"},
      {{"poll", "-PC:\\A", "1/2", "/PC:\\B"}, "C:\\B"},
      {{"poll", "-Pout/Lower"}, "out/Lower"},
  };
  for (const auto& c : cases) {
    run_state run;
    ASSERT_EQ(PARSE_OK, parse(c.args, &run));
    EXPECT_EQ(c.path, run.outbound_path);
  }
}

TEST(ParseCommandLine, LastPasswordWinsWhereverItStands) {
  run_state run;
  ASSERT_EQ(PARSE_OK, parse({"get", "!first", "1/2", "A.ZIP", "!second"}, &run));
  EXPECT_EQ("!second", run.request_password);
  ASSERT_EQ(PARSE_OK, parse({"get", "1/2", "!"}, &run));
  EXPECT_EQ("!", run.request_password);
  ASSERT_EQ(PARSE_OK, parse({"get", "1/2", "!12345678"}, &run));
  EXPECT_EQ("!12345678", run.request_password);
  EXPECT_EQ(PARSE_REFUSED, parse({"get", "1/2", "!123456789"}, &run));
}

TEST(ParseCommandLine, SwitchesThatAddNoDestination) {
  run_state run;
  ASSERT_EQ(PARSE_OK, parse({"poll", "-C", "/1/2", "-", "-R1/2", "-x"}, &run));
  EXPECT_EQ(0, run.destination_count);
  EXPECT_TRUE(run.file_args.empty());
}

TEST(ParseCommandLine, ThirtyFileArgumentsTakePart) {
  std::vector<std::string> names;
  for (int i = 0; i < 32; ++i)
    names.push_back("f" + std::to_string(i));
  std::vector<const char*> args{"send"};
  for (const std::string& n : names)
    args.push_back(n.c_str());
  run_state run;
  ASSERT_EQ(PARSE_OK, parse(args, &run));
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
  run_state run;
  ASSERT_EQ(PARSE_OK, parse(args, &run));
  EXPECT_EQ(25, run.destination_count);
  args.push_back("-C");  // no address: not a destination
  ASSERT_EQ(PARSE_OK, parse(args, &run));
  args.push_back("7");   // a file argument, not an address
  ASSERT_EQ(PARSE_OK, parse(args, &run));
  args.push_back("-H26");
  EXPECT_EQ(PARSE_REFUSED, parse(args, &run));
  args.back() = addresses[25].c_str();
  EXPECT_EQ(PARSE_REFUSED, parse(args, &run));
}
