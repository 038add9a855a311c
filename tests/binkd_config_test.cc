// The reader of binkd's configuration: its words, its includes, and the
// keywords that Kavri takes from it.
#include "config/binkd_config.h"
#include "config/binkd_unit.h"
#include "outbound/mailer.h"

#include <cstdlib>
#include <filesystem>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "scratch.h"

// The C++ literals double each backslash, so the reader sees half as many. A backslash makes the
// next character literal, inside quotes as well: "C:\\" in the file is the word C:\. Quotes may
// open and close in the middle of a word, which makes x"y z"w the single word "xy zw". A quote
// left open runs to the end of the line, and "%%" stands for one "%".
TEST(ConfigWords, AsBinkdReadsThem) {
  struct {
    const char* line;
    std::vector<std::string> words;
  } cases[] = {
      {"domain fidonet /var/spool/ftn/outb 2",
       {"domain", "fidonet", "/var/spool/ftn/outb", "2"}},
      {"  sysname\t\"Ivan's BBS\"  ", {"sysname", "Ivan's BBS"}},
      {"ftrans \"C:\\\\\" \"/\"", {"ftrans", "C:\\", "/"}},
      {"a\\ b c", {"a b", "c"}},
      {"a\\\"b", {"a\"b"}},
      {"x\"y z\"w", {"xy zw"}},
      {"word # a comment", {"word"}},
      {"# the whole line", {}},
      {"a#b", {"a#b"}},  // "#" inside a word is no comment
      {"100%% sure", {"100%", "sure"}},
      {"", {}},
      {"tail \"unclosed quote", {"tail", "unclosed quote"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.words, config_words(c.line)) << c.line;
}

TEST(ConfigWords, EnvironmentVariables) {
  // Read through the host's environment; set here on every host.
#ifdef _WIN32
  _putenv_s("KAVRI_TEST_SPOOL", "/srv/ftn");
#else
  setenv("KAVRI_TEST_SPOOL", "/srv/ftn", 1);
#endif
  // The value is joined to the text that follows it in the same word.
  EXPECT_EQ((std::vector<std::string>{"domain", "f", "/srv/ftn/out", "2"}),
            config_words("domain f %KAVRI_TEST_SPOOL%/out 2"));
  // An unset variable is replaced by nothing, and the rest of the word remains.
  EXPECT_EQ((std::vector<std::string>{"x", "/y"}),
            config_words("x %KAVRI_TEST_UNSET_VARIABLE%/y"));
}

class config_test : public scratch_test {
 protected:
  // Returns the full path, so that a test can put it into the text of another file or hand it
  // straight to the reader.
  std::string file(const std::string& name, const std::string& text) {
    std::string path = root + "/" + name;
    write_bytes(path, text);
    return path;
  }
};

TEST_F(config_test, KeywordsDomainsAliasesAndIncludes) {
  std::string inc = file("nodes.inc",
                         "node 2:5020/1@fidonet 127.0.0.1 -\n"
                         "ftrans \"\\\\\" \"/\"\n");
  std::string main = file("binkd.cfg",
                          "# binkd's own keywords are passed over\n"
                          "sysname \"Test\"\n"
                          "domain fidonet /srv/ftn/out/ 2\n"
                          "domain fido alias-for fidonet\n"
                          "domain f alias-for fido\n"
                          "domain othernet \"/srv/ftn/other net\" 7\n"
                          "address 2:5020/999@fidonet 7:1/1@othernet\n"
                          "ftrans \"C:\\\\\" \"/srv/fido/\"\n"
                          "include " + inc + "\n"
                          "defnode -\n");
  binkd_config c;
  std::string error;
  ASSERT_TRUE(read_binkd_config(main, &c, &error)) << error;
  // The lookups return null when they find nothing, so the test stops here before it follows the
  // pointer.
  ASSERT_NE(nullptr, default_domain(c));
  // The separator at the end of the path in the file is dropped.
  EXPECT_EQ("/srv/ftn/out", default_domain(c)->outbound);
  EXPECT_EQ(2, default_domain(c)->zone);
  // "F" leads to f, then to fido, then to fidonet, and the result is the real domain, not an
  // alias.
  ASSERT_NE(nullptr, find_domain(c, "F"));  // through two aliases, any case
  EXPECT_EQ("fidonet", find_domain(c, "F")->name);
  EXPECT_EQ("/srv/ftn/other net", find_domain(c, "othernet")->outbound);
  EXPECT_EQ(nullptr, find_domain(c, "nonet"));
  EXPECT_EQ((std::vector<std::string>{"2:5020/999@fidonet", "7:1/1@othernet"}),
            c.addresses);
  EXPECT_EQ((std::vector<std::string>{"2:5020/1@fidonet"}), c.nodes);
  EXPECT_TRUE(c.defnode);
  // The rules in the order given, the included one after.
  ASSERT_EQ(2u, c.ftrans.size());
  EXPECT_EQ("C:\\", c.ftrans[0].from);
  EXPECT_EQ("/srv/fido/", c.ftrans[0].to);
  // The order of the rules matters. The first, matched without regard to case, makes
  // "/srv/fido/files\a.zip", and the second then gives "/srv/fido/files/a.zip". The other way
  // round, "c:\" would already be "c:/" and the first rule would find nothing.
  EXPECT_EQ("/srv/fido/files/a.zip", apply_ftrans(c, "c:\\files\\a.zip"));
  // Every occurrence, not only the first.
  EXPECT_EQ("/srv/fido/x//srv/fido/y", apply_ftrans(c, "C:\\x\\C:\\y"));
}

TEST_F(config_test, RefusedWithTheFileAndTheLine) {
  // The paths are composed before the files exist, since each file names the other.
  std::string loop_a = root + "/a.cfg", loop_b = root + "/b.cfg";
  file("a.cfg", "include " + loop_b + "\n");
  file("b.cfg", "\ninclude " + loop_a + "\n");
  // An empty error marks the rows where the fault lies with an included file; for these the loop
  // only checks that the message names a path under the scratch directory. Lines count from 1 and
  // blank ones count too, which is why the second row expects ":2:".
  struct {
    std::string text;
    std::string error;  // after the file's path
  } cases[] = {
      {"domain fidonet /out\n", ":1: a domain line needs a name, an outbound "
                                "and a zone"},
      {"\ndomain fidonet /out 0\n",
       ":2: the zone '0' is not a number from 1 to 65535"},
      {"domain fidonet /out 65536\n",
       ":1: the zone '65536' is not a number from 1 to 65535"},
      {"domain f alias-for nowhere\n",
       ":1: domain f is an alias of 'nowhere', which is no domain before it"},
      {"include " + root + "/missing.cfg\n", ""},
      {"include " + loop_a + "\n", ""},
  };
  for (const auto& c : cases) {
    // The same name is used for each row, so the new text has to replace the old.
    std::string path = file("bad.cfg", c.text);
    binkd_config config;
    std::string error;
    EXPECT_FALSE(read_binkd_config(path, &config, &error)) << c.text;
    if (!c.error.empty())
      EXPECT_EQ(path + c.error, error);
    else
      EXPECT_NE(std::string::npos, error.find(root)) << error;
  }
  binkd_config config;
  std::string error;
  EXPECT_FALSE(read_binkd_config(loop_a, &config, &error));
  EXPECT_NE(std::string::npos, error.find("includes itself")) << error;
  // A configuration that is itself absent has no including line, so the message starts with its
  // path and has no line number.
  EXPECT_FALSE(read_binkd_config(root + "/none.cfg", &config, &error));
  EXPECT_EQ(root + "/none.cfg: can't read it (No such file or directory)",
            error);
}

// The sample that Debian's binkd package installs is read as binkd reads
// it, and gives its outbound and default zone. The sample comes from the
// package itself (scripts/test), never from the machine's /etc/binkd: its
// include names the package's binkd.inc instead.
TEST_F(config_test, DebianSampleReadWithoutError) {
#ifdef _WIN32
  GTEST_SKIP() << "the sample is a Debian file";
#endif
  const std::string dir = KAVRI_DEBIAN_SAMPLE;
  if (!exists(dir + "/binkd.cfg"))
    GTEST_SKIP() << dir << "/binkd.cfg is not there (scripts/test takes it "
                 << "from binkd's package)";
  std::string text = read_bytes(dir + "/binkd.cfg");
  size_t at = text.find("include /etc/binkd/binkd.inc");
  ASSERT_NE(std::string::npos, at);
  text.replace(at, 28, "include " + dir + "/binkd.inc");
  std::string sample = file("binkd.cfg", text);
  binkd_config c;
  std::string error;
  ASSERT_TRUE(read_binkd_config(sample, &c, &error)) << error;
  ASSERT_NE(nullptr, default_domain(c));
  EXPECT_EQ("/var/spool/ftn/outb", default_domain(c)->outbound);
  EXPECT_EQ(2, default_domain(c)->zone);
  EXPECT_EQ("fidonet", find_domain(c, "fidonet.org")->name);
}

// A hostile configuration is refused at once, within bounds: includes 32
// deep, ftrans rules that could make a 4096-byte path longer than 65536;
// a long chain of aliases is followed in one step. A configuration that
// is a symbolic link is read, as binkd reads it; an include that cannot be
// read is named with the line that includes it.
TEST_F(config_test, BoundsLinksAndIncludesAsBinkdReadsThem) {
  binkd_config config;
  std::string error;
  // Forty files, each including the next.
  for (int i = 0; i < 40; ++i)
    file("deep" + std::to_string(i) + ".cfg",
         "include " + root + "/deep" + std::to_string(i + 1) + ".cfg\n");
  file("deep40.cfg", "domain fidonet /out 2\n");
  EXPECT_FALSE(read_binkd_config(root + "/deep0.cfg", &config, &error));
  EXPECT_EQ(root + "/deep31.cfg:1: includes nest deeper than 32 files", error);

  // Twenty files, each including the next twice: within the depth, but
  // a million includes in all. Refused once 256 files are read.
  for (int i = 0; i < 20; ++i) {
    std::string next = "include " + root + "/twice" + std::to_string(i + 1) +
                       ".cfg\n";
    file("twice" + std::to_string(i) + ".cfg", next + next);
  }
  file("twice20.cfg", "node 1:2/3\n");
  EXPECT_FALSE(read_binkd_config(root + "/twice0.cfg", &config, &error));
  EXPECT_NE(std::string::npos,
            error.find(": includes read more than 256 files in all"))
      << error;

  std::string rules;
  for (int i = 0; i < 40; ++i)
    rules += "ftrans \"a\" \"aa\"\n";
  EXPECT_FALSE(read_binkd_config(file("grow.cfg", rules), &config, &error));
  EXPECT_EQ(root + "/grow.cfg:5: the ftrans rules up to here can make a path "
                   "of 4096 bytes longer than 65536",
            error);
  std::string four = "ftrans \"a\" \"aa\"\nftrans \"a\" \"aa\"\n"
                     "ftrans \"a\" \"aa\"\nftrans \"a\" \"aa\"\n";
  EXPECT_TRUE(read_binkd_config(file("four.cfg", four), &config, &error))
      << error;
  EXPECT_EQ("aaaaaaaaaaaaaaaa/b", apply_ftrans(config, "a/b"));

  std::string aliases = "domain fidonet /out 2\ndomain a0 alias-for fidonet\n";
  for (int i = 1; i < 3000; ++i)
    aliases += "domain a" + std::to_string(i) + " alias-for a" +
               std::to_string(i - 1) + "\n";
  ASSERT_TRUE(read_binkd_config(file("aliases.cfg", aliases), &config, &error))
      << error;
  ASSERT_NE(nullptr, find_domain(config, "A2999"));
  EXPECT_EQ("fidonet", find_domain(config, "a2999")->name);
  // A hundred thousand of them, each read in one step.
  for (int i = 3000; i < 100000; ++i)
    aliases += "domain a" + std::to_string(i) + " alias-for a" +
               std::to_string(i - 1) + "\n";
  ASSERT_TRUE(read_binkd_config(file("aliases.cfg", aliases), &config, &error))
      << error;
  EXPECT_EQ(100001u, config.domains.size());

  std::string including = file("including.cfg", "\ninclude " + root +
                                                    "/absent.cfg\n");
  EXPECT_FALSE(read_binkd_config(including, &config, &error));
  EXPECT_EQ(including + ":2: " + root +
                "/absent.cfg: can't read it (No such file or directory)",
            error);

#ifndef _WIN32
  std::string real = file("real.cfg", "domain fidonet /srv/out 2\n");
  ASSERT_EQ(0, symlink(real.c_str(), (root + "/link.cfg").c_str()));
  ASSERT_TRUE(read_binkd_config(root + "/link.cfg", &config, &error)) << error;
  EXPECT_EQ("/srv/out", default_domain(config)->outbound);
#endif
}

// Keywords in any case, and zones up to 65535.
TEST_F(config_test, KeywordsInAnyCaseAndTheLastZone) {
  // 65535 is the upper end of the zone range; 65536 is refused in the table of errors above.
  binkd_config config;
  std::string error;
  ASSERT_TRUE(read_binkd_config(file("case.cfg", "DOMAIN fidonet /out 65535\n"
                                                 "Domain fido Alias-For fidonet\n"
                                                 "FTrans \"a\" \"b\"\n"),
                                &config, &error))
      << error;
  EXPECT_EQ(65535, default_domain(config)->zone);
  ASSERT_NE(nullptr, find_domain(config, "fido"));
  EXPECT_EQ("fidonet", find_domain(config, "fido")->name);
  // Counting the rules shows that "FTrans" was taken as the keyword and not passed over like an
  // unknown one.
  EXPECT_EQ(1u, config.ftrans.size());
}

// An include loop through another spelling of a file's path is a loop.
TEST_F(config_test, AnIncludeLoopUnderAnotherSpellingIsALoop) {
  // The directory has to exist, or a POSIX system could not resolve "/sub/../b.cfg" and the read
  // would fail for a missing file instead of a loop.
  std::filesystem::create_directories(root + "/sub");
  std::string a = file("a.cfg", "include " + root + "/sub/../b.cfg\n");
  file("b.cfg", "include " + root + "/./a.cfg\n");
  binkd_config config;
  std::string error;
  EXPECT_FALSE(read_binkd_config(a, &config, &error));
  // The text is checked as well as the failure, since the limit on nesting would also end an
  // endless include, but with another message.
  EXPECT_NE(std::string::npos, error.find("includes itself")) << error;
}

// What a service's sandbox hides from binkd, and what it may not change.
TEST(BinkdService, WhatItHidesAndWhatItMayNotChange) {
  binkd_service s;
  s.found = true;
  s.private_tmp = true;
  s.private_tmp_from = s.protect_home_from = s.protect_system_from = "U";
  s.protect_home = "yes";
  s.protect_system = "strict";
  s.read_write_paths = {"/var/spool/ftn", "/var/log/binkd"};
  struct {
    const char* path;
    const char* hidden;
    const char* unwritable;
  } cases[] = {
      {"/tmp/a.zip", "PrivateTmp=yes in U", "PrivateTmp=yes in U"},
      {"/var/tmp/a.zip", "PrivateTmp=yes in U", "PrivateTmp=yes in U"},
      {"/tmpx/a.zip", "", "ProtectSystem=strict in U"},
      {"/home/sysop/a.zip", "ProtectHome=yes in U", "ProtectHome=yes in U"},
      {"/root/a.zip", "ProtectHome=yes in U", "ProtectHome=yes in U"},
      {"/run/user/1000/a.zip", "ProtectHome=yes in U", "ProtectHome=yes in U"},
      {"/srv/ftn/a.zip", "", "ProtectSystem=strict in U"},
      {"/var/spool/ftn/files/a.zip", "", ""},
      {"/var/spool/ftnx/a.zip", "", "ProtectSystem=strict in U"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.hidden, hidden_from_service(s, c.path)) << c.path;
    EXPECT_EQ(c.unwritable, unwritable_in_service(s, c.path)) << c.path;
  }
  s.protect_home = "read-only";
  EXPECT_EQ("", hidden_from_service(s, "/home/sysop/a.zip"));
  EXPECT_EQ("ProtectHome=read-only in U",
            unwritable_in_service(s, "/home/sysop/a.zip"));
  s.protect_system = "full";
  EXPECT_EQ("", unwritable_in_service(s, "/srv/ftn/a.zip"));
  EXPECT_EQ("ProtectSystem=full in U", unwritable_in_service(s, "/etc/x"));
  binkd_service none;
  EXPECT_EQ("", hidden_from_service(none, "/tmp/a.zip"));
}

// The index that list looks nodes up in answers as the pass over the node
// lines does, for every form of address: with or without a zone, in
// another domain, a point, a node of no line, and a node named twice
// (the first line's filebox wins).
TEST_F(config_test, TheNodeLineIndexAnswersAsThePassDoes) {
  std::string text =
      "domain fidonet /out 2\ndomain othernet /other 21\n"
      "node 2:5020/1 - pw c /box/a\n"
      "node 5020/2 - pw h /box/b\n"
      "node 2:5020/1 - pw - /box/second\n"
      "node 21:1/3@othernet - pw - /box/c\n"
      "node 2:5020/1.7 - pw - /box/point\n"
      "node 2:5020/4 -\n";
  std::string path = root + "/index.cfg";
  write_bytes(path, text);
  binkd_config config;
  std::string error;
  ASSERT_TRUE(read_binkd_config(path, &config, &error)) << error;
  const char* addresses[] = {"2:5020/1", "5020/1", "5020/2", "2:5020/2",
                             "21:1/3",   "1/3@othernet", "2:5020/1.7",
                             "5020/1.7", "2:5020/1.8", "2:5020/4",
                             "2:5020/9", "3:5020/1", "1:5020/2"};
  for (int default_zone : {0, 2, 21}) {
    node_line_index index = index_node_lines(config, default_zone);
    for (const char* a : addresses) {
      destination d;
      std::string ignored;
      ASSERT_EQ(DEST_ACCEPTED, parse_destination(a, nullptr, 'D', &d, &ignored))
          << a;
      EXPECT_EQ(binkd_filebox(config, d, default_zone),
                indexed_filebox(index, d))
          << a << " in zone " << default_zone;
      EXPECT_EQ(binkd_knows_node(config, d, default_zone),
                indexed_knows_node(index, d))
          << a << " in zone " << default_zone;
    }
  }
  destination first;
  std::string ignored;
  parse_destination("2:5020/1", nullptr, 'D', &first, &ignored);
  ASSERT_NE(nullptr, indexed_filebox(index_node_lines(config, 2), first));
  EXPECT_EQ("/box/a", indexed_filebox(index_node_lines(config, 2), first)->directory);
}

// Every keyword binkd reads is taken (Kavri's own readers and binkd's
// alone); one a letter away from any of them is refused at its line with
// the keyword meant, as binkd refuses it; a word far from every keyword is
// left for binkd. A node address that ends in a bare "@" is refused.
TEST_F(config_test, KeywordsAreCheckedAgainstBinkdsWholeList) {
  const std::string good =
      "domain fidonet /out 2\naddress 2:5020/1\nsysname x\nloglevel 4\n"
      "inbound /in\nftrans /a /b\ntry 3\nhold 1h\nkill-old-bsy 1h\n"
      "node 2:5020/2 - pw\ndefnode -\nzminsize 1024\nperl-hooks /x.pl\n"
      "rename-style postfix\n";
  binkd_config config;
  std::string error;
  ASSERT_TRUE(read_binkd_config(file("good.cfg", good), &config, &error))
      << error;
  EXPECT_EQ(1u, config.ftrans.size());
  EXPECT_EQ(3, config.tries);
  EXPECT_TRUE(config.defnode);
  struct {
    std::string line;
    std::string error;  // after the path and ":2: "; "" when read
  } cases[] = {
      // One letter of each keyword Kavri reads.
      {"domian fidonet /o 2", "'domian' is no keyword: did you mean domain?"},
      {"adress 2:1/1", "'adress' is no keyword: did you mean address?"},
      {"ftrns /a /b", "'ftrns' is no keyword: did you mean ftrans?"},
      {"nod 2:1/2 -", "'nod' is no keyword: did you mean node?"},
      {"defnod -", "'defnod' is no keyword: did you mean defnode?"},
      {"kill-old-bsi 1h",
       "'kill-old-bsi' is no keyword: did you mean kill-old-bsy?"},
      {"tyr 3", "'tyr' is no keyword: did you mean try?"},
      {"hodl 1h", "'hodl' is no keyword: did you mean hold?"},
      {"includ x.cfg", "'includ' is no keyword: did you mean include?"},
      // And of binkd's own.
      {"loglvel 4", "'loglvel' is no keyword: did you mean loglevel?"},
      {"inbuond /in", "'inbuond' is no keyword: did you mean inbound?"},
      {"temp-inbond /t", "'temp-inbond' is no keyword: did you mean "
                         "temp-inbound?"},
      // A bare "@" ends no address binkd reads.
      {"node 2:5020/3@ - pw",
       "the address '2:5020/3@' cannot be parsed: binkd refuses this line "
       "and does not start"},
      // Far from every keyword: binkd's to judge.
      {"frobnicate yes", ""},
  };
  for (const auto& c : cases) {
    std::string path = file("typo.cfg", "domain fidonet /out 2\n" + c.line + "\n");
    bool read = read_binkd_config(path, &config, &error);
    EXPECT_EQ(c.error.empty(), read) << c.line << ": " << error;
    if (c.error.empty())
      continue;
    std::string expected = path + ":2: " + c.error;
    if (c.error.find("did you mean") != std::string::npos)
      expected += " binkd refuses this line and does not start";
    EXPECT_EQ(expected, error) << c.line;
  }
}
