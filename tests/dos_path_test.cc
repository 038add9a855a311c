/*
 * Checks how DOS-style paths are taken apart: into drive and components, into a search directory
 * and pattern, and down to the last name. The inputs are literal texts and the tests set up no
 * files, so only the text handling is pinned.
 */
#include <gtest/gtest.h>

#include "text/dos_path.h"

TEST(SplitDosPath, DrivesSeparatorsAndComponents) {
  // The drive letter is upper-cased, both slashes separate, and a doubled separator yields no
  // empty component.
  dos_path p = split_dos_path("c:\\Outbound/sub\\\\x.y");
  EXPECT_EQ('C', p.drive);
  EXPECT_EQ((std::vector<std::string>{"Outbound", "sub", "x.y"}), p.components);

  p = split_dos_path("C:NAME.ZIP");
  EXPECT_EQ('C', p.drive);
  EXPECT_EQ((std::vector<std::string>{"NAME.ZIP"}), p.components);

  p = split_dos_path("\\FILES\\A");
  EXPECT_EQ(0, p.drive);
  EXPECT_TRUE(p.absolute);

  p = split_dos_path("SUB\\A");
  EXPECT_FALSE(p.absolute);
  EXPECT_EQ(2u, p.components.size());

  p = split_dos_path("1:x");  // not a drive letter
  EXPECT_EQ(0, p.drive);
  EXPECT_EQ((std::vector<std::string>{"1:x"}), p.components);
}

TEST(SplitSearchPattern, DirectoryAndName) {
  struct {
    const char* pattern;
    const char* directory;
    // Directory and name joined give the pattern back unchanged, so the separator or colon stays
    // with the directory.
    const char* name;
  } cases[] = {
      {"C:\\FILES\\*.ZIP", "C:\\FILES\\", "*.ZIP"},
      {"C:/FILES/*.ZIP", "C:/FILES/", "*.ZIP"},
      {"C:*.ZIP", "C:", "*.ZIP"},
      {"*.ZIP", "", "*.ZIP"},
      {"\\*.ZIP", "\\", "*.ZIP"},
      {"C:\\FILES\\", "C:\\FILES\\", ""},
  };
  for (const auto& c : cases) {
    search_split s = split_search_pattern(c.pattern);
    EXPECT_EQ(c.directory, s.directory) << c.pattern;
    EXPECT_EQ(c.name, s.name) << c.pattern;
  }
}

TEST(SplitDosPath, DotDotNeverClimbsAboveTheRoot) {
  struct {
    const char* path;
    // In "a\..\..\b" the first ".." cancels "a" and the second has nothing left to cancel, so a
    // relative path keeps it; after a root it is dropped.
    std::vector<std::string> components;
  } cases[] = {
      {"C:\\..\\escape", {"escape"}},
      {"C:\\a\\..\\..\\..\\b", {"b"}},
      {"\\..\\etc", {"etc"}},
      {"C:\\a\\.\\b\\..\\c", {"a", "c"}},
      {"..\\up", {"..", "up"}},  // relative: the host reads it
      {"a\\..\\..\\b", {"..", "b"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.components, split_dos_path(c.path).components) << c.path;
}

TEST(BaseName, AfterTheLastSeparatorOrColon) {
  EXPECT_EQ("W.ZIP", base_name("C:/WORK/W.ZIP"));
  EXPECT_EQ("W.ZIP", base_name("C:\\WORK\\W.ZIP"));
  EXPECT_EQ("ROOT.ZIP", base_name("C:ROOT.ZIP"));
  EXPECT_EQ("A.ZIP", base_name("A.ZIP"));
}
