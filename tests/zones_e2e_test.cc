// Zones and points in the Binkley-style layout: each address's files go
// into the directory a mailer looks in for it.
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <cstdlib>

#include "harness.h"

class zones_test : public kavri_test {
 protected:
  run_result in_zone_2(const std::vector<std::string>& args) {
    process_options o;
    o.env["KAVRI_ZONE"] = "2";
    return kavri(args, o);
  }
  files all_files() const { return snapshot(root); }
};

TEST_F(zones_test, EachAddressInItsDirectory) {
  run_result r = in_zone_2({"poll", "2:1/2", "1:1/5", "2:1/2.7", "1:1/5.3",
                            "1/9", "-c4096:1/1", "1/4.1@fidonet", "-h6.2"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.err);
  EXPECT_EQ("Creating DLO file for 2:1/2\n"
            "Creating DLO file for 1:1/5\n"
            "Creating DLO file for 2:1/2.7\n"
            "Creating DLO file for 1:1/5.3\n"
            "Creating DLO file for 1/9\n"
            "Creating CLO file for 4096:1/1\n"
            "Creating DLO file for 1/4.1@fidonet\n"
            "Creating HLO file for 1/6.2@fidonet\n",
            r.out);
  EXPECT_EQ((files{{"Outbound/00010002.DLO"_host, ""},
                   {"Outbound.001/00010005.DLO"_host, ""},
                   {"Outbound/00010002.pnt/00000007.DLO"_host, ""},
                   {"Outbound.001/00010005.pnt/00000003.DLO"_host, ""},
                   {"Outbound/00010009.DLO"_host, ""},
                   {"Outbound.1000/00010001.CLO"_host, ""},
                   {"Outbound/00010004.pnt/00000001.DLO"_host, ""},
                   {"Outbound/00010006.pnt/00000002.HLO"_host, ""}}),
            all_files());
}

// A trailing separator on the outbound names the same directory: another
// zone's mail goes beside the outbound, never inside it.
TEST_F(zones_test, TrailingSeparatorsOnTheOutbound) {
  write_bytes(root + "/A.ZIP", "a");
  std::vector<std::string> paths{"-PC:\\Outbound\\", "-PC:\\Outbound/",
                                 "-P" + outbound + "/"};
  if (testing_windows_build())
    paths.pop_back();  // a host path: POSIX only
  for (const std::string& path : paths) {
    run_result r = in_zone_2({"send", "C:\\A.ZIP", "-c1:1/5", path});
    EXPECT_EQ(0, r.status) << path << r.err;
    r = in_zone_2({"hold", "1:1/5", path});
    EXPECT_EQ(0, r.status) << path << r.err;
    EXPECT_EQ((files{{"Outbound.001/00010005.HLO"_host, "C:\\A.ZIP\r\n"},
                     {"A.ZIP", "a"}}),
              all_files())
        << path;
    std::remove((root + "/Outbound.001/00010005.HLO"_host).c_str());
  }
}

// The zone directory's suffix: three hexadecimal digits up to zone 4095,
// four above; every zone from 1 to 65535 can be the outbound's own.
TEST_F(zones_test, ZoneSuffixesAndTheOutboundsOwnZone) {
  run_result r = in_zone_2({"poll", "4095:1/2", "4096:1/2", "65535:1/2"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ((files{{"Outbound.fff/00010002.DLO"_host, ""},
                   {"Outbound.1000/00010002.DLO"_host, ""},
                   {"Outbound.ffff/00010002.DLO"_host, ""}}),
            all_files());
  for (const char* zone : {"1", "9", "4096", "10000", "65535"}) {
    process_options o;
    o.env["KAVRI_ZONE"] = zone;
    r = kavri({"poll", std::string(zone) + ":1/7"}, o);
    EXPECT_EQ(0, r.status) << zone << r.err;
    EXPECT_TRUE(exists(outbound + "/00010007.DLO"_host)) << zone;
    std::remove((outbound + "/00010007.DLO"_host).c_str());
  }
  for (const char* zone : {"0", "65536", "100000", "2x", "-2"}) {
    process_options o;
    o.env["KAVRI_ZONE"] = zone;
    r = kavri({"poll", "1/7"}, o);
    EXPECT_EQ(1, r.status) << zone;
    EXPECT_EQ("KAVRI_ZONE must be the zone of the outbound directory, a "
              "number from 1 to 65535.\n",
              r.err)
        << zone;
  }
}

// A point in another zone, alone on the command line, makes both its zone
// directory and its point directory.
TEST_F(zones_test, APointInAnotherZoneMakesBothDirectories) {
  run_result r = in_zone_2({"poll", "1:1/5.3"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ((files{{"Outbound.001/00010005.pnt/00000003.DLO"_host, ""}}),
            all_files());
}

// A mistyped outbound is not made, neither for a zone nor for a point.
TEST_F(zones_test, NoDirectoryIsMadeForAMissingOutbound) {
  for (const char* address : {"1:1/2", "1/2.1", "1:1/2.1", "1/2"}) {
    run_result r = in_zone_2({"poll", address, "-PC:\\Outbnd"});
    EXPECT_EQ(1, r.status) << address;
    EXPECT_EQ("Can't use the outbound directory C:\\Outbnd (No such file or "
              "directory).\n",
              r.err)
        << address;
    EXPECT_EQ(files{}, all_files()) << address;
  }
}

TEST_F(zones_test, DirectoriesFoundWhateverTheirCase) {
  mkdir((root + "/OUTBOUND.00B").c_str(), 0777);
  mkdir((outbound + "/0014000A.PNT").c_str(), 0777);
  write_bytes(root + "/OUTBOUND.00B/00010002.CLO"_host, "C:\\A.ZIP\r\n");
  write_bytes(outbound + "/0014000A.PNT/00000001.CUT"_host,
              packet('p', "msg"));
  run_result r = in_zone_2({"hold", "11:1/2", "20/10.1", "3:1/1", "1/1.1"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Renaming:  C:\\OUTBOUND.00B\\00010002.CLO\n"_host
            "To:        C:\\OUTBOUND.00B\\00010002.HLO\n"_host
            "Renaming:  C:\\Outbound\\0014000A.PNT\\00000001.CUT\n"_host
            "To:        C:\\Outbound\\0014000A.PNT\\00000001.HUT\n"_host,
            r.out);
  // Re-flavouring makes no directories for zones and points with no mail.
  EXPECT_FALSE(exists(root + "/Outbound.003"));
  EXPECT_FALSE(exists(outbound + "/00010001.pnt"));
}

TEST_F(zones_test, EveryVerbForAPoint) {
  mkdir((root + "/files").c_str(), 0777);
  write_bytes(root + "/files/a.zip", "a");
  set_times(root + "/files/a.zip", 1, 1000);
  std::string point = outbound + "/00010002.pnt";
  // Spelt as the directory holds it where the host tells case apart.
  std::string line = testing_windows_build() ? "C:\\FILES\\a.zip\r\n"
                                             : "C:\\files\\a.zip\r\n";
  EXPECT_EQ(0, in_zone_2({"send", "C:\\files\\a.zip", "-c2:1/2.7"}).status);
  EXPECT_EQ(0, in_zone_2({"get", "B.ZIP", "2:1/2.7"}).status);
  EXPECT_EQ(0, in_zone_2({"update", "C:\\files\\a.zip", "1/2.7"}).status);
  EXPECT_EQ(line, read_bytes(point + "/00000007.CLO"_host));
  EXPECT_EQ("B.ZIP\r\nA.ZIP +000001000\r\n",
            read_bytes(point + "/00000007.REQ"_host));
  run_result r = in_zone_2({"crash", "1/2.7"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("Appending: C:\\Outbound\\00010002.pnt\\00000007.DLO\n"_host
            "To:        C:\\Outbound\\00010002.pnt\\00000007.CLO\n"_host,
            r.out);
  r = in_zone_2({"stop", "2:1/2.7"});
  EXPECT_EQ("Marking 2:1/2.7  as a no-send!\nHeld for binkd until "
            "resumed.\n",
            r.out);
  EXPECT_EQ((files{{"00000007.CLO"_host, line},
                   {"00000007.REQ"_host, "B.ZIP\r\nA.ZIP +000001000\r\n"},
                   {"00000007.$$5", ""},
                   {"00000007.hld", "2147483647\n"}}),
            snapshot(point));
  // The point's busy flag is in its own directory.
  write_bytes(point + "/00000007.bsy", "");
  r = in_zone_2({"poll", "1/2.7", "1/2"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Skipping 1/2.7: it is busy "
            "(C:\\Outbound\\00010002.pnt\\00000007.bsy exists).\n",
            r.err);
  EXPECT_TRUE(exists(outbound + "/00010002.DLO"_host));
}

TEST_F(zones_test, ZoneAddressesNeedTheOutboundsZone) {
  run_result r = kavri({"poll", "2:5020/1"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("The address '2:5020/1' names a zone, but KAVRI_ZONE, the zone of "
            "the outbound directory, is not set.\n",
            r.err);
  process_options bad;
  bad.env["KAVRI_ZONE"] = "0";
  r = kavri({"poll", "1/2"}, bad);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("KAVRI_ZONE must be the zone of the outbound directory, a number "
            "from 1 to 65535.\n",
            r.err);
  r = kavri({"poll", "2:5020/1.x"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(files{}, all_files());
  // Points need no zone.
  r = kavri({"poll", "5020/1.3"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(exists(outbound + "/139c0001.pnt/00000003.DLO"_host));
}

// A zone or point directory that is a symbolic link could lead anywhere:
// no verb makes or writes anything in it or through it, and says so.
TEST_F(zones_test, LinkedZoneAndPointDirectoriesAreLeftAlone) {
  POSIX_ONLY("symbolic links need a POSIX file system");
  std::string victim = root + "/victim";
  mkdir(victim.c_str(), 0777);
  write_bytes(root + "/A.ZIP", "a");
  ASSERT_EQ(0, symlink(victim.c_str(), (outbound + "/00010002.pnt").c_str()));
  ASSERT_EQ(0, symlink(victim.c_str(), (root + "/Outbound.003").c_str()));
  struct {
    std::vector<std::string> args;
    std::string dir;
  } cases[] = {
      {{"poll", "2:1/2.1"}, "C:\\Outbound\\00010002.pnt"},
      {{"stop", "1/2.1"}, "C:\\Outbound\\00010002.pnt"},
      {{"send", "C:\\A.ZIP", "1/2.1"}, "C:\\Outbound\\00010002.pnt"},
      {{"hold", "1/2.1"}, "C:\\Outbound\\00010002.pnt"},
      {{"poll", "3:1/2"}, "C:\\Outbound.003"},
      {{"get", "X.ZIP", "3:1/2.1"}, "C:\\Outbound.003"},
  };
  for (const auto& c : cases) {
    run_result r = in_zone_2(c.args);
    EXPECT_EQ(1, r.status) << c.args[0];
    EXPECT_NE(std::string::npos,
              r.err.find(std::string(c.dir) + " is a symbolic link"))
        << r.err;
    EXPECT_EQ(files{}, snapshot(victim)) << c.args[0];
  }
  // The other destinations of the run are worked.
  run_result r = in_zone_2({"poll", "1/2.1", "1/3"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", snapshot(outbound).at("00010003.DLO"_host));
  EXPECT_EQ(files{}, snapshot(victim));
}

// A directory whose listing fails while a path is resolved is an error:
// a second directory differing only in case is never made beside one that
// may be there.
TEST_F(zones_test, AFailedListingMakesNoSecondDirectory) {
  POSIX_ONLY("names that differ only in case need a case-sensitive file system");
  if (getenv("KAVRI_FORCE_ASK"))
    GTEST_SKIP() << "names are asked for, not listed, in this run";
  mkdir((outbound + "/00010002.PNT").c_str(), 0777);
  run_result r = kavri({"poll", "1/2.1"}, faulty("list@Outbound"));
  EXPECT_EQ(1, r.status);
  EXPECT_NE("", r.err);
  EXPECT_EQ((files{}), snapshot(outbound));
  EXPECT_FALSE(exists(outbound + "/00010002.pnt"));
}

namespace {
// The owner, group and permission bits of every entry below `dir`.
std::map<std::string, std::string> owners_below(const std::string& dir) {
  std::map<std::string, std::string> found;
  for (const auto& entry :
       std::filesystem::recursive_directory_iterator(dir)) {
    struct stat st;
    lstat(entry.path().c_str(), &st);
    char text[64];
    snprintf(text, sizeof text, "%ld:%ld %o", static_cast<long>(st.st_uid),
             static_cast<long>(st.st_gid), st.st_mode & 07777);
    found[entry.path().string().substr(dir.size() + 1)] = text;
  }
  return found;
}
}  // namespace

// Run as root over the mailer's outbound, every file and directory Kavri
// makes is the mailer's user's, and a file it replaces keeps its owner and
// mode: the mailer can work all of it. Run as another user who is not the
// outbound's owner, Kavri writes nothing, and says whose the outbound is.
TEST_F(zones_test, WhatRootMakesBelongsToTheMailersUser) {
  POSIX_ONLY("owners and permission bits are POSIX's");
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can give files to another user";
  struct passwd* mailer = getpwnam("ftn");
  if (!mailer)
    mailer = getpwnam("nobody");
  ASSERT_NE(nullptr, mailer);
  long user = mailer->pw_uid, group = mailer->pw_gid;
  ASSERT_EQ(0, chown(outbound.c_str(), user, group));
  ASSERT_EQ(0, chmod(outbound.c_str(), 0750));
  write_bytes(outbound + "/00010002.hlo", "C:\\H.ZIP\r\n");
  write_bytes(outbound + "/00010002.clo", "C:\\C.ZIP\r\n");
  for (const char* name : {"00010002.hlo", "00010002.clo"}) {
    ASSERT_EQ(0, chown((outbound + "/" + name).c_str(), user, group));
    ASSERT_EQ(0, chmod((outbound + "/" + name).c_str(), 0640));
  }
  write_bytes(root + "/A.ZIP", "a");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"poll", "1/3", "1/2.1"},
        {"send", "C:\\A.ZIP", "3:1/2", "3:1/2.5"},
        {"hold", "1/2"},
        {"stop", "1/4"},
        {"get", "X.ZIP", "1/5"}}) {
    run_result r = in_zone_2(args);
    EXPECT_EQ(0, r.status) << args[0] << ": " << r.err;
  }
  char owned[32];
  snprintf(owned, sizeof owned, "%ld:%ld ", user, group);
  auto made = owners_below(outbound);
  for (const auto& [name, owner] : owners_below(root))
    if (name.compare(0, 12, "Outbound.003") == 0)
      made[name] = owner;
  EXPECT_EQ(std::string(owned) + "640", made["00010002.hlo"]);
  EXPECT_FALSE(made.count("00010002.clo"));
  EXPECT_EQ(std::string(owned) + "750", made["00010002.pnt"]);
  EXPECT_EQ(std::string(owned) + "750", made["Outbound.003"]);
  EXPECT_EQ(std::string(owned) + "750", made["Outbound.003/00010002.pnt"]);
  for (const auto& [name, owner] : made)
    EXPECT_EQ(0u, owner.find(owned)) << name << " is " << owner;
  EXPECT_GE(made.size(), 10u);

  // Another user than the owner, not root: refused before anything.
  chmod(root.c_str(), 0755);
  chmod(outbound.c_str(), 0777);
  std::string binary = binary_for_another_user(root + "/bin");
  files before = snapshot(root);
  process_options as_other;
  as_other.binary = "/usr/sbin/runuser";
  run_result r = kavri({"-u", mailer->pw_uid == 65534 ? "daemon" : "nobody",
                        "--", binary, "poll", "1/6"},
                       as_other);
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos,
            r.err.find(std::string("belongs to ") + mailer->pw_name + ":"))
      << r.err;
  EXPECT_EQ(before, snapshot(root));
}

// Run as root for a mailer that works as another user, an attachment
// that user cannot read (or, for trunc and kill, cut or remove once sent)
// is refused before anything is written, naming the user.
TEST_F(zones_test, AttachmentsTheMailersUserCannotWorkAreRefused) {
  POSIX_ONLY("owners and permission bits are POSIX's");
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can act for another user";
  struct passwd* mailer = getpwnam("ftn");
  if (!mailer)
    mailer = getpwnam("nobody");
  ASSERT_NE(nullptr, mailer);
  ASSERT_EQ(0, chown(outbound.c_str(), mailer->pw_uid, mailer->pw_gid));
  chmod(root.c_str(), 0755);
  write_bytes(root + "/secret.zip", "s");
  chmod((root + "/secret.zip").c_str(), 0600);
  write_bytes(root + "/open.zip", "o");
  chmod((root + "/open.zip").c_str(), 0644);
  struct {
    std::vector<std::string> args;
    std::string missing;  // "" when the file is queued
    std::string path, fix;
  } cases[] = {
      {{"send", "C:\\open.zip", "1/2"}, "", "", ""},
      {{"send", "C:\\secret.zip", "1/3"}, "read it", root + "/secret.zip",
       "read it, and search every directory above it"},
      {{"trunc", "C:\\open.zip", "1/4"}, "cut it to nothing once it is sent",
       root + "/open.zip", "write it"},
      {{"kill", "C:\\open.zip", "1/5"},
       "remove it from its directory once it is sent", root + "/open.zip",
       "write its directory"},
  };
  for (const auto& c : cases) {
    files before = snapshot(outbound);
    run_result r = in_zone_2(c.args);
    if (c.missing.empty()) {
      EXPECT_EQ(0, r.status) << r.err;
      continue;
    }
    EXPECT_EQ(1, r.status) << c.args[0];
    std::string upper = c.args[1];
    for (char& ch : upper)
      ch = static_cast<char>(toupper(static_cast<unsigned char>(ch)));
    EXPECT_EQ("Can't attach '" + upper + "': the mailer works as " +
                  mailer->pw_name + ", who cannot " + c.missing + " (" +
                  c.path + "); let " + mailer->pw_name + " " + c.fix + ".\n",
              r.err);
    EXPECT_EQ(before, snapshot(outbound)) << c.args[0];
  }
  // A line queued already for such a file is named by list.
  write_bytes(outbound + "/00010007.DLO"_host, "C:\\secret.zip\r\n");
  run_result r = in_zone_2({"list", "1/7"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_NE(std::string::npos,
            r.out.find(root + "/secret.zip is queued, but the mailer works as " +
                       mailer->pw_name + ", who cannot read it"))
      << r.out;
}

// A zone or point directory that cannot be made is one message with its
// reason: that destination is skipped, the next is worked, no usage screen.
TEST_F(zones_test, ADirectoryThatCannotBeMadeSkipsOnlyItsDestination) {
  process_options o = faulty("create:1");
  o.env["KAVRI_ZONE"] = "2";
  run_result r = kavri({"poll", "3:1/2", "1/3"}, o);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("Skipping 3:1/2: can't make the directory C:\\Outbound.003 "
            "(Input/output error).\n",
            r.err);
  EXPECT_EQ("Creating DLO file for 1/3\n", r.out);
  EXPECT_EQ((files{{"Outbound/00010003.DLO"_host, ""}}), all_files());
}

// The mailer's user, for the tests that judge what it may do: ftn, which
// owns the outbound.
static passwd* mailer_owns(const std::string& root,
                           const std::string& outbound) {
  passwd* mailer = getpwnam("ftn");
  if (!mailer || chown(outbound.c_str(), mailer->pw_uid, mailer->pw_gid) != 0)
    return nullptr;
  chmod(root.c_str(), 0755);
  return mailer;
}

// The mailer's user may read a file through a group it is a member of,
// not only through its own: a member by its whole name in the group's
// list, never by a name that begins as its own. The owner of a file is
// judged by the owner's bits alone, whatever the group's say. The
// accounts are the test's own lists (the test build's
// KAVRI_TEST_ACCOUNTS): the machine's are never changed.
TEST_F(zones_test, TheMailersUserReadsThroughEveryGroupItIsIn) {
  POSIX_ONLY("owners and permission bits are POSIX's");
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can act for another user";
  passwd* mailer = mailer_owns(root, outbound);
  ASSERT_NE(nullptr, mailer) << "binkd's package makes the user ftn";
  const std::string name = mailer->pw_name;
  const uid_t uid = mailer->pw_uid;
  const gid_t own_group = mailer->pw_gid;
  const gid_t other_group = own_group == 4242 ? 4243 : 4242;
  std::string accounts = root + "/accounts";
  mkdir(accounts.c_str(), 0755);
  write_bytes(accounts + "/passwd",
              "root:x:0:0:root:/root:/bin/sh\n" + name + ":x:" +
                  std::to_string(uid) + ":" + std::to_string(own_group) +
                  ":binkd:/var/spool/ftn:/usr/sbin/nologin\n");
  struct {
    const char* why;
    std::string members;  // of the other group
    uid_t owner;
    mode_t mode;
    bool readable;
  } cases[] = {
      {"a member of the file's group", name, 0, 0640, true},
      {"a member among others", "news," + name + ",uucp", 0, 0640, true},
      {"a name that only begins as the user's", name + "adm", 0, 0640, false},
      {"a name that only ends as the user's", "x" + name, 0, 0640, false},
      {"no member", "", 0, 0640, false},
      {"the owner, without the owner's read bit", name, uid, 0040, false},
      {"the owner, with it", "", uid, 0400, true},
  };
  for (const auto& c : cases) {
    write_bytes(accounts + "/group",
                "root:x:0:\n" + name + ":x:" + std::to_string(own_group) +
                    ":\nkavri-members:x:" + std::to_string(other_group) + ":" +
                    c.members + "\n");
    std::filesystem::remove_all(outbound);
    mkdir(outbound.c_str(), 0777);
    mailer_owns(root, outbound);
    write_bytes(root + "/group.zip", "g");
    ASSERT_EQ(0, chown((root + "/group.zip").c_str(), c.owner, other_group));
    chmod((root + "/group.zip").c_str(), c.mode);
    process_options o = faulty("");
    o.env["KAVRI_ZONE"] = "2";
    o.env["KAVRI_TEST_ACCOUNTS"] = accounts;
    run_result r = kavri({"send", "C:\\group.zip", "1/2"}, o);
    EXPECT_EQ(c.readable ? 0 : 1, r.status) << c.why << ": " << r.err;
    if (c.readable)
      EXPECT_EQ("", r.err) << c.why;
    else
      EXPECT_NE(std::string::npos, r.err.find("the mailer works as " + name + ", who cannot read it"))
          << c.why << ": " << r.err;
  }
}

// A file below a directory that the mailer's user cannot search is one
// it cannot read, whatever the file's own bits.
TEST_F(zones_test, AFileBelowADirectoryTheMailerCannotSearchIsRefused) {
  POSIX_ONLY("owners and permission bits are POSIX's");
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can act for another user";
  passwd* mailer = mailer_owns(root, outbound);
  ASSERT_NE(nullptr, mailer) << "binkd's package makes the user ftn";
  mkdir((root + "/closed").c_str(), 0700);
  write_bytes(root + "/closed/open.zip", "o");
  chmod((root + "/closed/open.zip").c_str(), 0644);
  files before = snapshot(outbound);
  run_result r = in_zone_2({"send", "C:\\closed\\open.zip", "1/3"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(std::string("Can't attach 'C:\\CLOSED\\OPEN.ZIP': the mailer works "
                        "as ") +
                mailer->pw_name + ", who cannot read it (" + root +
                "/closed/open.zip); let " + mailer->pw_name +
                " read it, and search every directory above it.\n",
            r.err);
  EXPECT_EQ(before, snapshot(outbound));
}

// Through a symbolic link the mailer must reach what the link leads to:
// a link in a directory it can read, to a file below one it cannot
// search, is refused as that file is (and a link to a file it can read
// is taken).
TEST_F(zones_test, ALinkIsJudgedByWhatItLeadsTo) {
  POSIX_ONLY("symbolic links, owners and permission bits are POSIX's");
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can act for another user";
  passwd* mailer = mailer_owns(root, outbound);
  ASSERT_NE(nullptr, mailer) << "binkd's package makes the user ftn";
  mkdir((root + "/closed").c_str(), 0700);
  mkdir((root + "/pub").c_str(), 0755);
  write_bytes(root + "/closed/secret.zip", "s");
  chmod((root + "/closed/secret.zip").c_str(), 0644);
  write_bytes(root + "/pub/real.zip", "r");
  chmod((root + "/pub/real.zip").c_str(), 0644);
  ASSERT_EQ(0, symlink((root + "/closed/secret.zip").c_str(),
                       (root + "/pub/link.zip").c_str()));
  ASSERT_EQ(0, symlink("real.zip", (root + "/pub/good.zip").c_str()));
  files before = snapshot(outbound);
  run_result r = in_zone_2({"send", "C:\\pub\\link.zip", "1/3"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos,
            r.err.find(std::string("the mailer works as ") + mailer->pw_name +
                       ", who cannot read it"))
      << r.err;
  EXPECT_EQ(before, snapshot(outbound));
  r = in_zone_2({"send", "C:\\pub\\good.zip", "1/3"});
  EXPECT_EQ(0, r.status) << r.err;
}

// A flow file of a third user (neither root nor the mailer's), rewritten
// by drop and joined onto by hold: both keep that user, group and mode.
TEST_F(zones_test, AReplacedFileKeepsAThirdUsersOwnerAndMode) {
  POSIX_ONLY("owners and permission bits are POSIX's");
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can give files to another user";
  ASSERT_NE(nullptr, mailer_owns(root, outbound));
  std::string dlo = outbound + "/00010004.dlo", hlo = outbound + "/00010005.hlo";
  write_bytes(dlo, "C:\\A.ZIP\r\nC:\\B.ZIP\r\n");
  write_bytes(hlo, "C:\\H.ZIP\r\n");
  write_bytes(outbound + "/00010005.clo", "C:\\C.ZIP\r\n");
  for (const std::string& path : {dlo, hlo}) {
    ASSERT_EQ(0, chown(path.c_str(), 4242, 4243));
    chmod(path.c_str(), 0604);
  }
  run_result r = in_zone_2({"drop", "C:\\A.ZIP", "1/4"});
  EXPECT_EQ(0, r.status) << r.err;
  r = in_zone_2({"hold", "1/5"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("C:\\B.ZIP\r\n", read_bytes(dlo));
  EXPECT_EQ("C:\\H.ZIP\r\nC:\\C.ZIP\r\n", read_bytes(hlo));
  auto owners = owners_below(outbound);
  EXPECT_EQ("4242:4243 604", owners["00010004.dlo"]);
  EXPECT_EQ("4242:4243 604", owners["00010005.hlo"]);
}

// Run as the mailer's user itself (the outbound's owner, not root), a file
// that user cannot read is refused as it is when root runs Kavri: the
// mailer would drop its line and delete the flow file as sent. list names
// such a line, whoever runs it.
TEST_F(zones_test, TheMailersUserIsJudgedWhoeverRunsKavri) {
  POSIX_ONLY("owners and permission bits are POSIX's");
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can act as another user";
  passwd* mailer = mailer_owns(root, outbound);
  ASSERT_NE(nullptr, mailer) << "binkd's package makes the user ftn";
  write_bytes(root + "/rootonly.zip", "r");
  chmod((root + "/rootonly.zip").c_str(), 0600);
  std::string binary = binary_for_another_user(root + "/bin");
  process_options as_mailer;
  as_mailer.binary = "/usr/sbin/runuser";
  auto run_as_mailer = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-u", mailer->pw_name, "--", binary});
    return kavri(args, as_mailer);
  };
  run_result r = run_as_mailer({"send", "C:\\rootonly.zip", "1/2"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(std::string("Can't attach 'C:\\ROOTONLY.ZIP': the mailer works as ") +
                mailer->pw_name + ", who cannot read it (" + root +
                "/rootonly.zip); let " + mailer->pw_name +
                " read it, and search every directory above it.\n",
            r.err);
  EXPECT_EQ(files{}, outbound_files());
  std::string flow = outbound + "/00010002.dlo";
  write_bytes(flow, "C:\\rootonly.zip\r\n");
  ASSERT_EQ(0, chown(flow.c_str(), mailer->pw_uid, mailer->pw_gid));
  for (bool as_root : {false, true}) {
    r = as_root ? kavri({"list", "1/2"}) : run_as_mailer({"list", "1/2"});
    EXPECT_NE(std::string::npos,
              r.out.find("rootonly.zip is queued, but the mailer works as " +
                         std::string(mailer->pw_name) + ", who cannot read it"))
        << as_root << r.out << r.err;
  }
}

// Run by a user who is neither root nor the outbound's owner, Kavri writes
// nothing and says what is true of the owner: root could change what that
// user made, another owner could not.
TEST_F(zones_test, ANonOwnerIsToldWhoseTheOutboundIs) {
  POSIX_ONLY("owners and permission bits are POSIX's");
  if (geteuid() != 0)
    GTEST_SKIP() << "only root can act as another user";
  passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nullptr, nobody);
  chmod(root.c_str(), 0755);
  chmod(outbound.c_str(), 0777);
  std::string binary = binary_for_another_user(root + "/bin");
  process_options as_nobody;
  as_nobody.binary = "/usr/sbin/runuser";
  run_result r =
      kavri({"-u", "nobody", "--", binary, "poll", "1/2"}, as_nobody);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("The outbound directory C:\\Outbound belongs to root: what Kavri "
            "made there would be nobody's, not the mailer's user's. Run "
            "Kavri as root.\n",
            r.err);
  passwd* mailer = mailer_owns(root, outbound);
  ASSERT_NE(nullptr, mailer);
  r = kavri({"-u", "nobody", "--", binary, "poll", "1/2"}, as_nobody);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(std::string("The outbound directory C:\\Outbound belongs to ") +
                mailer->pw_name + ": what Kavri made there would be nobody's, "
                "not the mailer's user's, and the mailer, which works as " +
                mailer->pw_name + ", could not change it. Run Kavri as " +
                mailer->pw_name + ".\n",
            r.err);
  EXPECT_EQ(files{}, outbound_files());
}
