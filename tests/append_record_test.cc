#include <gtest/gtest.h>

#include "host/stale_data.h"
#include "ops/append_record.h"

namespace {

append_record sample() {
  append_record r;
  r.name = "00010002.dlo";
  r.before = 16;
  r.made = false;
  r.after = 50;
  return r;
}

}  // namespace

// Only a whole record is read; whatever a power loss can leave in its
// place (cut, NULs, another file's old bytes) names nothing.
TEST(AppendRecord, OnlyAWholeTextIsRead) {
  std::string whole = append_record_text(sample());
  append_record back;
  ASSERT_TRUE(read_append_record(whole, &back));
  EXPECT_EQ(back.name, "00010002.dlo");
  EXPECT_EQ(back.before, 16);
  EXPECT_FALSE(back.made);
  EXPECT_EQ(back.after, 50);

  std::string other_digits = whole;
  other_digits[whole.find("16")] = '7';
  const std::string torn[] = {
      "",
      whole.substr(0, whole.size() - 1),
      whole.substr(0, whole.size() / 2),
      std::string(whole.size(), '\0'),
      whole.substr(0, 20) + std::string(whole.size() - 20, '\0'),
      "C:\\STALE\\OLD-MAIL.ZIP\r\nC:\\STALE\\OLD-MAIL.ZIP\r\n",
      other_digits,
      whole + "more\n",
  };
  for (const std::string& text : torn) {
    append_record r;
    EXPECT_FALSE(read_append_record(text, &r)) << "read: " << text;
  }
}

// The next run cuts the file back only where the record's append may have
// left its bytes: longer than before, no longer than after.
TEST(AppendRecord, WhatTheNextRunCutsBack) {
  const append_record r = sample();
  const struct {
    int64_t length_now;
    int64_t cut;
  } cases[] = {
      {-1, -1},  // gone: the mailer sent it
      {0, -1},   // shorter: the mailer cut it after sending
      {16, -1},  // the append never reached it
      {17, 16},  // part of it, or stale bytes
      {50, 16},  // whole, yet never reported
      {51, -1},  // another program's lines came after
  };
  for (const auto& c : cases)
    EXPECT_EQ(append_cut_back(r, c.length_now), c.cut)
        << "length " << c.length_now;
}

// The mount that holds a directory, and whether it can show stale bytes.
TEST(StaleData, ReadFromTheMountTable) {
  const std::string table =
      "26 32 0:24 / /proc rw,relatime - proc proc rw\n"
      "32 2 254:0 / / rw,relatime - ext4 /dev/vda rw,discard\n"
      "50 32 7:0 / /var/spool rw,relatime shared:1 - ext4 /dev/loop0 "
      "rw,data=writeback\n"
      "51 32 7:1 / /var/spool/ftn\\040x rw - xfs /dev/loop1 rw\n"
      "52 32 7:2 / /srv/old rw - ext2 /dev/loop2 rw\n"
      "53 32 7:3 / /srv/quiet rw - ext4 /dev/loop3 rw\n";
  const struct {
    const char* path;
    const char* type;
    const char* source;
    const char* ext4_options;
    bool stale;
  } cases[] = {
      {"/var/spool/ftn", "ext4", "/dev/loop0", "", true},
      {"/var/spool/ftn x/out", "xfs", "/dev/loop1", "", false},
      {"/var/spool/ftnx", "ext4", "/dev/loop0", "", true},
      {"/srv/old/out", "ext2", "/dev/loop2", "", true},
      {"/srv/quiet/out", "ext4", "/dev/loop3", "", false},
      // The default of the file system, which the table leaves out.
      {"/srv/quiet/out", "ext4", "/dev/loop3", "rw\ndata=writeback\n", true},
      {"/home/sysop", "ext4", "/dev/vda", "rw\ndelalloc\n", false},
  };
  for (const auto& c : cases) {
    mount_facts m = mount_holding(table, c.path);
    ASSERT_TRUE(m.found) << c.path;
    EXPECT_EQ(m.type, c.type) << c.path;
    EXPECT_EQ(m.source, c.source) << c.path;
    EXPECT_EQ(may_show_stale_bytes(m, c.ext4_options), c.stale) << c.path;
  }
  EXPECT_FALSE(may_show_stale_bytes(mount_holding("", "/x"), ""));
}
