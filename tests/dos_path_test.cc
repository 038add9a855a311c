#include <gtest/gtest.h>

#include "platform/dos_path.h"

TEST(SplitDosPath, DrivesSeparatorsAndComponents) {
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
