// A real full file system: a tmpfs of few inodes and little space, made
// for the test (as root; skipped otherwise). A busy flag that cannot be
// made leaves its node alone, and a send that runs out of space takes back
// every line it wrote, so that the same command, run again once there is
// room, queues each file once.
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "harness.h"

namespace {
class full_disk_test : public kavri_test {
 protected:
  void SetUp() override {
    kavri_test::SetUp();
    if (testing_windows_build())
      GTEST_SKIP() << "POSIX only: the file system is a Linux tmpfs";
    disk = root + "/disk";
    mkdir(disk.c_str(), 0777);
  }
  void TearDown() override {
    if (mounted)
      umount2(disk.c_str(), MNT_DETACH);
    kavri_test::TearDown();
  }
  // Mounts a tmpfs of `pages` pages of 4 KiB and `inodes` inodes at disk;
  // false (and the test skipped) when the host does not let us.
  bool mount_disk(int pages, int inodes) {
    std::string options = "size=" + std::to_string(pages * 4) +
                          "k,nr_inodes=" + std::to_string(inodes);
    if (mount("tmpfs", disk.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      skip_reason = std::string("a tmpfs cannot be mounted here (") +
                    strerror(errno) + "); the test needs root";
      return false;
    }
    mounted = true;
    return true;
  }
  // Fills the disk with files of one page each until it refuses more;
  // returns their names.
  std::vector<std::string> fill_disk() {
    std::vector<std::string> fillers;
    for (int i = 0;; ++i) {
      std::string name = disk + "/filler" + std::to_string(i);
      FILE* f = fopen(name.c_str(), "wb");
      if (!f)
        break;
      std::string page(4096, 'f');
      bool ok = fwrite(page.data(), 1, page.size(), f) == page.size();
      ok = fclose(f) == 0 && ok;
      if (!ok) {
        unlink(name.c_str());
        break;
      }
      fillers.push_back(name);
    }
    return fillers;
  }
  std::string disk, skip_reason;
  bool mounted = false;
};

#define MOUNT_OR_SKIP(pages, inodes)       \
  do {                                     \
    if (!mount_disk(pages, inodes))        \
      GTEST_SKIP() << skip_reason;         \
  } while (0)
}  // namespace

TEST_F(full_disk_test, ANodeWhoseFlagCannotBeMadeIsLeftAlone) {
  MOUNT_OR_SKIP(64, 6);
  std::string out = disk + "/Outbound";
  mkdir(out.c_str(), 0777);
  write_bytes(out + "/00010002.CLO"_host, "C:\\CRASH.ZIP\r\n");
  write_bytes(out + "/00010002.CUT"_host, packet('c', "msg"));
  write_bytes(root + "/A.ZIP", "a");
  fill_disk();  // every inode in use
  files before = snapshot(out);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"hold", "1/2"},
        std::vector<std::string>{"send", "C:\\A.ZIP", "-c1/2"},
        std::vector<std::string>{"poll", "-c1/2"}}) {
    std::vector<std::string> line = args;
    line.push_back("-PC:\\disk\\Outbound");
    run_result r = kavri(line);
    EXPECT_EQ(1, r.status) << args[0];
    EXPECT_EQ("", r.out) << args[0];
    EXPECT_EQ("Skipping 1/2: can't create its busy flag "
              "C:\\disk\\Outbound\\00010002.bsy (No space left on "
              "device).\n",
              r.err)
        << args[0];
    EXPECT_EQ(before, snapshot(out)) << args[0];
  }
}

TEST_F(full_disk_test, AFailedSendTakesBackEveryLineItWrote) {
  MOUNT_OR_SKIP(64, 1024);
  std::string out = disk + "/Outbound";
  mkdir(out.c_str(), 0777);
  std::string queued = "C:\\QUEUED.ZIP\r\n";
  write_bytes(out + "/00010002.DLO"_host, queued);
  mkdir((root + "/FILES").c_str(), 0777);
  for (int i = 0; i < 300; ++i)
    write_bytes(root + "/FILES/FILE" + std::to_string(1000 + i) + ".ZIP", "x");
  std::vector<std::string> fillers = fill_disk();
  ASSERT_GE(fillers.size(), 2u);
  // Room for the busy flag's page: the flow lines fill what is left of
  // the flow file's own page (4 KiB, 178 lines) and the run fails part
  // way through the 300.
  unlink(fillers.back().c_str());
  fillers.pop_back();
  std::vector<std::string> args{"send", "C:\\FILES\\*.ZIP", "1/2",
                                "-PC:\\disk\\Outbound"};
  run_result r = kavri(args);
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos,
            r.err.find("Error 28 (No space left on device). Writing "
                       "C:\\disk\\Outbound\\00010002.DLO\n"_host))
      << r.err;
  EXPECT_NE(std::string::npos,
            r.err.find("Cut C:\\disk\\Outbound\\00010002.DLO back to the 15 "_host
                       "bytes it had before the failed run.\n"))
      << r.err;
  EXPECT_EQ("", r.out);  // no echo of a line that is not there
  EXPECT_EQ(queued, read_bytes(out + "/00010002.DLO"_host));
  EXPECT_FALSE(exists(out + "/00010002.bsy"));

  for (const std::string& f : fillers)
    unlink(f.c_str());
  r = kavri(args);
  EXPECT_EQ(0, r.status) << r.err;
  std::string expected = queued;
  for (int i = 0; i < 300; ++i)
    expected += "C:\\FILES\\FILE" + std::to_string(1000 + i) + ".ZIP\r\n";
  EXPECT_EQ(expected, read_bytes(out + "/00010002.DLO"_host));
}
