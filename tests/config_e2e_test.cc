// Runs with binkd's configuration: where it puts the outbound, the zone and
// the domains, what overrides it, how its path rules shape flow lines, and
// what it refuses.
#include <sys/stat.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "harness.h"

class config_e2e_test : public kavri_test {
 protected:
  void SetUp() override {
    kavri_test::SetUp();
    if (testing_windows_build())
      GTEST_SKIP() << "POSIX only: binkd's configuration names POSIX paths";
    mkdir((root + "/FILES").c_str(), 0777);
    mkdir((root + "/other").c_str(), 0777);
    write_bytes(root + "/FILES/A.ZIP", "a");
  }
  // A configuration whose default domain is the scratch Outbound, zone 2.
  std::string config(const std::string& extra) {
    std::string path = root + "/binkd.cfg";
    write_bytes(path, "domain fidonet " + outbound + " 2\n"
                      "domain fido alias-for fidonet\n"
                      "domain othernet " + root + "/other 7\n"
                      "defnode -\n" + extra);
    return path;
  }
  run_result configured(std::vector<std::string> args,
                        const std::string& path, process_options o = {}) {
    args.push_back("--config=" + path);
    return kavri(args, o);
  }
  files all_files() const { return snapshot(root); }
};

TEST_F(config_e2e_test, OutboundZoneAndDomainsComeFromTheConfiguration) {
  std::string path = config("");
  run_result r = configured({"poll", "2:1/2", "1:1/5", "7:1/3@othernet",
                             "2:1/4@fido"},
                            path);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  files all = all_files();
  EXPECT_EQ(1u, all.count("Outbound/00010002.DLO"_host));
  EXPECT_EQ(1u, all.count("Outbound.001/00010005.DLO"_host));
  EXPECT_EQ(1u, all.count("other/00010003.DLO"_host));
  EXPECT_EQ(1u, all.count("Outbound/00010004.DLO"_host));
  // Each is echoed as given, its domain too.
  EXPECT_EQ("Creating DLO file for 2:1/2\n"
            "Creating DLO file for 1:1/5\n"
            "Creating DLO file for 7:1/3@othernet\n"
            "Creating DLO file for 2:1/4@fido\n",
            r.out);
  r = configured({"send", "C:\\FILES\\A.ZIP", "1/3@othernet"}, path);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(1u, count_of(r.out, " to 1/3@othernet\n")) << r.out;

  // KAVRI_CONFIG names it as well.
  process_options env;
  env.env["KAVRI_CONFIG"] = path;
  r = kavri({"poll", "2:1/9"}, env);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(exists(outbound + "/00010009.DLO"_host));
}

// The command line, then the environment, then the configuration.
TEST_F(config_e2e_test, CommandLineAndEnvironmentOverrideIt) {
  std::string path = config("");
  mkdir((root + "/mine").c_str(), 0777);
  process_options zone3;
  zone3.env["KAVRI_ZONE"] = "3";
  run_result r = configured({"poll", "2:1/2", "-PC:\\mine"}, path, zone3);
  EXPECT_EQ(0, r.status) << r.err;
  // -P replaces the outbound; KAVRI_ZONE says it is zone 3's.
  EXPECT_TRUE(exists(root + "/mine.002/00010002.DLO"_host));
  EXPECT_FALSE(exists(outbound + "/00010002.DLO"_host));
}

TEST_F(config_e2e_test, FlowLinesFollowThePathRules) {
  POSIX_ONLY("binkd's path rules turn DOS paths into POSIX ones");
  // Without rules binkd opens a line as a host path: the line is one.
  run_result r = configured({"send", "C:\\FILES\\A.ZIP", "1/2"}, config(""));
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(root + "/FILES/A.ZIP to 1/2\n", r.out);
  EXPECT_EQ(root + "/FILES/A.ZIP\r\n", read_bytes(outbound + "/00010002.DLO"_host));

  // With rules, drive C takes its root from them, and the line is the DOS
  // one that they turn into the file's host path.
  std::string rules = config("ftrans \"C:\\\\\" \"" + root +
                             "/\"\nftrans \"\\\\\" \"/\"\n");
  process_options unmapped;
  unmapped.env["KAVRI_DRIVE_C"] = std::nullopt;
  r = configured({"send", root + "/FILES/A.ZIP", "1/3"}, rules, unmapped);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("C:\\FILES\\A.ZIP to 1/3\n", r.out);

  // Rules that turn the DOS line elsewhere but leave the host path as it
  // is (Debian's sample rule is one): the line is the host path, which
  // binkd opens as it stands.
  std::string aside = config("ftrans \"C:\\\\\" \"/srv/elsewhere/\"\n"
                             "ftrans \"\\\\\" \"/\"\n");
  r = configured({"send", "C:\\FILES\\A.ZIP", "1/5"}, aside);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(root + "/FILES/A.ZIP to 1/5\n", r.out);
  EXPECT_EQ(root + "/FILES/A.ZIP\r\n", read_bytes(outbound + "/00010005.DLO"_host));

  // Rules that lead both elsewhere refuse the argument before anything is
  // written.
  std::string elsewhere = config("ftrans \"C:\\\\\" \"/srv/elsewhere/\"\n"
                                 "ftrans \"/FILES/\" \"/OTHER/\"\n"
                                 "ftrans \"\\\\\" \"/\"\n");
  files before = all_files();
  r = configured({"send", "C:\\FILES\\A.ZIP", "1/4"}, elsewhere);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("Can't attach 'C:\\FILES\\A.ZIP': binkd would look for "
            "/srv/elsewhere/FILES/A.ZIP, not for " + root +
                "/FILES/A.ZIP (the ftrans rules of " + elsewhere + ").\n",
            r.err);
  EXPECT_EQ(before, all_files());
}

TEST_F(config_e2e_test, RefusedBeforeAnythingIsWritten) {
  std::string path = config("");
  std::string bad = root + "/bad.cfg";
  write_bytes(bad, "sysname x\ndomain fidonet " + outbound + "\n");
  std::string high = root + "/high.cfg";
  write_bytes(high, "domain fidonet " + outbound + " 70000\n");
  struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{"poll", "1/2@nonet", "--config=" + path},
       "The domain of '1/2@nonet' is not in " + path + ".\n"},
      {{"poll", "1/2", "--config=" + bad},
       "Can't use the binkd configuration " + bad +
           ":2: a domain line needs a name, an outbound and a zone.\n"},
      {{"poll", "1/2", "--config=" + high},
       "Can't use the binkd configuration " + high +
           ":1: the zone '70000' is not a number from 1 to 65535.\n"},
      {{"poll", "1/2", "--config=" + root + "/none.cfg"},
       "Can't use the binkd configuration " + root +
           "/none.cfg: can't read it (No such file or directory).\n"},
  };
  for (const auto& c : cases) {
    files before = all_files();
    run_result r = kavri(c.args);
    EXPECT_EQ(1, r.status) << c.args[1];
    EXPECT_EQ(c.err, r.err) << c.args[1];
    EXPECT_EQ(before, all_files()) << c.args[1];
  }
}

// binkd neither calls nor sends to a node that it does not know: said once
// per destination, and the run goes on as it would.
TEST_F(config_e2e_test, NodesThatBinkdDoesNotKnowAreNamed) {
  std::string path = root + "/nodes.cfg";
  write_bytes(path, "domain fidonet " + outbound + " 2\n"
                    "node 2:1/2@fidonet 127.0.0.1 -\n"
                    "node 1/3.1 127.0.0.1 -\n");
  run_result r = kavri({"poll", "1/2", "2:1/3.1", "1/4", "--config=" + path});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("binkd knows no node 1/4: " + path +
                " has no node line for it and no defnode, so binkd will "
                "neither call it nor send it anything.\n",
            r.err);
  EXPECT_TRUE(exists(outbound + "/00010004.DLO"_host));
}

// A control byte in a configuration line would end a path where the host
// reads it: the line is refused with its file and number, and nothing is
// written.
TEST_F(config_e2e_test, ControlBytesInALineAreRefused) {
  mkdir((root + "/victim").c_str(), 0777);
  for (const std::string& bad : {std::string("\0", 1), std::string("\x01"),
                                 std::string("\x1b")}) {
    std::string path = root + "/binkd.cfg";
    write_bytes(path, "# a comment\ndomain fidonet " + outbound + bad +
                          "/../../victim 2\n");
    run_result r = configured({"poll", "1/2"}, path);
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos,
              r.err.find(path + ":2: it holds the control byte " +
                         std::to_string(static_cast<unsigned char>(bad[0]))))
        << r.err;
    EXPECT_EQ(files{}, snapshot(root + "/victim"));
    EXPECT_EQ(files{}, outbound_files());
  }
}

// Without --config= and KAVRI_CONFIG, the mailer's configuration at its
// default place is read when it is there (the test build takes that place
// from KAVRI_TEST_DEFAULT_CONFIG); KAVRI_CONFIG= (empty) reads none. The
// options of the whole run may stand before the verb.
TEST_F(config_e2e_test, TheDefaultConfigurationAndOptionsBeforeTheVerb) {
  std::string path = config("");
  process_options o = faulty("");
  o.env["KAVRI_CONFIG"] = std::nullopt;
  o.env["KAVRI_TEST_DEFAULT_CONFIG"] = path;
  run_result r = kavri({"poll", "1/2@othernet"}, o);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(exists(root + "/other/00010002.DLO"_host));  // othernet, zone 7

  o.env["KAVRI_TEST_DEFAULT_CONFIG"] = root + "/absent.cfg";
  r = kavri({"poll", "1/3"}, o);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(exists(outbound + "/00010003.DLO"_host));

  o.env["KAVRI_TEST_DEFAULT_CONFIG"] = path;
  o.env["KAVRI_CONFIG"] = "";
  r = kavri({"poll", "1/4@othernet"}, o);
  EXPECT_EQ(0, r.status) << r.err;  // no configuration: one outbound
  EXPECT_TRUE(exists(outbound + "/00010004.DLO"_host));
  EXPECT_FALSE(exists(root + "/other/00010004.DLO"_host));

  r = kavri({"--config=" + path, "-PC:\\Outbound", "poll", "1/5@othernet"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(exists(root + "/other/00010005.DLO"_host));
}

// An address without a domain lies in the domain binkd gives its zone: the
// domain whose default zone it is, else that of our own address in the
// zone. Its outbound and its node line are that domain's.
TEST_F(config_e2e_test, AZoneWithoutADomainIsInTheDomainOfThatZone) {
  mkdir((root + "/third").c_str(), 0777);
  std::string path = root + "/domains.cfg";
  write_bytes(path, "domain fidonet " + outbound + " 2\n"
                    "domain othernet " + root + "/other 7\n"
                    "domain third " + root + "/third 9\n"
                    "address 2:5020/1@fidonet 8:1/1@othernet\n"
                    "node 1/1@othernet 127.0.0.1 -\n"
                    "node 2:1/3 127.0.0.1 -\n");
  struct {
    std::string address;
    std::string file;     // below the scratch root
    bool known;           // binkd has a node line for it
  } cases[] = {
      {"7:1/1", "other/00010001.DLO"_host, true},
      {"1/1@othernet", "other/00010001.DLO"_host, true},
      {"9:1/2", "third/00010002.DLO"_host, false},
      {"8:1/4", "other.008/00010004.DLO"_host, false},  // our own address's domain
      {"2:1/3", "Outbound/00010003.DLO"_host, true},
      {"1/1", "Outbound/00010001.DLO"_host, false},  // fidonet's, not othernet's
      // A node's line does not serve its points.
      {"2:1/3.5", "Outbound/00010003.pnt/00000005.DLO"_host, false},
  };
  for (const auto& c : cases) {
    run_result r = configured({"poll", c.address}, path);
    EXPECT_EQ(0, r.status) << c.address << r.err;
    EXPECT_TRUE(exists(root + "/" + c.file)) << c.address;
    EXPECT_EQ(c.known, r.err.find("binkd knows no node") == std::string::npos)
        << c.address << ": " << r.err;
    // list names the same as a problem of the node.
    r = configured({"list", c.address}, path);
    EXPECT_EQ(c.known, r.out.find("binkd has no node line for") ==
                           std::string::npos)
        << c.address << ": " << r.out;
  }
}

// list without destinations reads every domain's outbound, and names each
// node with its domain.
TEST_F(config_e2e_test, ListShowsEveryDomain) {
  std::string path = config("");
  write_bytes(outbound + "/00010002.DLO"_host, "");
  write_bytes(root + "/other/00010003.CLO"_host, "");
  run_result r = configured({"list"}, path);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos, r.out.find("2:1/2@fidonet (")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("7:1/3@othernet (")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("-- 2 nodes")) << r.out;
  EXPECT_EQ(0u, r.out.find("binkd's configuration: " + path + "\n")) << r.out;
  r = configured({"list", "--json"}, path);
  EXPECT_NE(std::string::npos, r.out.find("\"domain\":\"othernet\"")) << r.out;
}

// An empty --config= names no file: refused before anything is written.
TEST_F(config_e2e_test, AnEmptyConfigOptionIsRefused) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"poll", "1/2", "--config="},
        {"--config=", "poll", "1/2"}}) {
    run_result r = kavri(args);
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("The file after --config= is empty.\n", r.err);
    EXPECT_EQ(files{}, outbound_files());
  }
}

// list says of each node whether binkd will call it at all.
TEST_F(config_e2e_test, ListNamesNodesThatBinkdDoesNotKnow) {
  std::string path = root + "/nodes.cfg";
  write_bytes(path, "domain fidonet " + outbound + " 2\n"
                    "node 2:1/2 127.0.0.1 -\n");
  write_bytes(outbound + "/00010002.DLO"_host, "");
  write_bytes(outbound + "/00010003.DLO"_host, "");
  run_result r = configured({"list", "--json"}, path);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(std::string::npos, r.out.find("no node line for 2:1/2 "))
      << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("binkd has no node line for 2:1/3 and no defnode: it "
                       "neither calls nor sends"))
      << r.out;
}

// With kill-old-bsy, list says when binkd removes a flag by itself.
TEST_F(config_e2e_test, ListSaysWhenBinkdRemovesAnOldFlag) {
  std::string path = config("kill-old-bsy 12h\n");
  write_bytes(outbound + "/00010002.DLO"_host, "");
  write_bytes(outbound + "/00010002.bsy", "99999999\n");
  set_times(outbound + "/00010002.bsy", 1924322400, 1924322400);  // 2030-12-24 06:00
  run_result r = configured({"list", "1/2"}, path);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos,
            r.out.find("; binkd removes it from 2030-12-24 18:00 "
                       "(kill-old-bsy)"))
      << r.out;
  r = configured({"list", "--json", "1/2"}, path);
  EXPECT_NE(std::string::npos, r.out.find("\"binkd_removes_at\":1924365600"))
      << r.out;
  // A flag older than kill-old-bsy is never given a time already past.
  long long now = time(nullptr);
  set_times(outbound + "/00010002.bsy", now - 13 * 3600, now - 13 * 3600);
  r = configured({"list", "1/2"}, path);
  EXPECT_NE(std::string::npos,
            r.out.find("; binkd removes it when it next looks: it is older "
                       "than kill-old-bsy"))
      << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("removes it from")) << r.out;
}

// The first run on Debian's own sample configuration (taken from binkd's
// package by scripts/test, its outbound moved into the scratch): the
// sample's second domain, whose outbound was never made, holds nothing.
TEST_F(config_e2e_test, TheFirstRunOnDebiansSampleWorks) {
  const std::string dir = KAVRI_DEBIAN_SAMPLE;
  if (!exists(dir + "/binkd.cfg"))
    GTEST_SKIP() << dir << "/binkd.cfg is not there (scripts/test takes it "
                 << "from binkd's package)";
  std::string text = read_bytes(dir + "/binkd.cfg");
  for (auto [from, to] :
       {std::pair<std::string, std::string>{"include /etc/binkd/binkd.inc",
                                            "include " + dir + "/binkd.inc"},
        {"domain fidonet /var/spool/ftn/outb", "domain fidonet " + outbound}}) {
    size_t at = text.find(from);
    ASSERT_NE(std::string::npos, at) << from;
    text.replace(at, from.size(), to);
  }
  write_bytes(root + "/binkd.cfg", text);
  write_bytes(outbound + "/00010002.clo", "");
  run_result r = kavri({"list", "--config=" + root + "/binkd.cfg"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos,
            r.out.find("Nothing is queued in domain pascalnet: its outbound "
                       "d:\\fido\\outbound\\pascalne does not exist.\n"))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find("2:1/2")) << r.out;
}

// What binkd refuses, Kavri refuses at the same line: a node line whose
// address binkd cannot read. A variable that is not set, in a path, is
// named: binkd reads it as nothing.
TEST_F(config_e2e_test, WhatBinkdRefusesIsRefusedAtItsLine) {
  std::string path = config("node 2:5020/x 127.0.0.1 pw\n");
  run_result r = configured({"poll", "1/2"}, path);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Can't use the binkd configuration " + path + ":5: the address "
            "'2:5020/x' cannot be parsed: binkd refuses this line and does "
            "not start.\n",
            r.err);
  EXPECT_EQ(files{}, outbound_files());
  for (const char* good : {"2:5020/1", "5020/1", "2:5020/1.3@fidonet",
                           "2:5020/1@fido"}) {
    r = configured({"poll", "1/2"}, config(std::string("node ") + good +
                                           " 127.0.0.1 pw\n"));
    EXPECT_EQ(0, r.status) << good << ": " << r.err;
  }
  // A keyword a letter away from one Kavri reads is a mistyping of it:
  // refused at its line, not read on into the lines after it.
  write_bytes(root + "/typo.cfg", "domian fidonet " + outbound + " 2\n"
                                  "domain fido alias-for fidonet\n");
  r = configured({"poll", "1/2"}, root + "/typo.cfg");
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Can't use the binkd configuration " + root + "/typo.cfg:1: "
            "'domian' is no keyword: did you mean domain? binkd refuses this "
            "line and does not start.\n",
            r.err);
  r = configured({"poll", "1/2"},
                 config("sysname \"x\"\nnodeinfo 115200,TCP,BINKP\n"));
  EXPECT_EQ(0, r.status) << r.err;
  write_bytes(root + "/unset.cfg",
              "domain fidonet " + outbound + "%KAVRI_TEST_UNSET% 2\n"
              "defnode -\n");
  process_options o;
  o.env["KAVRI_TEST_UNSET"] = std::nullopt;
  r = configured({"poll", "1/3"}, root + "/unset.cfg", o);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(root + "/unset.cfg:1: %KAVRI_TEST_UNSET% is not set, and binkd "
                   "reads it as nothing.\n",
            r.err);
}

// Where binkd runs under systemd, its unit's sandbox decides what binkd
// can send: a file the service hides (PrivateTmp, ProtectHome) is refused
// for send, one it may not write (ProtectSystem=strict outside its
// ReadWritePaths) for trunc and kill, each naming the setting and the
// file that sets it; list names such lines. A drop-in changes a setting.
TEST_F(config_e2e_test, WhatBinkdsServiceCannotReachIsRefused) {
  std::string units = root + "/units", lib = root + "/lib";
  std::filesystem::create_directories(units + "/binkd.service.d");
  std::filesystem::create_directories(lib);
  std::filesystem::create_directories(root + "/spool");
  write_bytes(lib + "/binkd.service",
              "[Unit]\nDescription=binkd\n[Service]\nUser=ftn\n"
              "PrivateTmp=yes\nProtectHome=yes\nProtectSystem=strict\n"
              "ReadWritePaths=/var/log/binkd/ /var/spool/ftn/\n");
  write_bytes(root + "/FILES/B.ZIP", "b");
  write_bytes(root + "/spool/S.ZIP", "s");
  process_options o = faulty("");
  o.env["KAVRI_TEST_UNIT_DIRS"] = units + "\n" + lib;
  // The service's outbound is the configuration's.
  o.env["KAVRI_CONFIG"] = config("");
  // The scratch is below /tmp, which the service's own /tmp hides.
  run_result r = kavri({"send", "C:\\FILES\\A.ZIP", "1/2"}, o);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Can't attach 'C:\\FILES\\A.ZIP': binkd's service cannot see " +
                root + "/FILES/A.ZIP (PrivateTmp=yes in " + lib +
                "/binkd.service); attach it from below a directory the "
                "service may see, such as /var/spool/ftn.\n",
            r.err);
  EXPECT_EQ(files{}, outbound_files());
  // A drop-in of the directory read first: /tmp shown, the spool writable.
  write_bytes(units + "/binkd.service.d/local.conf",
              "[Service]\nPrivateTmp=no\nReadWritePaths=" + root + "/spool\n");
  r = kavri({"send", "C:\\FILES\\A.ZIP", "1/2"}, o);
  EXPECT_EQ(0, r.status) << r.err;
  r = kavri({"kill", "C:\\FILES\\B.ZIP", "1/3"}, o);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Can't attach 'C:\\FILES\\B.ZIP': binkd's service may not change " +
                root + "/FILES/B.ZIP (ProtectSystem=strict in " + lib +
                "/binkd.service); attach it from below a directory the "
                "service may write, such as /var/spool/ftn.\n",
            r.err);
  r = kavri({"trunc", "C:\\spool\\S.ZIP", "1/4"}, o);
  EXPECT_EQ(0, r.status) << r.err;
  // list names a queued line that the service cannot work.
  // As send writes it with the configuration: the host path.
  write_bytes(outbound + "/00010005.DLO"_host, "^" + root + "/FILES/B.ZIP\r\n");
  r = kavri({"list", "1/5"}, o);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos,
            r.out.find(root + "/FILES/B.ZIP is queued to be removed once "
                       "sent, but binkd's service may not change it "
                       "(ProtectSystem=strict in " + lib + "/binkd.service)"))
      << r.out;
  // An outbound that is not binkd's is none of the service's concern.
  r = kavri({"kill", "C:\\FILES\\B.ZIP", "1/6", "-PC:\\other"}, o);
  EXPECT_EQ(0, r.status) << r.err;
  // Without a unit, nothing changes.
  o.env["KAVRI_TEST_UNIT_DIRS"] = root + "/none";
  r = kavri({"kill", "C:\\FILES\\B.ZIP", "1/6"}, o);
  EXPECT_EQ(0, r.status) << r.err;
}

// How binkd's unit is read, as systemd reads it: "-" before a path of
// ReadWritePaths= (ignore it when missing) still names the path, and a
// drop-in of a directory read first hides one of the same name in a
// directory read later. Each case: may kill attach a file of the spool
// that ProtectSystem=strict guards?
TEST_F(config_e2e_test, BinkdsUnitIsReadAsSystemdReadsIt) {
  const std::string units = root + "/units", lib = root + "/lib";
  const std::string spool = root + "/spool";
  struct {
    const char* why;
    std::string service;               // lib/binkd.service's [Service]
    std::string early_dropin;          // units/binkd.service.d/x.conf
    std::string late_dropin;           // lib/binkd.service.d/x.conf
    bool allowed;
  } cases[] = {
      {"the spool among ReadWritePaths",
       "ProtectSystem=strict\nReadWritePaths=" + spool + "\n", "", "", true},
      {"a \"-\" before it: the path still counts",
       "ProtectSystem=strict\nReadWritePaths=-" + spool + "\n", "", "", true},
      {"not among them", "ProtectSystem=strict\nReadWritePaths=/var/x\n", "",
       "", false},
      {"a later drop-in of the same name is hidden by an earlier one",
       "ProtectSystem=strict\nReadWritePaths=" + spool + "\n",
       "[Service]\nUser=ftn\n", "[Service]\nReadWritePaths=\n", true},
      {"a later drop-in of its own name is read",
       "ProtectSystem=strict\nReadWritePaths=" + spool + "\n", "",
       "[Service]\nReadWritePaths=\n", false},
  };
  std::filesystem::create_directories(spool);
  write_bytes(spool + "/S.ZIP", "s");
  for (const auto& c : cases) {
    std::filesystem::remove_all(units);
    std::filesystem::remove_all(lib);
    std::filesystem::create_directories(units + "/binkd.service.d");
    std::filesystem::create_directories(lib + "/binkd.service.d");
    write_bytes(lib + "/binkd.service",
                "[Unit]\nDescription=binkd\n[Service]\nUser=ftn\n" + c.service);
    if (!c.early_dropin.empty())
      write_bytes(units + "/binkd.service.d/x.conf", c.early_dropin);
    if (!c.late_dropin.empty())
      write_bytes(lib + "/binkd.service.d/x.conf", c.late_dropin);
    std::filesystem::remove_all(outbound);
    mkdir(outbound.c_str(), 0777);
    process_options o = faulty("");
    o.env["KAVRI_TEST_UNIT_DIRS"] = units + "\n" + lib;
    o.env["KAVRI_CONFIG"] = config("");
    run_result r = kavri({"kill", "C:\\spool\\S.ZIP", "1/2"}, o);
    EXPECT_EQ(c.allowed ? 0 : 1, r.status) << c.why << ": " << r.err;
    if (!c.allowed) {
      EXPECT_NE(std::string::npos,
                r.err.find("binkd's service may not change " + spool +
                           "/S.ZIP"))
          << c.why << ": " << r.err;
    }
  }
}

// binkd's service is judged by what binkd opens: the line's path and the
// file its links lead to. A link in the writable spool to a file the
// service may not change is refused for kill, and list names such a line
// with where its link leads.
TEST_F(config_e2e_test, TheServiceIsJudgedByWhereALinkLeads) {
  POSIX_ONLY("symbolic links are POSIX's here");
  const std::string units = root + "/units", lib = root + "/lib";
  const std::string spool = root + "/spool";
  std::filesystem::create_directories(units);
  std::filesystem::create_directories(lib);
  std::filesystem::create_directories(spool);
  write_bytes(lib + "/binkd.service",
              "[Unit]\nDescription=binkd\n[Service]\nUser=ftn\n"
              "ProtectSystem=strict\nReadWritePaths=" + spool + "\n");
  write_bytes(root + "/FILES/B.ZIP", "b");
  ASSERT_EQ(0, symlink((root + "/FILES/B.ZIP").c_str(),
                       (spool + "/link.zip").c_str()));
  write_bytes(spool + "/own.zip", "o");
  process_options o = faulty("");
  o.env["KAVRI_TEST_UNIT_DIRS"] = units + "\n" + lib;
  o.env["KAVRI_CONFIG"] = config("");
  run_result r = kavri({"kill", "C:\\spool\\link.zip", "1/2"}, o);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Can't attach 'C:\\SPOOL\\LINK.ZIP': binkd's service may not "
            "change " + spool + "/link.zip, which leads to " + root +
                "/FILES/B.ZIP (ProtectSystem=strict in " + lib +
                "/binkd.service); attach it from below a directory the "
                "service may write, such as " + spool + ".\n",
            r.err);
  EXPECT_EQ(files{}, outbound_files());
  r = kavri({"kill", "C:\\spool\\own.zip", "1/2"}, o);
  EXPECT_EQ(0, r.status) << r.err;
  write_bytes(outbound + "/00010005.DLO"_host, "^" + spool + "/link.zip\r\n");
  r = kavri({"list", "1/5"}, o);
  EXPECT_NE(std::string::npos,
            r.out.find(spool + "/link.zip, which leads to " + root +
                       "/FILES/B.ZIP, is queued to be removed once sent, but "
                       "binkd's service may not change it"))
      << r.out;
}

// binkd's unit applies only where systemd is the service manager that
// runs it (/run/systemd/system is there): elsewhere binkd is started by
// hand or by another init, sees /tmp as everyone does, and a unit file
// on the disk decides nothing. The product's own binary, its units named
// as systemd's tools name them (SYSTEMD_UNIT_PATH).
TEST_F(config_e2e_test, TheUnitAppliesOnlyWhereSystemdRuns) {
  POSIX_ONLY("systemd is Linux's");
  const std::string units = root + "/units";
  std::filesystem::create_directories(units);
  write_bytes(units + "/binkd.service",
              "[Unit]\nDescription=binkd\n[Service]\nUser=ftn\n"
              "PrivateTmp=yes\n");
  process_options o;
  o.env["SYSTEMD_UNIT_PATH"] = units;
  o.env["KAVRI_CONFIG"] = config("");
  run_result r = kavri({"send", "C:\\FILES\\A.ZIP", "1/2"}, o);
  struct stat st;
  bool systemd = stat("/run/systemd/system", &st) == 0 && S_ISDIR(st.st_mode);
  EXPECT_EQ(systemd ? 1 : 0, r.status) << r.err;
  EXPECT_EQ(systemd, r.err.find("binkd's service cannot see") !=
                         std::string::npos)
      << r.err;
}

using json = nlohmann::json;

// The nodelist beside the queue. A fixture with every keyword, a comment,
// a line that cannot be read, and a pointlist's Boss and Point lines.
class nodelist_test : public kavri_test {
 protected:
  std::string list_path;  // in the scratch, once it is made
  void SetUp() override {
    kavri_test::SetUp();
    list_path = root + "/NODELIST.352";
    write_bytes(list_path,
                ";A FidoNet nodelist for a test\r\n"
                "Zone,2,Zone_Two,Europe,Zone_Coordinator,-Unpublished-,300,"
                "CM\r\n"
                "Region,50,Russia,Moscow,Region_Coordinator,-Unpublished-,300,"
                "CM\r\n"
                "Host,5020,Moscow_Net,Moscow,Net_Host,7-495-1,300,CM,IBN\r\n"
                "Hub,100,The_Hub,Moscow,Hub_Sysop,-Unpublished-,300,CM\r\n"
                ",1,Plain_Node,Moscow,John_Doe,7-495-2,300,CM,"
                "INA:f1.n5020.z2.example.net,IBN\r\n"
                "Pvt,2,Private_BBS,Moscow,Jane_Roe,-Unpublished-,300,XA\r\n"
                "Hold,3,Held_Node,Tver,Ivan,-Unpublished-,300,CM\r\n"
                "Down,77,Gone_Quiet,Moscow,Petr,-Unpublished-,300,CM\r\n"
                "this line is no node line\r\n"
                ",4,Bbs_Four,Moscow,Anna,-Unpublished-,300,IBN:bbs4.example."
                "org:24555\r\n"
                "Boss,2:5020/1\r\n"
                ",5,Point_Five,Moscow,Point_User,-Unpublished-,300,\r\n"
                "Point,6,Point_Six,Moscow,Other_User,-Unpublished-,300,\r\n"
                "\x1a");
  }
  run_result in_zone_2(std::vector<std::string> args,
                       const std::string& nodelist) {
    process_options o;
    o.env["KAVRI_ZONE"] = "2";
    o.env["KAVRI_NODELIST"] = nodelist;
    return kavri(args, o);
  }
};

// A verb that queues mail names a destination the nodelist lacks or lists
// as Down, and goes on; one it lists is worked without a word; a point of
// the pointlist is listed. A nodelist that cannot be read is named and
// fails nothing; none named, none is read.
TEST_F(nodelist_test, VerbsThatQueueMailNameWhatTheNodelistLacks) {
  struct {
    std::string address;
    std::string said;  // on the console, "" for nothing
  } cases[] = {
      {"5020/1", ""},
      {"5020/100", ""},
      {"5020/2", ""},
      {"5020/3", ""},
      {"5020/4", ""},
      {"5020/0", ""},
      {"5020/1.5", ""},
      {"5020/1.6", ""},
      {"5020/77", "2:5020/77 is Down in NODELIST.352.\n"},
      {"5020/9999", "2:5020/9999 is not in NODELIST.352.\n"},
      {"5020/1.9", "2:5020/1.9 is not in NODELIST.352.\n"},
      {"1:5020/1", "1:5020/1 is not in NODELIST.352.\n"},
  };
  for (const auto& c : cases) {
    run_result r = in_zone_2({"poll", c.address}, list_path);
    EXPECT_EQ(0, r.status) << c.address << ": " << r.err;
    EXPECT_EQ(c.said, r.err) << c.address;
  }
  // stop queues nothing: not asked.
  run_result r = in_zone_2({"stop", "5020/9999"}, list_path);
  EXPECT_EQ("", r.err);
  r = in_zone_2({"poll", "5020/9999"}, root + "/absent");
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("Can't read the nodelist " + root +
                "/absent (No such file or directory); no address is checked "
                "against it.\n",
            r.err);
  r = in_zone_2({"poll", "5020/9999"}, "");
  EXPECT_EQ("", r.err);
  // The sysop's directory, its newest NODELIST.NNN.
  std::filesystem::create_directories(root + "/nl.d");
  write_bytes(root + "/nl.d/NODELIST.351", "Zone,2,Old,,,,,\r\n");
  set_times(root + "/nl.d/NODELIST.351", 1000, 1000);
  std::filesystem::copy_file(list_path, root + "/nl.d/NODELIST.352");
  process_options o = faulty("");
  o.env["KAVRI_ZONE"] = "2";
  o.env["KAVRI_NODELIST"] = std::nullopt;
  o.env["KAVRI_TEST_NODELIST_DIR"] = root + "/nl.d";
  r = kavri({"poll", "5020/77"}, o);
  EXPECT_EQ("2:5020/77 is Down in NODELIST.352.\n", r.err);
  r = kavri({"poll", "5020/77", "--nodelist=" + root + "/nl.d/NODELIST.351"},
            o);
  EXPECT_EQ("2:5020/77 is not in NODELIST.351.\n", r.err);
}

// move to a node the nodelist lacks or lists as Down is refused, as the
// mail would wait there for a node that does not answer.
TEST_F(nodelist_test, MoveToANodeTheNodelistLacksIsRefused) {
  write_bytes(outbound + "/139c0002.CLO"_host, "C:\\A.ZIP\r\n");
  files before = outbound_files();
  run_result r = in_zone_2({"move", "5020/2", "5020/77"}, list_path);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Can't move mail to 2:5020/77: 2:5020/77 is Down in "
            "NODELIST.352, and mail moved there would wait for a node that "
            "does not answer.\n",
            r.err);
  EXPECT_EQ(before, outbound_files());
  r = in_zone_2({"move", "5020/2", "5020/1"}, list_path);
  EXPECT_EQ(0, r.status) << r.err;
}

// list shows what the nodelist says of each node (name, place, sysop,
// status, its Internet host), and names queued mail for a node it lists
// as Down or lacks as a problem, which --check counts.
TEST_F(nodelist_test, ListShowsEachNodeAsTheNodelistNamesIt) {
  for (const char* f : {"/A.ZIP", "/B.ZIP", "/C.ZIP"})
    write_bytes(root + f, "x");
  write_bytes(outbound + "/139c0001.CLO"_host, "C:\\A.ZIP\r\n");
  write_bytes(outbound + "/139c004d.CLO"_host, "C:\\B.ZIP\r\n");
  write_bytes(outbound + "/139c0063.CLO"_host, "C:\\C.ZIP\r\n");
  run_result r = in_zone_2({"list"}, list_path);
  EXPECT_NE(std::string::npos,
            r.out.find("  nodelist: Plain Node, Moscow, sysop John Doe, host "
                       "f1.n5020.z2.example.net\n"))
      << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("  nodelist: Gone Quiet, Moscow, sysop Petr (Down)\n"))
      << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("  problem: mail is queued for 2:5020/77, which is "
                       "Down in NODELIST.352\n"))
      << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("  problem: mail is queued for 2:5020/99, which is "
                       "not in NODELIST.352\n"))
      << r.out;
  r = in_zone_2({"list", "--json", "5020/1"}, list_path);
  json node = json::parse(r.out.substr(0, r.out.find('\n')));
  EXPECT_EQ("Plain Node", node["nodelist"]["name"]);
  EXPECT_EQ("", node["nodelist"]["status"]);
  EXPECT_EQ("f1.n5020.z2.example.net", node["nodelist"]["host"]);
  r = in_zone_2({"list", "--check"}, list_path);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(0u, r.out.find("KAVRI WARNING - 2 problems;")) << r.out;
}

// The completion offers the nodelist's nodes of a net once it is typed.
TEST_F(nodelist_test, CompletionOffersTheNodesOfANet) {
  run_result r = in_zone_2({"--complete", "2", "kavri", "poll", "5020/"},
                           list_path);
  EXPECT_EQ("5020/0\n5020/1\n5020/100\n5020/2\n5020/3\n5020/4\n5020/77\n",
            r.out);
  r = in_zone_2({"--complete", "2", "kavri", "poll", "-c2:5020/1"}, list_path);
  EXPECT_EQ("-c2:5020/1\n-c2:5020/100\n", r.out);
}
