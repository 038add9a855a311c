// The host layer called directly, on host paths (no drive letters).
#include <sys/stat.h>

#include <cerrno>

#include "harness.h"
#include "platform/host.h"

using files = std::map<std::string, std::string>;

TEST_F(kavri_test, RenameNeverReplacesWhateverTheCase) {
  write_bytes(outbound + "/a.hlo", "target");
  write_bytes(outbound + "/A.CLO", "source");
  EXPECT_EQ(EEXIST, rename_file(outbound + "/A.CLO", outbound + "/A.HLO"));
  EXPECT_EQ(EEXIST, rename_file(outbound + "/A.CLO", outbound + "\\a.hlo"));
  EXPECT_EQ((files{{"a.hlo", "target"}, {"A.CLO", "source"}}),
            outbound_files());
  // The source is found whatever its case; the new name is as given.
  EXPECT_EQ(0, rename_file(outbound + "/a.clo", outbound + "/B.DLO"));
  EXPECT_EQ((files{{"a.hlo", "target"}, {"B.DLO", "source"}}),
            outbound_files());
  EXPECT_EQ(ENOENT, rename_file(outbound + "/NONE", outbound + "/X"));
}

TEST_F(kavri_test, TextFilesAppendWithCrLfAndBinaryOpensNeverCreate) {
  std::string path = outbound + "/NEW.TXT";
  {
    host_file file;
    ASSERT_EQ(0, open_text_append(path, &file));
    EXPECT_TRUE(file.created);
    int undo;
    EXPECT_EQ(0, write_text(&file, "one\ntwo\n", &undo));
  }
  {
    host_file file;
    ASSERT_EQ(0, open_text_append(outbound + "/new.txt", &file));
    EXPECT_FALSE(file.created);
    int undo;
    EXPECT_EQ(0, write_text(&file, "three\n", &undo));
  }
  EXPECT_EQ((files{{"NEW.TXT", "one\r\ntwo\r\nthree\r\n"}}), outbound_files());

  host_file file;
  EXPECT_EQ(ENOENT, open_existing(outbound + "/NONE", OPEN_READ_WRITE, &file));
  EXPECT_EQ(EISDIR, open_existing(outbound, OPEN_READ, &file));
  EXPECT_FALSE(exists(outbound + "/NONE"));
}

TEST_F(kavri_test, SearchReportsSizesAndAMissingDirectory) {
  write_bytes(outbound + "/b.pkt", std::string(70000, 'x'));
  write_bytes(outbound + "/A.PKT", "");
  std::vector<found_file> found;
  ASSERT_EQ(0, search_files(outbound + "\\*.PKT", SEARCH_FILES, &found));
  ASSERT_EQ(2u, found.size());
  EXPECT_EQ("A.PKT", found[0].name);
  EXPECT_EQ(0, found[0].size);
  EXPECT_EQ("b.pkt", found[1].name);
  EXPECT_EQ(70000, found[1].size);
  EXPECT_EQ(ENOENT, search_files(outbound + "/NOWHERE/*", SEARCH_FILES, &found));
  EXPECT_TRUE(found.empty());
}
