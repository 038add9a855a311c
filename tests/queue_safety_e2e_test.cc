// What Kavri does to the files already queued: a line is never joined to
// a last line without its end, one file is never appended to itself, only
// regular files are worked, a packet without its zero word is not merged
// onto, a failed write leaves what was there, and progress lines follow
// the work.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "harness.h"
#include "ops/append_record.h"

// The fixture of this file's cases: a ctest name leads here.
class queue_safety_test : public kavri_test {};

// A last line without its line end would be joined to the first new line,
// and both would name no file.
TEST_F(queue_safety_test, AppendsNeverJoinALastLineWithoutItsEnd) {
  mkdir((root + "/FILES").c_str(), 0777);
  write_bytes(root + "/FILES/B.ZIP", "b");
  write_bytes(outbound + "/00010002.DLO"_host, "C:\\FILES\\A.ZIP");
  run_result r = kavri({"kill", "C:\\FILES\\B.ZIP", "1/2"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("C:\\FILES\\A.ZIP\r\n^C:\\FILES\\B.ZIP\r\n",
            read_bytes(outbound + "/00010002.DLO"_host));

  write_bytes(outbound + "/00010003.REQ"_host, "OLD.ZIP");
  r = kavri({"get", "NEW.ZIP", "1/3"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("OLD.ZIP\r\nNEW.ZIP\r\n", read_bytes(outbound + "/00010003.REQ"_host));

  // A line ending in LF alone is a whole line: nothing is added.
  write_bytes(outbound + "/00010004.HLO"_host, "C:\\A.ZIP\n");
  write_bytes(outbound + "/00010004.CLO"_host, "C:\\B.ZIP\r\n");
  write_bytes(outbound + "/00010005.HLO"_host, "C:\\A.ZIP");
  write_bytes(outbound + "/00010005.CLO"_host, "#C:\\B.ZIP\r\n");
  r = kavri({"hold", "1/4", "1/5"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ((files{{"00010002.DLO"_host, "C:\\FILES\\A.ZIP\r\n^C:\\FILES\\B.ZIP\r\n"},
                   {"00010003.REQ"_host, "OLD.ZIP\r\nNEW.ZIP\r\n"},
                   {"00010003.DLO"_host, ""},
                   {"00010004.HLO"_host, "C:\\A.ZIP\nC:\\B.ZIP\r\n"},
                   {"00010005.HLO"_host, "C:\\A.ZIP\r\n#C:\\B.ZIP\r\n"}}),
            outbound_files());
}

// Two names for one file: appending it to itself would double it or
// delete the only copy.
TEST_F(queue_safety_test, SourceAndTargetThatAreOneFileAreLeftAlone) {
  POSIX_ONLY("hard links are made here with the POSIX link call");
  write_bytes(outbound + "/00010002.CUT"_host, packet('c', "messages"));
  ASSERT_EQ(0, link((outbound + "/00010002.CUT"_host).c_str(),
                    (outbound + "/00010002.HUT"_host).c_str()));
  write_bytes(outbound + "/00010002.CLO"_host, "C:\\A.ZIP\r\n");
  ASSERT_EQ(0, link((outbound + "/00010002.CLO"_host).c_str(),
                    (outbound + "/00010002.HLO"_host).c_str()));
  files before = outbound_files();
  run_result r = kavri({"hold", "1/2"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("Leaving C:\\Outbound\\00010002.CLO and "
            "C:\\Outbound\\00010002.HLO"_host
            " alone: they are one file under two names (a hard link), and a join "
            "onto one would leave the other holding the same mail, queued "
            "twice; remove all but one name, then run kavri again.\n"
            "Leaving C:\\Outbound\\00010002.CUT and "
            "C:\\Outbound\\00010002.HUT"_host
            " alone: they are one file under two names (a hard link), and a join "
            "onto one would leave the other holding the same mail, queued "
            "twice; remove all but one name, then run kavri again.\n",
            r.err);
  EXPECT_EQ(before, outbound_files());

  // The target one file with another name, and a third file to join onto
  // it: nothing is joined, or the other name would hold the target's old
  // mail beside the new target's copy of it.
  write_bytes(outbound + "/00010002.DUT"_host, packet('d', "more"));
  before = outbound_files();
  r = kavri({"crash", "1/2"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(before, outbound_files());
  EXPECT_NE(std::string::npos,
            r.err.find("Leaving C:\\Outbound\\00010002.CUT and "
                       "C:\\Outbound\\00010002.HUT alone"_host))
      << r.err;
}

// Anything but a regular file in the outbound is left alone with a
// message: a link would make Kavri write outside the outbound, a FIFO
// would hang it.
TEST_F(queue_safety_test, OnlyRegularFilesAreWorkedInTheOutbound) {
  POSIX_ONLY("symbolic links and FIFOs need a POSIX file system");
  write_bytes(root + "/outside.txt", "C:\\KEEP.ZIP\r\n");
  ASSERT_EQ(0, symlink((root + "/outside.txt").c_str(),
                       (outbound + "/00010002.CLO"_host).c_str()));
  ASSERT_EQ(0, symlink((root + "/outside.txt").c_str(),
                       (outbound + "/00010003.DLO"_host).c_str()));
  ASSERT_EQ(0, mkfifo((outbound + "/00010004.DLO"_host).c_str(), 0666));
  ASSERT_EQ(0, mkfifo((outbound + "/00010005.CLO"_host).c_str(), 0666));
  write_bytes(outbound + "/00010005.HLO"_host, "C:\\H.ZIP\r\n");
  mkdir((root + "/FILES").c_str(), 0777);
  write_bytes(root + "/FILES/A.ZIP", "a");

  run_result r = kavri({"hold", "1/2", "1/5"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("Leaving C:\\Outbound\\00010002.CLO alone (Not a regular "_host
            "file).\n"
            "Leaving C:\\Outbound\\00010005.CLO alone (Not a regular "_host
            "file).\n",
            r.err);

  // Left alone as re-flavouring leaves it, and the next destination is
  // worked.
  r = kavri({"send", "C:\\FILES\\A.ZIP", "1/3", "1/6"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Leaving C:\\Outbound\\00010003.DLO alone (Not a regular "_host
            "file).\n",
            r.err);
  EXPECT_EQ("C:\\FILES\\A.ZIP to 1/6\n", r.out);

  r = kavri({"poll", "1/4", "1/7"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Leaving C:\\Outbound\\00010004.DLO alone (Not a regular "_host
            "file).\n",
            r.err);
  EXPECT_EQ("Creating DLO file for 1/7\n", r.out);
  EXPECT_EQ("C:\\KEEP.ZIP\r\n", read_bytes(root + "/outside.txt"));
  EXPECT_EQ("C:\\H.ZIP\r\n", read_bytes(outbound + "/00010005.HLO"_host));
}

// A packet that does not end in the zero word has no terminator to merge
// onto: overwriting its last two bytes would corrupt its last message.
TEST_F(queue_safety_test, TargetPacketWithoutZeroWordIsNotMergedOnto) {
  std::string target = std::string(58, 'h') + "message-without-end";
  write_bytes(outbound + "/00010002.HUT"_host, target);
  write_bytes(outbound + "/00010002.CUT"_host, packet('c', "messages"));
  files before = outbound_files();
  run_result r = kavri({"hold", "1/2"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("\nError appending C:\\Outbound\\00010002.CUT to "_host
            "C:\\Outbound\\00010002.HUT\n\n"_host,
            r.out);
  EXPECT_EQ("Can't append C:\\Outbound\\00010002.CUT to "_host
            "C:\\Outbound\\00010002.HUT (the target does not end in a "_host
            "packet's zero word); it stays as it is.\n",
            r.err);
  EXPECT_EQ(before, outbound_files());
}

// The source's last bytes become the merged packet's end: a source
// without its zero word, one byte short or with a non-zero last word, is
// refused by what it holds.
TEST_F(queue_safety_test, SourcePacketWithoutZeroWordIsNotMerged) {
  std::string full = packet('c', "messages");
  for (const std::string& source :
       {full.substr(0, full.size() - 1) + "x", full.substr(0, full.size() - 2) + "\x01\x00",
        full.substr(0, full.size() - 2) + "\x00\x01"}) {
    write_bytes(outbound + "/00010002.HUT"_host, packet('h', "held"));
    write_bytes(outbound + "/00010002.CUT"_host, source);
    files before = outbound_files();
    run_result r = kavri({"hold", "1/2"});
    EXPECT_EQ(1, r.status);
    EXPECT_EQ("Can't append C:\\Outbound\\00010002.CUT to "_host
              "C:\\Outbound\\00010002.HUT (it does not end in a packet's zero "_host
              "word); it stays as it is.\n",
              r.err);
    EXPECT_EQ(before, outbound_files());
  }
}

// Progress lines report what was done, never what was about to be.
TEST_F(queue_safety_test, ProgressLinesFollowTheWork) {
  run_result r = kavri({"stop", "1/3", "1/2"}, faulty("create@00010002.$$5"));
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Marking 1/3  as a no-send!\nHeld for binkd until resumed.\n",
            r.out);
  EXPECT_EQ("Can't open $$5 file (C:\\Outbound\\00010002.$$5): Input/output "
            "error\n",
            r.err);
}

// A failed write onto a flow file that was there before, empty (a poll
// already queued), leaves it there.
TEST_F(queue_safety_test, FailedWriteKeepsAnEmptyFlowFileThatWasThere) {
  POSIX_ONLY("the file-size limit (RLIMIT_FSIZE) is a POSIX resource limit");
  mkdir((root + "/FILES").c_str(), 0777);
  write_bytes(root + "/FILES/A.ZIP", "a");
  write_bytes(outbound + "/00010002.DLO"_host, "");
  process_options full;
  full.file_size_limit = 8;  // room for the busy flag's process id only
  run_result r = kavri({"send", "C:\\FILES\\A.ZIP", "1/2"}, full);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Error 27 (File too large). Writing C:\\Outbound\\00010002.DLO\n"_host
            "Cut C:\\Outbound\\00010002.DLO back to the 0 bytes it had "_host
            "before the failed run.\n",
            r.err);
  EXPECT_EQ((files{{"00010002.DLO"_host, ""}}), outbound_files());
}

// The joined target keeps the permission bits of the file it replaces,
// whatever the umask.
TEST_F(queue_safety_test, AJoinedTargetKeepsItsPermissions) {
  POSIX_ONLY("permission bits and the umask are POSIX");
  write_bytes(outbound + "/00010002.HLO"_host, "C:\\H.ZIP\r\n");
  write_bytes(outbound + "/00010002.CLO"_host, "C:\\C.ZIP\r\n");
  chmod((outbound + "/00010002.HLO"_host).c_str(), 0666);
  mode_t old_mask = umask(022);  // the run inherits it
  run_result r = kavri({"hold", "1/2"});
  umask(old_mask);
  EXPECT_EQ(0, r.status) << r.err;
  struct stat st;
  ASSERT_EQ(0, stat((outbound + "/00010002.HLO"_host).c_str(), &st));
  EXPECT_EQ(0666u, st.st_mode & 07777);
  EXPECT_EQ("C:\\H.ZIP\r\nC:\\C.ZIP\r\n", read_bytes(outbound + "/00010002.HLO"_host));
}

// Every name a run changes (a file made, renamed or removed) is durable
// before the run says so: the directory is synced, and a failed sync of
// it is reported and ends the run with status 1, never as success.
TEST_F(queue_safety_test, EveryChangeIsSyncedBeforeTheRunEnds) {
  std::string box = root + "/box";
  std::string cfg = root + "/binkd.cfg";
  struct {
    const char* why;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> files;  // under root
    std::string synced;  // the directory whose sync fails
  } cases[] = {
      {"a poll made", {"poll", "1/2"}, {}, "Outbound"},
      {"a plain rename of hold",
       {"hold", "1/2"},
       {{"Outbound/00010002.CLO"_host, "C:\\A.ZIP\r\n"}},
       "Outbound"},
      {"a plain rename of move",
       {"move", "1/2", "1/3"},
       {{"Outbound/00010002.CLO"_host, "C:\\A.ZIP\r\n"}},
       "Outbound"},
      {"a rename of move across zones, FROM's directory",
       {"move", "1/2", "2:1/3"},
       {{"Outbound/00010002.CLO"_host, "C:\\A.ZIP\r\n"},
        {"Outbound.002/00010009.CLO"_host, "C:\\B.ZIP\r\n"}},
       "Outbound"},
      {"a rename of move across zones, TO's directory",
       {"move", "1/2", "2:1/3"},
       {{"Outbound/00010002.CLO"_host, "C:\\A.ZIP\r\n"},
        {"Outbound.002/00010009.CLO"_host, "C:\\B.ZIP\r\n"}},
       "Outbound.002"},
      {"a poll taken back",
       {"drop", "--poll", "1/2"},
       {{"Outbound/00010002.DLO"_host, ""}},
       "Outbound"},
      {"get's poll beside a request file",
       {"get", "NEW.ZIP", "1/2"},
       {{"Outbound/00010002.REQ"_host, "OLD.ZIP\r\n"}},
       "Outbound"},
      {"a file taken back out of a filebox",
       {"drop", "a.zip", "1:1/2", "--config=" + cfg},
       {{"box/a.zip", "aaaa"},
        {"binkd.cfg", "domain fidonet " + outbound + " 1\nnode 1:1/2 host "
                      "pw c " + box + "\n"}},
       "box"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(outbound);
    std::filesystem::remove_all(root + "/Outbound.002");
    std::filesystem::remove_all(box);
    for (const char* dir : {"Outbound", "Outbound.002", "box"})
      mkdir((root + "/" + dir).c_str(), 0777);
    for (const auto& [name, bytes] : c.files)
      write_bytes(root + "/" + name, bytes);
    process_options o = faulty("sync@" + c.synced);
    o.env["KAVRI_ZONE"] = "1";
    run_result r = kavri(c.args, o);
    EXPECT_EQ(1, r.status) << c.why << ": " << r.out << r.err;
    EXPECT_NE(std::string::npos, r.err.find("Input/output error"))
        << c.why << ": " << r.err;
  }
}

// Where a power loss can leave an appended file's new length over stale
// bytes (the test build plays such a file system), each append is guarded
// by a record of the file's length: whatever a run cut off at any step of
// the append left, the node's next verb takes back the lines the run never
// reported, and the rerun queues them once. Elsewhere no record is made.
TEST_F(queue_safety_test, ACutOffAppendIsTakenBackWhereStaleBytesCouldShow) {
  mkdir((root + "/FILES").c_str(), 0777);
  write_bytes(root + "/FILES/A.ZIP", "a");
  const std::string before = "C:\\OLD.ZIP\r\n";
  const std::string queued = before + "C:\\FILES\\A.ZIP\r\n";
  const std::string flow = outbound + "/00010002.DLO"_host;
  const std::string record = outbound + "/.kavri-00010002.len";
  const struct {
    const char* kill;  // where the send is cut off
    bool there;        // whether the flow file was there before
  } kills[] = {
      {"write@*.dlo:1:kill", true},         {"write@*.dlo:1:kill-after", true},
      {"sync@*.dlo:1:kill", true},          {"remove@.kavri-*:1:kill", true},
      {"write@*.dlo:1:kill-after", false},  {"remove@.kavri-*:1:kill", false},
  };
  for (const auto& k : kills) {
    std::string where = std::string(k.kill) + (k.there ? "" : ", new file");
    std::filesystem::remove_all(outbound);
    mkdir(outbound.c_str(), 0777);
    if (k.there)
      write_bytes(flow, before);
    process_options o = faulty(k.kill);
    o.env["KAVRI_TEST_STALE_DATA"] = "1";
    EXPECT_TRUE(was_killed(kavri({"send", "C:\\FILES\\A.ZIP", "1/2"}, o)))
        << where;
    unlink((outbound + "/00010002.bsy").c_str());
    ASSERT_TRUE(exists(record)) << where;
    // What a power loss's stale bytes would show in place of the line.
    if (!exists(flow) || read_bytes(flow) != before)
      write_bytes(flow, (k.there ? before : "") +
                            std::string("C:\\STALE\\OLD-MAIL.ZIP\r\n")
                                .substr(0, queued.size() - before.size()));
    run_result dry = kavri({"poll", "1/3", "1/2", "--dry-run"});
    EXPECT_NE(std::string::npos, dry.out.find("Would ")) << where;
    ASSERT_TRUE(exists(record)) << where;
    run_result next = kavri({"hold", "1/2"});
    EXPECT_EQ(0, next.status) << where << ": " << next.err;
    EXPECT_FALSE(exists(record)) << where;
    const std::string held = outbound + "/00010002.HLO"_host;
    if (k.there)
      EXPECT_EQ(before, read_bytes(held)) << where << next.out;
    else
      EXPECT_FALSE(exists(held)) << where << ": a poll nobody asked for";
    EXPECT_EQ(0, kavri({"send", "C:\\FILES\\A.ZIP", "-h1/2"}).status) << where;
    EXPECT_EQ(k.there ? queued : "C:\\FILES\\A.ZIP\r\n", read_bytes(held))
        << where;
  }

  // A record that a power loss cut before its sync names nothing: the
  // file it would have guarded stays as it is.
  std::filesystem::remove_all(outbound);
  mkdir(outbound.c_str(), 0777);
  write_bytes(flow, queued);
  write_bytes(record, std::string("00010002.dlo\n1", 14) + std::string(9, '\0'));
  run_result r = kavri({"poll", "1/2"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_FALSE(exists(record));
  EXPECT_EQ(queued, read_bytes(flow));

  // A whole record that names anything but one of its own node's flow or
  // request files (another node's, a path) names nothing: that file is
  // never cut.
  for (const char* named : {"00010005.dlo", "../00010002.dlo"}) {
    std::filesystem::remove_all(outbound);
    mkdir(outbound.c_str(), 0777);
    const std::string other = outbound + "/00010005.dlo";
    write_bytes(other, queued);
    append_record foreign;
    foreign.name = named;
    foreign.before = static_cast<int64_t>(before.size());
    foreign.after = static_cast<int64_t>(queued.size());
    write_bytes(record, append_record_text(foreign));
    r = kavri({"poll", "1/2"});
    EXPECT_EQ(0, r.status) << named << ": " << r.err;
    EXPECT_FALSE(exists(record)) << named;
    EXPECT_EQ(queued, read_bytes(other)) << named << ": " << r.out;
  }

  // A record that cannot be removed would have the next run take back
  // lines this run had said it queued: the run takes them back itself.
  std::filesystem::remove_all(outbound);
  mkdir(outbound.c_str(), 0777);
  write_bytes(flow, before);
  process_options stuck = faulty("remove@.kavri-*.len");
  stuck.env["KAVRI_TEST_STALE_DATA"] = "1";
  r = kavri({"send", "C:\\FILES\\A.ZIP", "1/2"}, stuck);
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_NE(std::string::npos, r.err.find("the lines for")) << r.err;
  EXPECT_EQ(before, read_bytes(flow));
  r = kavri({"poll", "1/2"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_FALSE(exists(record));
  EXPECT_EQ(before, read_bytes(flow));

  // Where no stale bytes can show, an append writes no record.
  std::filesystem::remove_all(outbound);
  mkdir(outbound.c_str(), 0777);
  process_options o = faulty("sync@*.dlo:1:kill");
  o.env["KAVRI_TEST_STALE_DATA"] = "0";
  EXPECT_TRUE(was_killed(kavri({"send", "C:\\FILES\\A.ZIP", "1/2"}, o)));
  EXPECT_FALSE(exists(record));
  EXPECT_EQ("C:\\FILES\\A.ZIP\r\n", read_bytes(flow));
}

// A run's lines are written together once what they say is on disk; at a
// terminal each goes out as soon as its work is done and durable, so that
// a sysop who stops a long run has seen what it did.
TEST_F(queue_safety_test, AtATerminalEachLineIsShownOnceItsWorkIsDone) {
  POSIX_ONLY("a terminal is made here with the POSIX script(1)");
  if (!exists("/usr/bin/script"))
    GTEST_SKIP() << "script(1) is not installed";
  const std::string plan = "rename@00010003*:1:kill";
  auto lay_out = [&] {
    std::filesystem::remove_all(outbound);
    mkdir(outbound.c_str(), 0777);
    write_bytes(outbound + "/00010002.CLO"_host, "C:\\A.ZIP\r\n");
    write_bytes(outbound + "/00010003.CLO"_host, "C:\\B.ZIP\r\n");
  };
  lay_out();
  run_result piped = kavri({"hold", "1/2", "1/3"}, faulty(plan));
  EXPECT_TRUE(was_killed(piped));
  EXPECT_EQ("", piped.out) << "lines a killed run never wrote out";

  lay_out();
  process_options o = faulty(plan);
  o.binary = "/usr/bin/script";
  o.exact_bytes = true;
  run_result at_terminal = kavri(
      {"-qec", "'" + kavri_faults_binary() + "' hold 1/2 1/3", "/dev/null"},
      o);
  EXPECT_NE(std::string::npos, at_terminal.out.find("00010002.hlo"_host))
      << at_terminal.out << at_terminal.err;
  EXPECT_EQ(std::string::npos, at_terminal.out.find("00010003.hlo"_host))
      << at_terminal.out;
}
