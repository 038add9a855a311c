// The list verb on the real binary: an outbound with every kind of entry,
// read back line by line for people and as JSON for scripts; nothing is
// changed by it.
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <nlohmann/json.hpp>

#include "harness.h"

using json = nlohmann::json;

namespace {
// A packed message of a type-2 packet: type, addresses, date, then to,
// from, subject and text.
std::string message(const std::string& text) {
  return std::string("\x02\x00", 2) + std::string(12, '\0') +
         std::string("01 Jan 26  00:00:00") + std::string(1, '\0') + "Sysop" +
         std::string(1, '\0') + "Kavri" + std::string(1, '\0') + "test" +
         std::string(1, '\0') + text + std::string(1, '\0');
}

std::vector<std::string> lines(const std::string& out) {
  std::vector<std::string> result;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    result.push_back(out.substr(at, end - at));
    at = end + 1;
  }
  return result;
}
}  // namespace

class list_test : public kavri_test {
 protected:
  void SetUp() override {
    kavri_test::SetUp();
    if (testing_windows_build())
      GTEST_SKIP() << "POSIX only: lines end in the host's line end, and the "
                      "fixture holds names that only POSIX can";
    mkdir((root + "/files").c_str(), 0777);
    write_bytes(root + "/files/a.zip", "aaaa");
    mkdir((outbound + "/00010002.pnt").c_str(), 0777);
    mkdir((root + "/Outbound.001").c_str(), 0777);
    // A mixed-case outbound, as several programs leave one. 1/2: a crash
    // flow file in lower case with a missing attachment and a file queued
    // twice, a hold packet and a request with a password in upper case, a
    // stale flag and a leftover temporary file.
    write_bytes(outbound + "/00010002.clo",
                "C:\\files\\a.zip\r\n^C:\\files\\gone.zip\r\n"
                "~C:\\files\\sent.zip\r\n#C:\\files\\a.zip\r\n");
    write_bytes(outbound + "/00010002.HUT",
                std::string(58, 'h') + message("one") + message("two") +
                    std::string(2, '\0'));
    write_bytes(outbound + "/00010002.REQ",
                "NODELIST.ZIP !secret\r\nNODELIST.Z52 +000086400\r\n");
    write_bytes(outbound + "/00010002.bsy", "99999999\n");
    set_times(outbound + "/00010002.bsy", time(nullptr) - 7300,
              time(nullptr) - 7300);
    write_bytes(outbound + "/.kavri-00010002.tmp", "half");
    // 1/3: a packet cut short, a hold until resumed and a stop marker; and
    // a flag of a process that runs.
    write_bytes(outbound + "/00010003.CUT"_host,
                std::string(58, 'c') + message("cut").substr(0, 20));
    write_bytes(outbound + "/00010003.hld", "2147483647\n");
    write_bytes(outbound + "/00010003.$$5", "");
    write_bytes(outbound + "/00010003.csy", std::to_string(getpid()) + "\n");
    set_times(outbound + "/00010003.csy", time(nullptr) - 3 * 86400 - 100,
              time(nullptr) - 3 * 86400 - 100);
    // 2:1/2.7, a point, and 1:5/6 in zone 1's directory.
    write_bytes(outbound + "/00010002.pnt/00000007.DLO", "");
    write_bytes(root + "/Outbound.001/00050006.QLO"_host, "C:\\files\\a.zip\r\n");
    // How long each node's mail has waited: its oldest queued file.
    time_t now = time(nullptr);
    for (const auto& [path, age] :
         std::vector<std::pair<std::string, time_t>>{
             {root + "/Outbound.001/00050006.QLO"_host, 25 * 3600 + 100},
             {outbound + "/00010002.clo", 3 * 3600 + 100},
             {outbound + "/00010002.HUT", 5 * 3600 + 100},
             {outbound + "/00010002.REQ", 3600 + 100},
             {outbound + "/00010002.pnt/00000007.DLO", 600 + 10},
             {outbound + "/00010003.CUT"_host, 3 * 86400 + 100}})
      set_times(path, now - age, now - age);
  }
  run_result list(std::vector<std::string> args) {
    args.insert(args.begin(), "list");
    process_options zone2;
    zone2.env["KAVRI_ZONE"] = "2";
    return kavri(args, zone2);
  }
};

namespace {
// When a file was last written, as list names the time a flag was made
// (the runs' time zone is UTC).
std::string made_text(const std::string& path) {
  struct stat st;
  stat(path.c_str(), &st);
  time_t t = st.st_mtime;
  struct tm utc;
  gmtime_r(&t, &utc);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%d %H:%M", &utc);
  return text;
}
}  // namespace

TEST_F(list_test, EveryKindOfEntryForPeople) {
  files before = snapshot(root);
  run_result r = list({});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  std::string a = root + "/files/a.zip";
  std::vector<std::string> expected = {
      "1:5/6 (C:\\Outbound.001)",
      "  turn-around flow file 00050006.QLO, 16 bytes"_host,
      "    send C:\\files\\a.zip (" + a + ", 4 bytes)",
      "  oldest: 00050006.QLO, queued 25 h ago"_host,
      "  problem: 00050006.QLO has the flavour turn-around, which binkd "_host
      "never sends",
      "2:1/2 (C:\\Outbound)",
      "  crash flow file 00010002.clo, 73 bytes",
      "    send C:\\files\\a.zip (" + a + ", 4 bytes)",
      "    send then delete C:\\files\\gone.zip (" + root +
          "/files/gone.zip, missing)",
      "    already sent C:\\files\\sent.zip",
      "    send then truncate C:\\files\\a.zip (" + a + ", 4 bytes)",
      "  hold packet 00010002.HUT, " +
          std::to_string(58 + 2 * message("one").size() + 2) +
          " bytes, 2 messages, well formed",
      "  request file 00010002.REQ, 47 bytes",
      "    NODELIST.ZIP, with password",
      "    NODELIST.Z52, if newer than 1970-01-02 00:00",
      "  temporary file .kavri-00010002.tmp of a killed run",
      "  busy flag 00010002.bsy: process 99999999, not running, 2 h old "
      "(made " + made_text(outbound + "/00010002.bsy") + ")",
      "  oldest: 00010002.HUT, queued 5 h ago",
      "  note: binkd calls 2:1/2 for its other mail or poll, and sends the "
      "hold mail in that session too",
      "  problem: .kavri-00010002.tmp is left by a killed run; the next "
      "kavri verb on 2:1/2 settles it",
      "  problem: the flag 00010002.bsy is stale: process 99999999 is not "
      "running; if no mailer works on 2:1/2, remove it",
      "  problem: " + a + " is queued twice (drop --duplicates takes the "
      "second line back)",
      "  problem: C:\\files\\gone.zip is missing: binkd will drop the line "
      "and may delete 00010002.clo (drop --missing takes the line back)",
      "2:1/2.7 (C:\\Outbound\\00010002.pnt)",
      "  direct flow file 00000007.DLO, 0 bytes",
      "    (no lines: a poll)",
      "  oldest: 00000007.DLO, queued 10 min ago",
      "2:1/3 (C:\\Outbound)",
      "  crash packet 00010003.CUT, 78 bytes, 0 messages, not well formed"_host,
      "  stop marker 00010003.$$5",
      "  calling flag 00010003.csy: process " + std::to_string(getpid()) +
          ", running, 3 days old (made " +
          made_text(outbound + "/00010003.csy") + ")",
      "  hold 00010003.hld: held until resumed",
      "  oldest: 00010003.CUT, queued 3 days ago"_host,
      "  problem: 00010003.CUT is not a well-formed packet: it ends inside "_host
      "message 1",
      "-- 4 nodes, 6 files, " +
          std::to_string(4 * 3 + 58 + 2 * message("one").size() + 2 + 47 +
                         78) +
          " bytes, the oldest queued 3 days ago, 6 problems",
  };
  EXPECT_EQ(expected, lines(r.out));
  // Lines end in the host's line end, and nothing was changed.
  EXPECT_EQ(std::string::npos, r.out.find('\r'));
  EXPECT_EQ(before, snapshot(root));
  // The password itself is never shown.
  EXPECT_EQ(std::string::npos, r.out.find("secret"));
}

TEST_F(list_test, JsonLinesWithTheSameFacts) {
  run_result r = list({"1/2", "2:1/3", "--json"});
  EXPECT_EQ(0, r.status) << r.err;
  std::vector<std::string> objects = lines(r.out);
  ASSERT_EQ(3u, objects.size()) << r.out;
  json first = json::parse(objects[0]);
  EXPECT_EQ("2:1/2", first["address"]);
  EXPECT_EQ("00010002.HUT", first["oldest"]["name"]);
  EXPECT_GE(first["oldest"]["age"].get<int64_t>(), 5 * 3600 + 100);
  ASSERT_EQ(1u, first["flow_files"].size());
  const json& flow = first["flow_files"][0];
  EXPECT_EQ("crash", flow["flavour"]);
  EXPECT_EQ(4u, flow["lines"].size());
  EXPECT_EQ("send then delete", flow["lines"][1]["action"]);
  EXPECT_TRUE(flow["lines"][1]["missing"].get<bool>());
  EXPECT_TRUE(flow["lines"][1]["size"].is_null());
  EXPECT_EQ(4, flow["lines"][0]["size"]);
  EXPECT_EQ(2, first["packets"][0]["messages"]);
  EXPECT_TRUE(first["packets"][0]["well_formed"].get<bool>());
  EXPECT_TRUE(first["requests"][0]["requests"][0]["password"].get<bool>());
  EXPECT_EQ(86400, first["requests"][0]["requests"][1]["update_time"]);
  EXPECT_EQ(4u, first["problems"].size());
  json second = json::parse(objects[1]);
  EXPECT_EQ("2:1/3", second["address"]);
  EXPECT_FALSE(second["packets"][0]["well_formed"].get<bool>());
  bool held = false;
  for (const json& m : second["markers"])
    if (m["kind"] == "hold")
      held = m["until"] == 2147483647;
  EXPECT_TRUE(held);
  EXPECT_EQ(std::string::npos, r.out.find("secret"));
  // The last record: the totals, for a monitor.
  json totals = json::parse(objects[2])["totals"];
  EXPECT_EQ(2, totals["nodes"]);
  EXPECT_EQ(5, totals["problems"]);
  EXPECT_EQ(first["problems"].size() + second["problems"].size(), 5u);
  EXPECT_GE(totals["oldest_age"].get<int64_t>(), 3 * 86400 + 100);
  EXPECT_LT(totals["oldest_age"].get<int64_t>(), 3 * 86400 + 3600);
}

// --check, a monitor's check as the monitoring plugins make one: a first
// line "KAVRI STATE - counts | perfdata", then each problem with its node;
// status 1 (WARNING) when there is one, 0 (OK) without. With --json, one
// record a problem and one of the state.
TEST_F(list_test, CheckPrintsTheStateThenTheProblems) {
  run_result r = list({"--check"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.err);
  std::vector<std::string> got = lines(r.out);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(0u, got[0].find("KAVRI WARNING - 6 problems; 4 nodes, 6 files, "))
      << got[0];
  EXPECT_NE(std::string::npos,
            got[0].find(" | problems=6 nodes=4 files=6 bytes="))
      << got[0];
  got.erase(got.begin());
  EXPECT_EQ((std::vector<std::string>{
                "1:5/6: 00050006.QLO has the flavour turn-around, which "_host
                "binkd never sends",
                "2:1/2: .kavri-00010002.tmp is left by a killed run; the "
                "next kavri verb on 2:1/2 settles it",
                "2:1/2: the flag 00010002.bsy is stale: process 99999999 is "
                "not running; if no mailer works on 2:1/2, remove it",
                "2:1/2: " + root + "/files/a.zip is queued twice (drop "
                "--duplicates takes the second line back)",
                "2:1/2: C:\\files\\gone.zip is missing: binkd will drop the "
                "line and may delete 00010002.clo (drop --missing takes the "
                "line back)",
                "2:1/3: 00010003.CUT is not a well-formed packet: it ends "_host
                "inside message 1"}),
            got);
  r = list({"2:1/2.7", "--check"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0u, r.out.find("KAVRI OK - 0 problems; 1 node, 0 files, 0 bytes"))
      << r.out;
  EXPECT_EQ(1u, lines(r.out).size());
  r = list({"2:1/3", "--check", "--json"});
  EXPECT_EQ(1, r.status);
  std::vector<std::string> objects = lines(r.out);
  ASSERT_EQ(2u, objects.size()) << r.out;
  json problem = json::parse(objects[0]);
  EXPECT_EQ("2:1/3", problem["address"]);
  EXPECT_EQ("00010003.CUT is not a well-formed packet: it ends inside "_host
            "message 1",
            problem["problem"]);
  json state = json::parse(objects[1])["check"];
  EXPECT_EQ("WARNING", state["state"]);
  EXPECT_EQ(1, state["status"]);
  EXPECT_EQ(1, state["problems"]);
}

// The thresholds of --check, on a node whose only mail is 25 h old (1:5/6
// has one problem of its own, a warning) and on nodes binkd has failed to
// call: each passed threshold is a line of the node, the worst decides.
TEST_F(list_test, CheckThresholdsDecideTheState) {
  write_bytes(outbound + "/00010007.DLO"_host, "");
  write_bytes(outbound + "/00010007.try",
              std::string("\0\0\x04\0\x12" "Connection refused", 23));
  struct {
    std::vector<std::string> args;
    int status;
    std::string line;  // one of the check's lines, "" for none
  } cases[] = {
      {{"2:1/2.7", "--check", "--warn-age=1h"}, 0, ""},
      {{"2:1/2.7", "--check", "--warn-age=5m"}, 1,
       "2:1/2.7: its oldest item has waited 10 min, at least --warn-age=5 min"},
      {{"2:1/2.7", "--check", "--warn-age=5m", "--crit-age=8m"}, 2,
       "2:1/2.7: its oldest item has waited 10 min, at least --crit-age=8 min"},
      {{"2:1/7", "--check", "--warn-tries=5"}, 0, ""},
      {{"2:1/7", "--check", "--warn-tries=3"}, 1,
       "2:1/7: binkd's calls failed 4 times since the last good session, at "
       "least --warn-tries=3"},
      {{"2:1/7", "--check", "--warn-tries=3", "--crit-tries=4"}, 2,
       "2:1/7: binkd's calls failed 4 times since the last good session, at "
       "least --crit-tries=4"},
  };
  for (const auto& c : cases) {
    run_result r = list(c.args);
    EXPECT_EQ(c.status, r.status) << c.args.back() << ": " << r.out << r.err;
    static const char* const states[] = {"OK", "WARNING", "CRITICAL"};
    EXPECT_EQ(0u, r.out.find(std::string("KAVRI ") + states[c.status] + " - "))
        << r.out;
    if (!c.line.empty()) {
      EXPECT_NE(std::string::npos, r.out.find("\n" + c.line + "\n"))
          << c.args.back() << ": " << r.out;
    }
  }
  for (const char* bad : {"--warn-age=soon", "--crit-tries=0", "--warn-age=",
                          "--crit-age=99999999999999999999"}) {
    run_result r = list({"--check", bad});
    EXPECT_EQ(3, r.status) << bad;
    EXPECT_EQ(0u, r.out.find("KAVRI UNKNOWN - ")) << r.out;
  }
}

// A node that binkd holds after failed calls (its own .hld, beside its
// .try) is a warning, named with the time the hold ends; a hold until
// resumed is a stop's, and none. An outbound that cannot be read, or a
// configuration, is UNKNOWN (3), said on the first line.
TEST_F(list_test, CheckNamesBinkdsHoldAndWhatCannotBeRead) {
  int64_t until = time(nullptr) + 3600;
  write_bytes(outbound + "/00010007.DLO"_host, "");
  write_bytes(outbound + "/00010007.try",
              std::string("\0\0\0\0\x12" "Connection refused", 23));
  write_bytes(outbound + "/00010007.hld", std::to_string(until) + "\n");
  run_result r = list({"2:1/7", "--check"});
  EXPECT_EQ(1, r.status) << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("2:1/7: binkd holds 2:1/7 after failed calls until "))
      << r.out;
  write_bytes(outbound + "/00010007.hld", "2147483647\n");
  r = list({"2:1/7", "--check"});
  EXPECT_EQ(0, r.status) << r.out;

  r = list({"--check", "-PC:\\Missing"});
  EXPECT_EQ(3, r.status);
  EXPECT_EQ("KAVRI UNKNOWN - can't read the outbound directory C:\\Missing "
            "(No such file or directory) | problems=0 nodes=0 files=0 "
            "bytes=0B oldest=0s\n",
            r.out);
  r = list({"--check", "--config=" + root + "/absent.cfg"});
  EXPECT_EQ(3, r.status);
  EXPECT_EQ(0u, r.out.find("KAVRI UNKNOWN - can't use the binkd "
                           "configuration " + root + "/absent.cfg"))
      << r.out;
}

TEST_F(list_test, OnlyTheDestinationsAskedFor) {
  run_result r = list({"1:5/6", "1/9"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0u, r.out.find("1:5/6 (C:\\Outbound.001)\n")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("2:1/2"));
  EXPECT_NE(std::string::npos,
            r.out.find("-- 1 node, 1 file, 4 bytes, the oldest queued 25 h "
                       "ago, 1 problem\n"))
      << r.out;
}

TEST_F(list_test, AnOutboundThatCannotBeRead) {
  run_result r = list({"-PC:\\Missing"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("Can't read the outbound directory C:\\Missing (No such file or "
            "directory).\n",
            r.err);
  r = list({"1/99999"});
  EXPECT_EQ(1, r.status);
}

// On every host: the same facts as JSON, and lines for people that end in
// the host's line end.
// A fixture without list_test's outbound.
class list_plain_test : public kavri_test {};

TEST_F(list_plain_test, ListOnEveryHost) {
  mkdir((root + "/files").c_str(), 0777);
  write_bytes(root + "/files/A.ZIP", "aaaa");
  write_bytes(outbound + "/00010002.CLO"_host,
              "C:\\files\\A.ZIP\r\n^C:\\files\\GONE.ZIP\r\n");
  write_bytes(outbound + "/00010002.HUT"_host,
              std::string(58, 'h') + message("one") + std::string(2, '\0'));
  write_bytes(outbound + "/00010002.REQ"_host, "NODELIST.ZIP !pw\r\n");
  run_result r = kavri({"list", "--json"});
  ASSERT_EQ(0, r.status) << r.err;
  json node = json::parse(r.out.substr(0, r.out.find('\n')));
  EXPECT_EQ("1/2", node["address"]);
  ASSERT_EQ(2u, node["flow_files"][0]["lines"].size());
  EXPECT_EQ(4, node["flow_files"][0]["lines"][0]["size"]);
  EXPECT_TRUE(node["flow_files"][0]["lines"][1]["missing"].get<bool>());
  EXPECT_EQ(1, node["packets"][0]["messages"]);
  EXPECT_TRUE(node["requests"][0]["requests"][0]["password"].get<bool>());
  r = kavri({"list"});
  ASSERT_EQ(0, r.status) << r.err;
  const std::string end = "\n";
  EXPECT_EQ(0u, r.out.find("1/2 (C:\\Outbound)" + end)) << r.out;
  EXPECT_NE(std::string::npos,
            r.out.find("-- 1 node, 3 files, " +
                       std::to_string(4 + 58 + message("one").size() + 2 +
                                      18) +
                       " bytes, the oldest queued "))
      << r.out;
}

namespace {
// A JSON string's code points as bytes: how a script reads back a text
// that list --json wrote.
std::string bytes_of(const json& text) {
  std::string utf8 = text.get<std::string>(), bytes;
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c >= 0xc0 && i + 1 < utf8.size()) {
      bytes += static_cast<char>(((c & 0x1f) << 6) | (utf8[i + 1] & 0x3f));
      ++i;
    } else {
      bytes += static_cast<char>(c);
    }
  }
  return bytes;
}
}  // namespace

// Whatever bytes the queued files hold, list reads them without a crash:
// bytes that are no UTF-8 come back whole from the JSON, passwords are
// never shown however they are written, and a time too large for a
// number is shown as written and named.
TEST_F(list_plain_test, HostileBytesNeitherCrashNorLeak) {
  write_bytes(outbound + "/00010002.CLO"_host,
              "C:\\files\\caf\xe9.zip\r\nC:\\files\\\xff\xfe.zip\r\n");
  write_bytes(outbound + "/00010002.try", "\xc3(\xff last call\r\n");
  write_bytes(outbound + "/00010002.REQ"_host,
              "FOO.ZIP +99999999999999999999\r\n"
              "TAB.ZIP\t!secret1\r\n"
              "!secret2 BAZ.ZIP\r\n"
              "A.ZIP   !secret3   +123\r\n");
  run_result r = kavri({"list", "--json"});
  ASSERT_EQ(0, r.status) << r.err;
  json node = json::parse(r.out.substr(0, r.out.find('\n')));
  const json& flow = node["flow_files"][0]["lines"];
  EXPECT_EQ("C:\\files\\caf\xe9.zip", bytes_of(flow[0]["path"]));
  EXPECT_EQ("C:\\files\\\xff\xfe.zip", bytes_of(flow[1]["path"]));
  const json& asked = node["requests"][0]["requests"];
  ASSERT_EQ(4u, asked.size());
  struct {
    std::string file;
    bool password;
  } expected[] = {
      {"FOO.ZIP", false}, {"TAB.ZIP", true}, {"BAZ.ZIP", true},
      {"A.ZIP", true}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(expected[i].file, asked[i]["file"]) << i;
    EXPECT_EQ(expected[i].password, asked[i]["password"].get<bool>()) << i;
  }
  EXPECT_EQ("+99999999999999999999", asked[0]["update_text"]);
  EXPECT_TRUE(asked[0]["update_time"].is_null());
  EXPECT_EQ(123, asked[3]["update_time"]);
  EXPECT_NE(std::string::npos, r.out.find("which is no time")) << r.out;

  run_result text = kavri({"list"});
  ASSERT_EQ(0, text.status) << text.err;
  EXPECT_NE(std::string::npos, text.out.find("caf\xe9.zip")) << text.out;
  for (const run_result* run : {&r, &text})
    for (const char* secret : {"secret1", "secret2", "secret3"})
      EXPECT_EQ(std::string::npos, run->out.find(secret)) << run->out;
}

// What may hold queued mail and cannot be read is named, and the run ends
// with status 1: a flow file that cannot be opened is no poll, and a
// point directory that cannot be listed is no empty one.
TEST_F(list_plain_test, WhatCannotBeReadIsNamed) {
  POSIX_ONLY("a symbolic link named like a flow file needs a POSIX file system");
  write_bytes(root + "/elsewhere", "C:\\A.ZIP\r\n");
  ASSERT_EQ(0, symlink((root + "/elsewhere").c_str(),
                       (outbound + "/00010002.CLO"_host).c_str()));
  run_result r = kavri({"list", "--json"});
  EXPECT_EQ(1, r.status);
  json node = json::parse(r.out.substr(0, r.out.find('\n')));
  EXPECT_TRUE(node["flow_files"][0]["unreadable"].get<bool>());
  EXPECT_EQ("00010002.CLO cannot be read (Not a regular file)"_host,
            node["problems"][0]);
  EXPECT_EQ("Can't read C:\\Outbound\\00010002.CLO (Not a regular file).\n"_host,
            r.err);
  r = kavri({"list"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("    (cannot be read)\n")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("a poll")) << r.out;

  unlink((outbound + "/00010002.CLO"_host).c_str());
  mkdir((outbound + "/00010002.pnt").c_str(), 0777);
  write_bytes(outbound + "/00010002.pnt/00000001.DLO"_host, "");
  r = kavri({"list"}, faulty("list@00010002.pnt"));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Can't read the directory C:\\Outbound\\00010002.pnt "
            "(Input/output error).\n",
            r.err);
}

// What the layout's names say, read back: node numbers in hexadecimal
// with letters, a zone directory of four digits, a packet with bytes after
// its closing word, and flavours that binkd never sends.
TEST_F(list_plain_test, NamesOfTheLayoutReadBack) {
  write_bytes(outbound + "/000100ab.clo", "");
  write_bytes(outbound + "/00010003.$LO"_host, "");
  write_bytes(outbound + "/00010004.HUT"_host, std::string(58, 'h') +
                                              message("x") +
                                              std::string(2, '\0') + "junk");
  mkdir((root + "/Outbound.1000").c_str(), 0777);
  write_bytes(root + "/Outbound.1000/00010002.DLO"_host, "");
  process_options zone;
  zone.env["KAVRI_ZONE"] = "2";
  run_result r = kavri({"list", "--json"}, zone);
  ASSERT_EQ(0, r.status) << r.err;
  std::map<std::string, json> nodes;
  for (const std::string& line : lines(r.out)) {
    json node = json::parse(line);
    if (!node.contains("totals"))  // the last record
      nodes[node["address"]] = node;
  }
  ASSERT_EQ(4u, nodes.size()) << r.out;
  EXPECT_EQ("000100ab.clo", nodes["2:1/171"]["flow_files"][0]["name"]);
  EXPECT_EQ("stop", nodes["2:1/3"]["flow_files"][0]["flavour"]);
  EXPECT_EQ("00010003.$LO has the flavour stop, which binkd never sends"_host,
            nodes["2:1/3"]["problems"][0]);
  EXPECT_FALSE(nodes["2:1/4"]["packets"][0]["well_formed"].get<bool>());
  EXPECT_EQ("bytes follow the closing zero word",
            nodes["2:1/4"]["packets"][0]["fault"]);
  EXPECT_EQ("00010002.DLO"_host, nodes["4096:1/2"]["flow_files"][0]["name"]);
}

// binkd's counts of a node's sessions, as binkd writes them: the good
// sessions since the counts were reset, the failed tries since the last
// good one, then the last session's result, good or bad. With try and hold
// in the configuration, how many more failed tries before binkd holds the
// node, and for how long.
// A node with nothing but binkd's .try is no queue: not listed nor counted
// among the nodes, unless it is asked for. Hold mail beside mail binkd
// calls for is said to go in that session.
TEST_F(list_plain_test, ATryFileAloneIsNoQueue) {
  write_bytes(outbound + "/00010007.try",
              std::string("\x05\0\0\0\x0b" "CONNECT/BND", 16));
  write_bytes(outbound + "/00010008.HLO"_host, "");
  run_result r = kavri({"list"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(std::string::npos, r.out.find("1/7")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("-- 1 node, ")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("note:")) << r.out;
  r = kavri({"list", "1/7"});
  EXPECT_NE(std::string::npos, r.out.find("session counts 00010007.try"))
      << r.out;
  write_bytes(outbound + "/00010008.CUT"_host, std::string(60, '\0'));
  r = kavri({"list", "1/8"});
  EXPECT_NE(std::string::npos,
            r.out.find("  note: binkd calls 1/8 for its other mail or poll, "
                       "and sends the hold mail in that session too\n"))
      << r.out;
}

TEST_F(list_plain_test, BinkdsSessionCountsAreReadAsBinkdWritesThem) {
  write_bytes(outbound + "/00010009.CLO"_host, "");
  write_bytes(outbound + "/00010009.try",
              std::string("\0\0\x01\0\x12" "Connection refused", 23));
  write_bytes(outbound + "/00010008.CLO"_host, "");
  write_bytes(outbound + "/00010008.try",
              std::string("\x05\0\0\0\x0b" "CONNECT/BND", 16));
  std::string cfg = root + "/binkd.cfg";
  write_bytes(cfg, "domain fidonet " + outbound + " 2\ndefnode -\n"
                   "try 10\nhold 10m\n");
  run_result r = kavri({"list", "--json"});
  ASSERT_EQ(0, r.status) << r.err;
  std::vector<std::string> objects = lines(r.out);
  ASSERT_EQ(3u, objects.size()) << r.out;  // the nodes, then the totals
  json good = json::parse(objects[0]), failed = json::parse(objects[1]);
  EXPECT_EQ(5, good["markers"][0]["good_sessions"]);
  EXPECT_EQ(0, good["markers"][0]["failed_tries"]);
  EXPECT_EQ("CONNECT/BND", good["markers"][0]["last_result"]);
  EXPECT_EQ(json::array({0, 1}), failed["markers"][0]["counts"]);
  EXPECT_EQ("Connection refused", failed["markers"][0]["last_result"]);
  EXPECT_FALSE(failed["markers"][0].contains("tries_before_hold"));
  r = kavri({"list"});
  EXPECT_NE(std::string::npos,
            r.out.find("  session counts 00010008.try: 5 good sessions, 0 "
                       "failed tries since the last good one; the last "
                       "session: CONNECT/BND\n"))
      << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("failure")) << r.out;
  r = kavri({"list", "--config=" + cfg});
  EXPECT_NE(std::string::npos,
            r.out.find("  session counts 00010009.try: 0 good sessions, 1 "
                       "failed try since the last good one; the last "
                       "session: Connection refused; 9 more failed tries and "
                       "binkd holds the node for 10 min\n"))
      << r.out;
  r = kavri({"list", "--json", "--config=" + cfg});
  json held = json::parse(lines(r.out)[1]);
  EXPECT_EQ(9, held["markers"][0]["tries_before_hold"]);
  EXPECT_EQ(600, held["markers"][0]["hold_seconds"]);
}

// A flow file's lines are printed as they are read, never kept: every one
// of thousands is in the report, and the problems of a node stop at a
// thousand, the rest counted.
TEST_F(list_plain_test, ThousandsOfLinesAreAllShownAndTheirProblemsCounted) {
  // Missing files are one problem for the flow file, however many.
  std::string lines;
  for (int i = 0; i < 3000; ++i)
    lines += "C:\\GONE\\F" + std::to_string(i) + ".ZIP\r\n";
  write_bytes(outbound + "/00010002.CLO"_host, lines);
  run_result r = kavri({"list", "--json"});
  EXPECT_EQ(0, r.status) << r.err;
  json node = json::parse(r.out.substr(0, r.out.find('\n')));
  ASSERT_EQ(3000u, node["flow_files"][0]["lines"].size());
  EXPECT_EQ("C:\\GONE\\F2999.ZIP",
            node["flow_files"][0]["lines"][2999]["path"].get<std::string>());
  ASSERT_EQ(1u, node["problems"].size());
  EXPECT_EQ("3000 files that " + "00010002.CLO"_host + " names are missing, "
            "the first C:\\GONE\\F0.ZIP: binkd will drop their lines and may "
            "delete " + "00010002.CLO"_host + " (drop --missing takes the lines "
            "back)",
            node["problems"][0]);
  r = kavri({"list"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos,
            r.out.find("    send C:\\GONE\\F2999.ZIP ("))
      << r.out.substr(0, 300);

  // 1500 files each queued twice: a problem each, the first thousand shown
  // and the rest counted.
  mkdir((root + "/twice").c_str(), 0777);
  lines.clear();
  for (int i = 0; i < 1500; ++i) {
    std::string name = "F" + std::to_string(i) + ".ZIP";
    write_bytes(root + "/twice/" + name, "t");
    lines += "C:\\twice\\" + name + "\r\nC:\\twice\\" + name + "\r\n";
  }
  write_bytes(outbound + "/00010002.CLO"_host, lines);
  r = kavri({"list", "--json"});
  EXPECT_EQ(0, r.status) << r.err;
  node = json::parse(r.out.substr(0, r.out.find('\n')));
  ASSERT_EQ(1001u, node["problems"].size());
  EXPECT_EQ("and 500 more problems, not shown", node["problems"][1000]);
  r = kavri({"list"});
  EXPECT_NE(std::string::npos,
            r.out.find("  problem: and 500 more problems, not shown\n"));
}

namespace {
// Every text of a JSON value, each code point taken back as one byte.
void texts_as_bytes(const json& j, std::vector<std::string>* texts) {
  if (j.is_string()) {
    std::string utf8 = j.get<std::string>(), bytes;
    for (size_t i = 0; i < utf8.size(); ++i) {
      unsigned char c = static_cast<unsigned char>(utf8[i]);
      if (c >= 0xc0 && i + 1 < utf8.size())
        bytes += static_cast<char>(((c & 0x1f) << 6) |
                                   (static_cast<unsigned char>(utf8[++i]) & 0x3f));
      else
        bytes += static_cast<char>(c);
    }
    texts->push_back(bytes);
  } else if (j.is_structured()) {
    for (const json& item : j)
      texts_as_bytes(item, texts);
  }
}
}  // namespace

// Bytes 0x7f, 0x80 and 0xff in a flow line, a request and binkd's text of
// the last failure: the JSON is valid and ASCII, each byte above 127 the
// code point of its value (and 0x7f its JSON escape), so that every byte
// comes back.
TEST_F(list_plain_test, JsonCarriesEveryByte) {
  const std::string odd = "\x7f\x80\xff";
  write_bytes(outbound + "/00010002.DLO"_host, "C:\\caf" + odd + ".zip\r\n");
  write_bytes(outbound + "/00010002.REQ"_host, "F" + odd + ".ZIP\r\n");
  std::string text = "x" + odd;
  write_bytes(outbound + "/00010002.try"_host,
              std::string("\1\0\2\0", 4) + static_cast<char>(text.size()) + text);
  run_result r = kavri({"list", "1/2", "--json"});
  EXPECT_EQ(0, r.status) << r.err;
  for (unsigned char c : r.out)
    EXPECT_LT(c, 0x80) << "a byte above 127 in the JSON";
  EXPECT_NE(std::string::npos, r.out.find("\\u007f\\u0080\\u00ff"));
  std::vector<std::string> objects = lines(r.out);
  ASSERT_EQ(2u, objects.size()) << r.out;  // the node, then the totals
  std::vector<std::string> texts;
  texts_as_bytes(json::parse(objects[0]), &texts);
  for (const std::string& want :
       {"C:\\caf" + odd + ".zip", "F" + odd + ".ZIP", text}) {
    bool found = false;
    for (const std::string& t : texts)
      found = found || t == want;
    EXPECT_TRUE(found) << want;
  }
}

// A domain whose outbound was never made has nothing queued, as binkd
// sees it: said in one line, status 0. The run's own outbound, missing,
// stays an error (AnOutboundThatCannotBeRead).
TEST_F(list_plain_test, ADomainWhoseOutboundIsMissingHoldsNothing) {
  write_bytes(outbound + "/00010002.CLO"_host, "");
  std::string cfg = root + "/binkd.cfg";
  write_bytes(cfg, "domain fidonet " + outbound + " 2\n"
                   "domain pascalnet " + root + "/pascal 115\n"
                   "node 2:1/2 -\n");
  run_result r = kavri({"list", "--config=" + cfg});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_EQ(1u, count_of(r.out, "Nothing is queued in domain pascalnet: its "
                                "outbound " + root + "/pascal does not "
                                "exist.\n"))
      << r.out;
  EXPECT_NE(std::string::npos, r.out.find("2:1/2")) << r.out;
}

// A node line's outbound filebox is part of the node's queue: each entry
// binkd would send (not a directory, not a name beginning with "."), with
// the line's flavour, its oldest file's age, and what binkd could not do
// with one as a problem; a node whose mail waits there alone is listed.
TEST_F(list_plain_test, TheOutboundFileboxIsPartOfTheQueue) {
  POSIX_ONLY("the filebox holds a FIFO");
  std::string box = root + "/box";
  mkdir(box.c_str(), 0777);
  mkdir((box + "/sub").c_str(), 0777);
  write_bytes(box + "/a.zip", "aaaa");
  write_bytes(box + "/.partial", "x");
  ASSERT_EQ(0, mkfifo((box + "/pipe").c_str(), 0666));
  time_t two_hours_ago = time(nullptr) - 2 * 3600 - 100;
  set_times(box + "/a.zip", two_hours_ago, two_hours_ago);
  write_bytes(outbound + "/00010003.clo", "");
  std::string cfg = root + "/binkd.cfg";
  write_bytes(cfg, "domain fidonet " + outbound + " 2\n"
                   "node 2:1/2 -nr -pipe \"nc %host %port\" host pw h " +
                   box + "\n"
                   "node 2:1/3 host pw - " + root + "/missing\n");
  process_options zone2;
  zone2.env["KAVRI_ZONE"] = "2";
  run_result r = kavri({"list", "--config=" + cfg}, zone2);
  EXPECT_EQ(0, r.status) << r.err;
  std::vector<std::string> got = lines(r.out);
  std::vector<std::string> expected = {
      "binkd's configuration: " + cfg,
      "2:1/3@fidonet (" + outbound + ")",
      "  crash flow file 00010003.clo, 0 bytes",
      "    (no lines: a poll)",
      "  filebox " + root + "/missing, normal",
      got.size() > 5 ? got[5] : "",  // the poll's age: just made
      "  problem: the filebox " + root + "/missing does not exist",
      "2:1/2 (" + box + ")",
      "  filebox " + box + ", hold",
      "    a.zip, 4 bytes",
      "    pipe (not a regular file)",
      "  oldest: " + box + "/a.zip, queued 2 h ago",
      "  problem: pipe in the filebox " + box + " is not a regular file: "
      "binkd cannot send it as one",
      got.empty() ? "" : got.back(),
  };
  EXPECT_EQ(expected, got);
  EXPECT_EQ(0u, got.back().find("-- 2 nodes, 1 file, 4 bytes, the oldest "
                                "queued 2 h ago, 2 problems"))
      << got.back();

  r = kavri({"list", "1/2", "--json", "--config=" + cfg}, zone2);
  EXPECT_EQ(0, r.status) << r.err;
  json node = json::parse(r.out.substr(0, r.out.find('\n')));
  EXPECT_EQ(box, node["filebox"]["directory"]);
  EXPECT_EQ("hold", node["filebox"]["flavour"]);
  EXPECT_EQ(json::parse(R"([{"name":"a.zip","size":4,"regular":true},
                           {"name":"pipe","size":0,"regular":false}])"),
            node["filebox"]["files"]);
  EXPECT_EQ(box + "/a.zip", node["oldest"]["name"]);
}

// The live view, driven as a script drives it: one totals record at the
// start and one after each change of the outbound (a new point directory
// and its poll too); Ctrl-C ends it with status 130, nothing left behind.
TEST_F(list_plain_test, WatchPrintsARecordAtEachChangeUntilCtrlC) {
  POSIX_ONLY("the view is driven through a pipe and SIGINT");
  int out[2];
  ASSERT_EQ(0, pipe(out));
  std::string drive = "KAVRI_DRIVE_C=" + root;
  std::vector<std::string> env_text = {"PATH=/usr/bin:/bin", drive, "TZ=UTC0",
                                       "KAVRI_CONFIG=", "KAVRI_NODELIST=",
                                       "KAVRI_LOG="};
  std::string binary = kavri_binary();
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    if (chdir(root.c_str()) != 0)
      _exit(127);
    std::vector<char*> argv = {const_cast<char*>(binary.c_str()),
                               const_cast<char*>("list"),
                               const_cast<char*>("--watch"),
                               const_cast<char*>("--json"), nullptr};
    std::vector<char*> envp;
    for (std::string& e : env_text)
      envp.push_back(&e[0]);
    envp.push_back(nullptr);
    execve(binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  std::string pending;
  // The next record, or "" after 10 s without one.
  auto next_record = [&]() -> std::string {
    for (int waited = 0; waited < 100; ++waited) {
      size_t end = pending.find('\n');
      if (end != std::string::npos) {
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        return line;
      }
      pollfd p = {out[0], POLLIN, 0};
      if (poll(&p, 1, 100) > 0) {
        char buffer[4096];
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
          return "";
        pending.append(buffer, static_cast<size_t>(n));
      }
    }
    return "";
  };
  auto nodes_in = [](const std::string& record) {
    return json::parse(record)["totals"]["nodes"].get<int>();
  };
  std::string first = next_record();
  ASSERT_NE("", first);
  EXPECT_EQ(0, nodes_in(first));
  write_bytes(outbound + "/00010002.DLO"_host, "");
  std::string second = next_record();
  ASSERT_NE("", second);
  EXPECT_EQ(1, nodes_in(second));
  mkdir((outbound + "/00010002.pnt").c_str(), 0777);
  // The new directory is a change, and is watched from then on.
  std::string third = next_record();
  ASSERT_NE("", third);
  write_bytes(outbound + "/00010002.pnt/00000001.DLO"_host, "");
  int nodes = 0;
  for (int i = 0; i < 5 && nodes != 2; ++i) {
    std::string record = next_record();
    if (record.empty())
      break;
    nodes = nodes_in(record);
  }
  EXPECT_EQ(2, nodes);
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  close(out[0]);
  // Ended by the signal itself, after its clean-up: the shell's 130.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  EXPECT_EQ((files{{"00010002.DLO"_host, ""},
                   {"00010002.pnt/00000001.DLO"_host, ""}}),
            outbound_files());
}
