// Packet merges on the real binary: the exact bytes of the result, and a
// target left exactly as it was when a merge fails.
#include <time.h>

#include "harness.h"

// The fixture of this file's cases: a ctest name leads here.
class merge_test : public kavri_test {};

// A packet whose header bytes all differ, so that any byte moved or
// changed shows: header, `messages`, terminating zero word.
static std::string marked_packet(int seed, const std::string& messages) {
  std::string header(58, '\0');
  for (int i = 0; i < 58; ++i)
    header[i] = static_cast<char>(seed * 59 + i * 3 + 1);
  return header + messages + std::string(2, '\0');
}

// What a merge of 00010002.CUT into 00010002.HUT prints when it fails.
static const std::string failed_merge_of_cut_into_hut =
    "\nError appending C:\\Outbound\\00010002.CUT to "_host
    "C:\\Outbound\\00010002.HUT\n\n"_host;

static int field16(const std::string& bytes, int offset) {
  return static_cast<unsigned char>(bytes[offset]) |
         static_cast<unsigned char>(bytes[offset + 1]) << 8;
}

// The header's date and time as seconds since 1970, read as UTC.
static long long stamped_time(const std::string& bytes) {
  struct tm t = {};
  t.tm_year = field16(bytes, 4) - 1900;
  t.tm_mon = field16(bytes, 6);  // 0 to 11, as the packet header counts
  t.tm_mday = field16(bytes, 8);
  t.tm_hour = field16(bytes, 10);
  t.tm_min = field16(bytes, 12);
  t.tm_sec = field16(bytes, 14);
  return timegm(&t);
}

static void expect_merged_header(const std::string& result,
                                 const std::string& target, long long before,
                                 long long after, long long zone_east) {
  ASSERT_GE(result.size(), 58u);
  for (int i = 0; i < 58; ++i) {
    if ((i >= 4 && i < 16) || i == 24)
      continue;
    EXPECT_EQ(target[i], result[i]) << "header byte " << i;
  }
  EXPECT_EQ(9, result[24]);
  EXPECT_GE(field16(result, 4), 2026);
  EXPECT_GE(field16(result, 6), 0);
  EXPECT_LE(field16(result, 6), 11);
  long long stamped = stamped_time(result) - zone_east;
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, after);
}

TEST_F(merge_test, MergeTwoPacketsIntoOne) {
  std::string target = marked_packet(1, "T-messages");
  std::string crash = marked_packet(2, "C-messages");
  std::string direct = marked_packet(3, "D");  // 61 bytes: a 3-byte body
  write_bytes(outbound + "/00010002.HUT"_host, target);
  write_bytes(outbound + "/00010002.CUT"_host, crash);
  write_bytes(outbound + "/00010002.OUT"_host, direct);
  long long before = time(nullptr);
  process_options zone;
  zone.env["TZ"] = "CET-1";  // the stamp is local time: one hour east
  run_result r = kavri({"hold", "1/2"}, zone);
  long long after = time(nullptr);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("", r.err);
  EXPECT_EQ("Appending: C:\\Outbound\\00010002.CUT\n"_host
            "To:        C:\\Outbound\\00010002.HUT\n"_host
            "Appending: C:\\Outbound\\00010002.OUT\n"_host
            "To:        C:\\Outbound\\00010002.HUT\n"_host,
            r.out);
  files after_run = outbound_files();
  ASSERT_EQ(1u, after_run.size());
  const std::string& merged = after_run["00010002.HUT"_host];
  // Each merge drops the target's terminator and the source's header.
  EXPECT_EQ(target.size() - 2 + crash.size() - 58 - 2 + direct.size() - 58,
            merged.size());
  EXPECT_EQ(target.substr(58, target.size() - 60) +
                crash.substr(58, crash.size() - 60) + "D" +
                std::string(2, '\0'),
            merged.substr(58));
  expect_merged_header(merged, target, before, after, 3600);
}

TEST_F(merge_test, MergeIntoAnEmptyPacketAndPacketsOverSixtyFourKiB) {
  std::string body(300000, '\0');
  for (size_t i = 0; i < body.size(); ++i)
    body[i] = static_cast<char>(i * 7 + 3);
  std::string target = marked_packet(4, "");
  std::string source = marked_packet(5, body);
  write_bytes(outbound + "/00010002.HUT"_host, target);
  write_bytes(outbound + "/00010002.DUT"_host, source);
  long long before = time(nullptr);
  run_result r = kavri({"hold", "1/2"});
  long long after = time(nullptr);
  EXPECT_EQ(0, r.status);
  files after_run = outbound_files();
  ASSERT_EQ(1u, after_run.size());
  const std::string& merged = after_run["00010002.HUT"_host];
  EXPECT_EQ(source.size(), merged.size());
  EXPECT_EQ(source.substr(58), merged.substr(58));
  expect_merged_header(merged, target, before, after, 0);
}

TEST_F(merge_test, MergeRefusedForShortTarget) {
  write_bytes(outbound + "/00010002.HUT"_host, std::string(59, 'h'));
  write_bytes(outbound + "/00010002.CUT"_host, marked_packet(6, "msgs"));
  files before = outbound_files();
  run_result r = kavri({"hold", "1/2"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(failed_merge_of_cut_into_hut, r.out);
  EXPECT_EQ("Can't append C:\\Outbound\\00010002.CUT to "_host
            "C:\\Outbound\\00010002.HUT (the target is shorter than a packet "_host
            "header and terminator); it stays as it is.\n",
            r.err);
  EXPECT_EQ(before, outbound_files());
}

TEST_F(merge_test, FailedMergeLeavesBothPacketsAsTheyWere) {
  POSIX_ONLY("the file-size limit (RLIMIT_FSIZE) is a POSIX resource limit");
  std::string target = marked_packet(7, std::string(1000, 't'));
  std::string source = marked_packet(8, std::string(200000, 's'));
  write_bytes(outbound + "/00010002.HUT"_host, target);
  write_bytes(outbound + "/00010002.CUT"_host, source);
  files before = outbound_files();
  process_options full;
  full.file_size_limit = 100000;  // the body's writes fail part-way
  run_result r = kavri({"hold", "1/2"}, full);
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(failed_merge_of_cut_into_hut, r.out);
  EXPECT_EQ("Can't append C:\\Outbound\\00010002.CUT to "_host
            "C:\\Outbound\\00010002.HUT (File too large); it stays as it "_host
            "is.\n",
            r.err);
  EXPECT_EQ(before, outbound_files());
}
