// drop: queued lines taken back from a node under its flag, each named; a
// file left with no line removed; killed or failing at any call, every
// queued file is whole, old or new, and the rerun finishes.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "harness.h"

class drop_test : public kavri_test {
 protected:
  void SetUp() override {
    kavri_test::SetUp();
    mkdir((root + "/FILES").c_str(), 0777);
    write_bytes(root + "/FILES/A.ZIP", "a");
    write_bytes(root + "/FILES/B.ZIP", "b");
  }
};

TEST_F(drop_test, EachFormTakesItsLinesAndNamesThem) {
  const std::string dlo = "00010002.DLO"_host, o = "C:\\Outbound\\";
  const std::string queued =
      "C:\\FILES\\A.ZIP\r\n^C:\\FILES\\A.ZIP\r\n~C:\\FILES\\A.ZIP\r\n"
      "C:\\FILES\\B.ZIP\r\nC:\\OLD\\GONE.ZIP\r\nC:\\FILES\\B.ZIP\r\n";
  const std::string requests =
      "NODELIST.ZIP !secret\r\nNODEDIFF.A22\r\nNODELIST.ZIP +000001234\r\n"
      "!hidden  NODELIST.ZIP\r\n";
  struct {
    std::vector<std::string> args;
    int status;
    std::string out, err;
    files after;
    std::string fixture = "";  // the flow file, when not `queued`
  } cases[] = {
      {{"drop", "C:\\FILES\\A.ZIP", "1/2"}, 0,
       "Dropped C:\\FILES\\A.ZIP from " + o + dlo + "\n"
       "Dropped ^C:\\FILES\\A.ZIP from " + o + dlo + "\n", "",
       {{dlo, "~C:\\FILES\\A.ZIP\r\nC:\\FILES\\B.ZIP\r\nC:\\OLD\\GONE.ZIP\r\n"
              "C:\\FILES\\B.ZIP\r\n"}}},
      // A file that is gone is named as the line names it.
      {{"drop", "c:\\old\\gone.zip", "1/2"}, 0,
       "Dropped C:\\OLD\\GONE.ZIP from " + o + dlo + "\n", "",
       {{dlo, "C:\\FILES\\A.ZIP\r\n^C:\\FILES\\A.ZIP\r\n~C:\\FILES\\A.ZIP\r\n"
              "C:\\FILES\\B.ZIP\r\nC:\\FILES\\B.ZIP\r\n"}}},
      {{"drop", "--missing", "1/2"}, 0,
       "Dropped C:\\OLD\\GONE.ZIP from " + o + dlo + "\n", "",
       {{dlo, "C:\\FILES\\A.ZIP\r\n^C:\\FILES\\A.ZIP\r\n~C:\\FILES\\A.ZIP\r\n"
              "C:\\FILES\\B.ZIP\r\nC:\\FILES\\B.ZIP\r\n"}}},
      {{"drop", "--duplicates", "1/2"}, 0,
       "Dropped ^C:\\FILES\\A.ZIP from " + o + dlo + "\n"
       "Dropped C:\\FILES\\B.ZIP from " + o + dlo + "\n", "",
       {{dlo, "C:\\FILES\\A.ZIP\r\n~C:\\FILES\\A.ZIP\r\nC:\\FILES\\B.ZIP\r\n"
              "C:\\OLD\\GONE.ZIP\r\n"}}},
      // Every line but the one sent: the file stays for it... and with it
      // gone too, the file goes.
      {{"drop", "C:\\FILES\\*.ZIP", "C:\\OLD\\*", "1/2"}, 0,
       "Dropped C:\\FILES\\A.ZIP from " + o + dlo + "\n"
       "Dropped ^C:\\FILES\\A.ZIP from " + o + dlo + "\n"
       "Dropped C:\\FILES\\B.ZIP from " + o + dlo + ", 2 times\n"
       "Dropped C:\\OLD\\GONE.ZIP from " + o + dlo + "\n", "",
       {{dlo, "~C:\\FILES\\A.ZIP\r\n"}}},
      {{"drop", "X.ZIP", "1/2"}, 1, "", "'X.ZIP' is not queued for 1/2.\n",
       {{dlo, queued}}},
      // Queued for one node of two: taken there, named for the other.
      {{"drop", "C:\\FILES\\B.ZIP", "1/2", "1/3"}, 1,
       "Dropped C:\\FILES\\B.ZIP from " + o + dlo + ", 2 times\n",
       "'C:\\FILES\\B.ZIP' is not queued for 1/3.\n",
       {{dlo, "C:\\FILES\\A.ZIP\r\n^C:\\FILES\\A.ZIP\r\n~C:\\FILES\\A.ZIP\r\n"
              "C:\\OLD\\GONE.ZIP\r\n"}}},
      // A last line without its line end stays byte for byte, and is
      // taken as a whole line.
      {{"drop", "C:\\FILES\\A.ZIP", "1/2"}, 0,
       "Dropped C:\\FILES\\A.ZIP from " + o + dlo + "\n", "",
       {{dlo, "C:\\FILES\\B.ZIP"}}, "C:\\FILES\\A.ZIP\r\nC:\\FILES\\B.ZIP"},
      {{"drop", "C:\\FILES\\B.ZIP", "1/2"}, 0,
       "Dropped C:\\FILES\\B.ZIP from " + o + dlo + "\n", "",
       {{dlo, "C:\\FILES\\A.ZIP\r\n"}}, "C:\\FILES\\A.ZIP\r\nC:\\FILES\\B.ZIP"},
      {{"drop", "1/2"}, 1, "",
       "No file argument: drop needs a file, --missing, --duplicates or "
       "--poll to work on.\n",
       {{dlo, queued}}},
      // --poll: a flow file with lines is no poll, and stays.
      {{"drop", "--poll", "1/2"}, 0, "Nothing to drop for 1/2.\n", "",
       {{dlo, queued}}},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(outbound);
    mkdir(outbound.c_str(), 0777);
    write_bytes(outbound + "/" + dlo, c.fixture.empty() ? queued : c.fixture);
    run_result r = kavri(c.args);
    EXPECT_EQ(c.status, r.status) << c.args[1] << ": " << r.err;
    EXPECT_EQ(c.out, r.out) << c.args[1];
    EXPECT_EQ(c.err, r.err) << c.args[1];
    EXPECT_EQ(c.after, outbound_files()) << c.args[1];
  }
  // Requests: every line asking for the file goes, its password unshown;
  // a file left with no line goes too.
  std::filesystem::remove_all(outbound);
  mkdir(outbound.c_str(), 0777);
  const std::string req = "00010002.REQ"_host;
  write_bytes(outbound + "/" + req, requests);
  write_bytes(outbound + "/" + dlo, "C:\\FILES\\A.ZIP\r\n");
  run_result r = kavri({"drop", "nodelist.zip", "C:\\FILES\\A.ZIP", "1/2"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Dropped C:\\FILES\\A.ZIP from " + o + dlo + "\n"
            "Removed " + o + dlo + ": no line is left in it.\n"
            "Dropped the request NODELIST.ZIP from " + o + req +
                ", 3 times\n",
            r.out);
  EXPECT_EQ(std::string::npos, (r.out + r.err).find("secret"));
  EXPECT_EQ(std::string::npos, (r.out + r.err).find("hidden"));
  EXPECT_EQ((files{{req, "NODEDIFF.A22\r\n"}}), outbound_files());
}

// --poll takes back every empty flow file of the node, of every flavour,
// and names each; with --dry-run it says so and changes nothing. Flow
// files with lines, other nodes' polls and packets stay.
TEST_F(drop_test, PollsAreTakenBackOfEveryFlavour) {
  const std::string o = "C:\\Outbound\\";
  const std::string clo = "00010002.CLO"_host, hlo = "00010002.HLO"_host,
                    flo = "00010002.FLO"_host, other = "00010003.CLO"_host,
                    out = "00010002.OUT"_host;
  auto lay_out = [&] {
    std::filesystem::remove_all(outbound);
    mkdir(outbound.c_str(), 0777);
    write_bytes(outbound + "/" + clo, "");
    write_bytes(outbound + "/" + hlo, "");
    write_bytes(outbound + "/" + flo, "C:\\FILES\\A.ZIP\r\n");
    write_bytes(outbound + "/" + other, "");
    write_bytes(outbound + "/" + out, "");
  };
  lay_out();
  run_result r = kavri({"drop", "--poll", "1/2", "--dry-run"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Would take back the poll " + o + clo + " of 1/2\n"
            "Would take back the poll " + o + hlo + " of 1/2\n",
            r.out);
  files before = outbound_files();
  EXPECT_EQ(5u, before.size());

  r = kavri({"drop", "--poll", "1/2", "1/3"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Took back the poll " + o + clo + " of 1/2.\n"
            "Took back the poll " + o + hlo + " of 1/2.\n"
            "Took back the poll " + o + other + " of 1/3.\n",
            r.out);
  EXPECT_EQ((files{{flo, "C:\\FILES\\A.ZIP\r\n"}, {out, ""}}),
            outbound_files());

  // With a file argument too: the poll goes, the file's line is dropped.
  lay_out();
  r = kavri({"drop", "--poll", "C:\\FILES\\A.ZIP", "1/2"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ((files{{other, ""}, {out, ""}}), outbound_files());

  // A poll's name held by no regular file (a FIFO) is left alone and
  // named, as every verb leaves it; the run says less was done.
  if (!testing_windows_build()) {
    std::filesystem::remove_all(outbound);
    mkdir(outbound.c_str(), 0777);
    ASSERT_EQ(0, mkfifo((outbound + "/" + clo).c_str(), 0644));
    for (const char* dry : {"--dry-run", ""}) {
      std::vector<std::string> args{"drop", "--poll", "1/2"};
      if (*dry)
        args.push_back(dry);
      r = kavri(args);
      EXPECT_EQ(1, r.status) << dry;
      EXPECT_EQ("Leaving " + o + clo + " alone (Not a regular file).\n", r.err)
          << dry;
    }
    struct stat st;
    ASSERT_EQ(0, lstat((outbound + "/" + clo).c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

// A node another program holds is left alone; its files are not read.
TEST_F(drop_test, ABusyNodeIsLeftAlone) {
  write_bytes(outbound + "/00010002.DLO"_host, "C:\\FILES\\A.ZIP\r\n");
  write_bytes(outbound + "/00010002.bsy", "");
  files before = outbound_files();
  run_result r = kavri({"drop", "C:\\FILES\\A.ZIP", "1/2"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Skipping 1/2: it is busy (C:\\Outbound\\00010002.bsy exists).\n",
            r.err);
  EXPECT_EQ(before, outbound_files());
}

namespace {
// The queue of the sweep: lines to keep and lines to drop, interleaved,
// over several write buffers; a second flow file that loses every line;
// a request file that loses one.
struct drop_fixture {
  std::string dlo, hlo, req, dlo_after, req_after;
};

drop_fixture make_drop_fixture() {
  drop_fixture f;
  for (int i = 0; i < 6000; ++i) {
    std::string line = "C:\\FILES\\" + std::string(i % 7 ? "K" : "D") +
                       std::to_string(i) + ".ZIP\r\n";
    f.dlo += line;
    if (i % 7)
      f.dlo_after += line;
  }
  f.hlo = "C:\\FILES\\D1.ZIP\r\nC:\\FILES\\D2.ZIP\r\n";
  f.req = "NODELIST.ZIP\r\nKEEP.ZIP\r\n";
  f.req_after = "KEEP.ZIP\r\n";
  return f;
}
}  // namespace

class drop_sweep_test : public kavri_test {
 protected:
  void lay_out() {
    std::filesystem::remove_all(outbound);
    mkdir(outbound.c_str(), 0777);
    write_bytes(outbound + "/" + dlo, f.dlo);
    write_bytes(outbound + "/" + hlo, f.hlo);
    write_bytes(outbound + "/" + req, f.req);
  }
  // Each file whole, as it was or as the drop leaves it; Kavri's own
  // temporary file may be left by a kill.
  std::string check_whole(const files& out) {
    std::string wrong;
    for (const auto& [name, bytes] : out) {
      if (name == dlo && bytes != f.dlo && bytes != f.dlo_after)
        wrong += name + " is neither old nor new; ";
      else if (name == hlo && bytes != f.hlo)
        wrong += name + " changed; ";
      else if (name == req && bytes != f.req && bytes != f.req_after)
        wrong += name + " is neither old nor new; ";
      else if (name != dlo && name != hlo && name != req && name[0] != '.' &&
               name != "00010002.bsy")
        wrong += name + " is new; ";
    }
    if (!out.count(dlo) || !out.count(req))
      wrong += "a file that keeps lines is gone; ";
    return wrong;
  }
  int sweep(const std::vector<std::string>& classes, const std::string& action) {
    const std::vector<std::string> args{"drop", "C:\\FILES\\D*.ZIP",
                                        "NODELIST.ZIP", "1/2"};
    return sweep_each_call(
        {classes, action}, [&] { lay_out(); },
        [&](const process_options& o) { return kavri(args, o); },
        [&](const std::string& where, const run_result& r) {
          files now = outbound_files();
          EXPECT_EQ("", check_whole(now)) << where;
          if (action.empty() && now[dlo] != f.dlo_after) {
            EXPECT_EQ(1, r.status) << where;
            EXPECT_NE("", r.err) << where;
          }
          unlink((outbound + "/00010002.bsy").c_str());
          run_result again = kavri(args);
          // The rerun takes what is left; a line already gone is named.
          EXPECT_EQ((files{{dlo, f.dlo_after}, {req, f.req_after}}),
                    outbound_files())
              << where << ": " << again.err;
        });
  }
  drop_fixture f = make_drop_fixture();
  std::string dlo = "00010002.DLO"_host, hlo = "00010002.HLO"_host,
              req = "00010002.REQ"_host;
};

TEST_F(drop_sweep_test, EveryFailingCallLeavesEachFileWhole) {
  int runs = sweep({"write", "read", "open", "create", "close", "sync",
                    "rename", "remove", "stat", "list"},
                   "");
  EXPECT_GT(runs, 10);
  printf("drop fault sweep: %d faulty runs, each followed by a clean one\n",
         runs);
}

TEST_F(drop_sweep_test, AKillAtEveryCallLeavesEachFileWhole) {
  int runs = sweep({"write", "create", "close", "sync", "rename", "remove"},
                   "kill");
  EXPECT_GT(runs, 5);
  printf("drop kill sweep: %d killed runs, each followed by a clean one\n",
         runs);
}

// A line longer than any mailer reads (a file without line ends, a sparse
// file of NULs) is refused by name, and neither drop nor list holds it in
// memory: they stop at the longest line they keep.
TEST_F(drop_test, ALineLongerThanTheLimitIsRefusedByName) {
  const std::string dlo = outbound + "/00010002.DLO"_host;
  write_bytes(dlo, "C:\\FILES\\A.ZIP\r\n" + std::string(70000, 'x'));
  files before = outbound_files();
  run_result r = kavri({"drop", "--duplicates", "1/2"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Can't rewrite C:\\Outbound\\00010002.DLO: its line 2 is longer "_host
            "than 65536 bytes, more than any mailer reads; it stays as it "
            "is.\n",
            r.err);
  EXPECT_EQ(before, outbound_files());
  r = kavri({"list", "1/2"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Can't read C:\\Outbound\\00010002.DLO (its line 2 is longer "_host
            "than 65536 bytes).\n",
            r.err);

  // The limit itself: a line of 65,536 bytes with its line end is read,
  // one byte more is refused, by drop and by list alike.
  for (size_t length : {size_t{65536}, size_t{65537}}) {
    const std::string line = "C:\\" + std::string(length - 5, 'X') + "\r\n";
    ASSERT_EQ(length, line.size());
    write_bytes(dlo, line + line + "C:\\B.ZIP\r\n");
    bool read = length == 65536;
    r = kavri({"list", "1/2"});
    EXPECT_EQ(read ? 0 : 1, r.status) << length << ": " << r.err;
    r = kavri({"drop", "--duplicates", "1/2"});
    EXPECT_EQ(read ? 0 : 1, r.status) << length << ": " << r.err;
    EXPECT_EQ(read ? line + "C:\\B.ZIP\r\n" : line + line + "C:\\B.ZIP\r\n",
              read_bytes(dlo))
        << length;
    if (!read) {
      EXPECT_NE(std::string::npos,
                r.err.find("its line 1 is longer than 65536 bytes"))
          << r.err;
    }
  }

  // 256 MiB of nothing, stored sparse: read only as far as the limit.
  POSIX_ONLY("a sparse file");
  ASSERT_EQ(0, truncate(dlo.c_str(), 256LL << 20));
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"drop", "--duplicates", "1/2"},
        {"list", "--json", "1/2"}}) {
    r = kavri(args);
    EXPECT_EQ(1, r.status) << args[0];
    EXPECT_NE(std::string::npos, r.err.find("is longer than 65536 bytes"))
        << args[0] << ": " << r.err;
  }
}

// drop FILE takes a file back out of the node's outbound filebox, never
// deleting it: it is renamed beside itself to a name binkd passes over,
// and named; the dry run says so and changes nothing.
TEST_F(drop_test, AFileIsTakenBackOutOfTheFilebox) {
  std::string box = root + "/box";
  mkdir(box.c_str(), 0777);
  write_bytes(box + "/a.zip", "aaaa");
  write_bytes(box + "/b.zip", "bbbb");
  std::string cfg = root + "/binkd.cfg";
  write_bytes(cfg, "domain fidonet " + outbound + " 2\nnode 2:1/2 host pw c " +
                   box + "\n");
  process_options zone2;
  zone2.env["KAVRI_ZONE"] = "2";
  files before = snapshot(box);
  run_result r = kavri({"drop", "a.zip", "1/2", "--dry-run", "--config=" + cfg},
                       zone2);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Would take a.zip back out of the filebox " + box +
                " as .a.zip.kavri-dropped\n",
            r.out);
  EXPECT_EQ(before, snapshot(box));
  r = kavri({"drop", "a.zip", "1/2", "--config=" + cfg}, zone2);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Took a.zip back out of the filebox " + box +
                ": it is .a.zip.kavri-dropped there now, which binkd does "
                "not send.\n",
            r.out);
  EXPECT_EQ((files{{".a.zip.kavri-dropped", "aaaa"}, {"b.zip", "bbbb"}}),
            snapshot(box));
  r = kavri({"drop", "a.zip", "1/2", "--config=" + cfg}, zone2);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("'a.zip' is not queued for 1/2.\n", r.err);
}

// --duplicates keeps what is distinct, never what the file holds: a flow
// file of 64 MiB that names one file, line after line, is worked in a few
// MiB, and each distinct dropped line is said once with its count.
TEST_F(drop_test, DuplicatesTakeMemoryForWhatIsDistinctOnly) {
  POSIX_ONLY("the children's peak memory is read with getrusage");
  const std::string line = "C:\\FILES\\A.ZIP\r\n";
  std::string block;
  for (int i = 0; i < 4096; ++i)
    block += line;
#ifndef KAVRI_SANITIZED
  const int64_t size = 64 << 20;
#else
  // Under the sanitizers, whose memory is theirs, the behaviour alone, on
  // a file that their slower run reads in a few seconds.
  const int64_t size = 4 << 20;
#endif
  const int64_t blocks = size / static_cast<int64_t>(block.size());
  {
    FILE* f = fopen((outbound + "/00010002.CLO"_host).c_str(), "wb");
    ASSERT_NE(nullptr, f);
    for (int64_t i = 0; i < blocks; ++i)
      ASSERT_EQ(block.size(), fwrite(block.data(), 1, block.size(), f));
    fclose(f);
  }
  process_options o;
  o.time_limit_ms = 120000;  // a busy machine's share of a 64 MiB read
  run_result r = kavri({"drop", "--duplicates", "1/2"}, o);
  EXPECT_EQ(0, r.status) << r.err.substr(0, 500);
  EXPECT_EQ("Dropped C:\\FILES\\A.ZIP from C:\\Outbound\\00010002.CLO"_host +
                ", " + std::to_string(blocks * 4096 - 1) + " times\n",
            r.out.substr(0, 500));
  // (Compared as a whole, not shown: a failure would print 64 MiB.)
  EXPECT_TRUE(read_bytes(outbound + "/00010002.CLO"_host) == line);
  EXPECT_EQ(1u, outbound_files().size());
#ifndef KAVRI_SANITIZED
  // (Under the sanitizers the shadow and quarantine are theirs, not ours.)
  struct rusage usage;
  ASSERT_EQ(0, getrusage(RUSAGE_CHILDREN, &usage));
  EXPECT_LT(usage.ru_maxrss, 64L << 10) << "KiB at the peak";
#endif
}
