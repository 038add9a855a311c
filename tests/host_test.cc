// The host layer called directly, on host paths (no drive letters): the
// contract of each primitive, on every host.

#include <cerrno>

#include "scratch.h"
#include "host/host.h"
#include "host/temp_file.h"

// Two files whose names differ only by case must count as one name here, even on a host whose file
// system keeps them apart. Both refused renames have to leave the source and the target untouched,
// which the listing after them checks by name and by content.
TEST_F(scratch_test, RenameNeverReplacesWhateverTheCase) {
  write_bytes(outbound + "/a.hlo", "target");
  write_bytes(outbound + "/A.CLO", "source");
  EXPECT_EQ(EEXIST, rename_file(outbound + "/A.CLO", outbound + "/A.HLO"));
  // This target has the exact spelling of the existing file but a backslash as its last separator,
  // so the refusal must hold for either separator.
  EXPECT_EQ(EEXIST, rename_file(outbound + "/A.CLO", outbound + "\\a.hlo"));
  EXPECT_EQ((files{{"a.hlo", "target"}, {"A.CLO", "source"}}),
            outbound_files());
  // The source is found whatever its case; the new name is as given.
  EXPECT_EQ(0, rename_file(outbound + "/a.clo", outbound + "/B.DLO"));
  EXPECT_EQ((files{{"a.hlo", "target"}, {"B.DLO", "source"}}),
            outbound_files());
  // A missing source gives ENOENT, so a caller can tell it from a taken name, which gives EEXIST.
  EXPECT_EQ(ENOENT, rename_file(outbound + "/NONE", outbound + "/X"));
}

// The first open makes the file and the second must find it under another case, so `created` goes
// from true to false.
TEST_F(scratch_test, TextFilesAppendWithCrLfAndBinaryOpensNeverCreate) {
  std::string path = outbound + "/NEW.TXT";
  {
    host_file file;
    ASSERT_EQ(0, open_text_append(path, &file));
    EXPECT_TRUE(file.created);
    int undo;
    EXPECT_EQ(0, write_text(&file, "one\ntwo\n", &undo));
  }
  {
    // The earlier host_file has left scope by now, so this open starts afresh and the new text
    // must land after the old.
    host_file file;
    ASSERT_EQ(0, open_text_append(outbound + "/new.txt", &file));
    EXPECT_FALSE(file.created);
    int undo;
    EXPECT_EQ(0, write_text(&file, "three\n", &undo));
  }
  // Each "\n" is stored as CR LF on every host, so the lines take 5, 5 and 7 bytes, 17 in all. The
  // name keeps the case it was created with.
  EXPECT_EQ((files{{"NEW.TXT", "one\r\ntwo\r\nthree\r\n"}}), outbound_files());

  host_file file;
  EXPECT_EQ(ENOENT, open_existing(outbound + "/NONE", OPEN_READ_WRITE, &file));
  EXPECT_EQ(EISDIR, open_existing(outbound, OPEN_READ, &file));
  // The failed open for writing must not have made the file.
  EXPECT_FALSE(exists(outbound + "/NONE"));
}

TEST_F(scratch_test, SearchReportsSizesAndAMissingDirectory) {
  // 70000 does not fit in 16 bits: a size cut to that width would read 4464.
  write_bytes(outbound + "/b.pkt", std::string(70000, 'x'));
  write_bytes(outbound + "/A.PKT", "");
  std::vector<found_file> found;
  ASSERT_EQ(0, search_files(outbound + "\\*.PKT", SEARCH_FILES, &found));
  ASSERT_EQ(2u, found.size());
  // A.PKT was written second but is expected first, so the results do not follow the order of
  // creation.
  EXPECT_EQ("A.PKT", found[0].name);
  EXPECT_EQ(0, found[0].size);
  EXPECT_EQ("b.pkt", found[1].name);
  EXPECT_EQ(70000, found[1].size);
  EXPECT_EQ(ENOENT, search_files(outbound + "/NOWHERE/*", SEARCH_FILES, &found));
  // `found` still held two entries before this call, so a failed search must empty the list and
  // not leave stale results.
  EXPECT_TRUE(found.empty());
}

TEST_F(scratch_test, ExclusiveCreateFailsForAnyCase) {
  write_bytes(outbound + "/00010002.bsy", "1\n");
  host_file file;
  EXPECT_EQ(EEXIST, create_exclusive(outbound + "/00010002.bsy", &file));
  // A busy flag in another case is still the same flag; creating a second one beside it would let
  // two holders in.
  EXPECT_EQ(EEXIST, create_exclusive(outbound + "/00010002.BSY", &file));
  ASSERT_EQ(0, create_exclusive(outbound + "/00010003.bsy", &file));
  EXPECT_TRUE(file.created);
  EXPECT_EQ(0, write_file(&file, "2\n", 2));
  EXPECT_EQ(0, close_file(&file));
  EXPECT_EQ((files{{"00010002.bsy", "1\n"}, {"00010003.bsy", "2\n"}}),
            outbound_files());
}

TEST_F(scratch_test, TemporaryFilesAreNeverFoundBySearches) {
  write_bytes(outbound + "/00010002.HLO", "old");
  host_file temp;
  int error = 0;
  directory* dir = directory_named(outbound, &error);
  ASSERT_NE(nullptr, dir);
  std::string path = ".kavri-00010002.tmp";
  ASSERT_EQ(0, create_temp(*dir, path, "00010002.HLO", &temp));
  // The second create is handed the host_file that is already open. Its failure must leave that
  // handle usable, because the write below goes through it.
  EXPECT_EQ(EEXIST, create_temp(*dir, path, "00010002.HLO", &temp));
  EXPECT_EQ(0, write_file(&temp, "new", 3));
  EXPECT_EQ(0, sync_file(&temp));
  EXPECT_EQ(0, close_file(&temp));
  // Both kinds of search use a pattern that matches every name, so the temporary file must be left
  // out because of its own name.
  for (search_kind kind : {SEARCH_FILES, SEARCH_OUTBOUND}) {
    std::vector<found_file> found;
    ASSERT_EQ(0, search_files(outbound + "/*", kind, &found));
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ("00010002.HLO", found[0].name);
  }
  // Renamed over the target, it replaces it in one step.
  EXPECT_EQ(0, replace_file(*dir, path, "00010002.hlo"));
  EXPECT_EQ(0, sync_directory(outbound));
  // The new bytes stand under the old upper-case spelling although the replace named the target in
  // lower case.
  EXPECT_EQ((files{{"00010002.HLO", "new"}}), outbound_files());
  // The first replace used up the temporary name, so a repeat finds no source.
  EXPECT_EQ(ENOENT, replace_file(*dir, path, "00010002.HLO"));
}

// A temporary file commits itself over its target, or to a new name, and
// is gone on every other path; a leftover of a killed run is made anew.
TEST_F(scratch_test, TemporaryFileCommitsOrLeavesNothing) {
  std::string target = "00010002.HLO";
  std::string path = ".kavri-00010002.tmp";
  write_bytes(outbound + "/" + target, "old");
  write_bytes(outbound + "/" + path, "left by a killed run");
  int error = 0;
  directory* dir = directory_named(outbound, &error);
  ASSERT_NE(nullptr, dir);
  {
    temp_file temp;
    // LEFTOVER_REPLACED lets the create succeed over the file written above, where a plain
    // create_temp gives EEXIST.
    ASSERT_EQ(0, temp.create(*dir, path, target, LEFTOVER_REPLACED));
    EXPECT_EQ(0, write_file(&temp.file, "new", 3));
    EXPECT_EQ(0, temp.commit("00010002.hlo", COMMIT_REPLACE));
    EXPECT_TRUE(temp.committed);
  }
  EXPECT_EQ((files{{"00010002.HLO", "new"}}), outbound_files());
  {
    temp_file temp;  // never committed: gone when it leaves scope
    ASSERT_EQ(0, temp.create(*dir, path, target, LEFTOVER_REPLACED));
    EXPECT_EQ(0, write_file(&temp.file, "lost", 4));
  }
  EXPECT_EQ((files{{"00010002.HLO", "new"}}), outbound_files());
  {
    temp_file temp;  // a new name that exists in another case: refused
    ASSERT_EQ(0, temp.create(*dir, path, "", LEFTOVER_REPLACED));
    EXPECT_EQ(0, write_file(&temp.file, "other", 5));
    EXPECT_EQ(EEXIST, temp.commit("00010002.hlo", COMMIT_NEW));
    EXPECT_FALSE(temp.committed);
    EXPECT_EQ(0, temp.left);
  }
  // The listing includes dot names, so equality also shows that the refused temporary file is
  // gone.
  EXPECT_EQ((files{{"00010002.HLO", "new"}}), outbound_files());
  {
    temp_file temp;
    ASSERT_EQ(0, temp.create(*dir, path, "", LEFTOVER_REPLACED));
    EXPECT_EQ(0, temp.commit("00010002.hld", COMMIT_NEW));
  }
  EXPECT_EQ((files{{"00010002.HLO", "new"}, {"00010002.hld", ""}}),
            outbound_files());
}

TEST_F(scratch_test, SameFileTellsNamesOfOneFileApart) {
  write_bytes(outbound + "/A.CUT", "a");
  write_bytes(outbound + "/B.HUT", "a");
  // `same` starts as true so that the first check can pass only if the call wrote false. Both
  // files hold the same byte, so comparing contents would give the wrong answer.
  bool same = true;
  EXPECT_EQ(0, same_file(outbound + "/A.CUT", outbound + "/B.HUT", &same));
  EXPECT_FALSE(same);
  EXPECT_EQ(0, same_file(outbound + "/A.CUT", outbound + "/a.cut", &same));
  EXPECT_TRUE(same);
  // A missing file is an answer and not an error: the call returns 0 and must reset `same`, which
  // is still true from the call before.
  EXPECT_EQ(0, same_file(outbound + "/A.CUT", outbound + "/NONE", &same));
  EXPECT_FALSE(same);
}

TEST_F(scratch_test, DirectoriesAreMadeOnceAndNeverRemovedAsFiles) {
  EXPECT_EQ(0, make_directory(outbound + "/00010002.pnt"));
  EXPECT_EQ(EEXIST, make_directory(outbound + "/00010002.PNT"));
  EXPECT_EQ(0, directory_error(outbound + "/00010002.PNT"));
  EXPECT_EQ(ENOENT, directory_error(outbound + "/NONE"));
  EXPECT_EQ(EISDIR, remove_file(outbound + "/00010002.pnt"));
  // The refused removal must leave the directory in place.
  EXPECT_EQ(0, directory_error(outbound + "/00010002.pnt"));
}
