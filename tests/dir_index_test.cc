// The directory index over a fake host directory: what it answers, what it
// asks of the host, and how Kavri's own changes keep it right.
#include "host/dir_index.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {
// Host directories in memory; counts the listings that the index asks for.
struct fake_host {
  std::map<std::string, std::set<std::string>> dirs;
  int listings = 0;

  directory_reader reader() {
    return directory_reader{
        [this](const std::string& dir, std::vector<std::string>* names) {
          ++listings;
          auto found = dirs.find(dir);
          if (found == dirs.end())
            return ENOENT;
          names->assign(found->second.begin(), found->second.end());
          return 0;
        },
        [this](const std::string& dir, const std::string& name) {
          auto found = dirs.find(dir);
          return found != dirs.end() && found->second.count(name) > 0;
        }};
  }
};

std::string or_none(const std::optional<std::string>& name) {
  return name ? *name : "(none)";
}
}  // namespace

TEST(DirIndex, LookupIgnoresCaseExactNameFirstThenByteOrder) {
  fake_host host;
  host.dirs["/out"] = {"00010002.dlo", "00010002.Dlo", "00010003.HLO", "a.txt"};
  dir_index index(host.reader());
  struct {
    const char* asked;
    const char* found;
  } cases[] = {
      {"00010002.DLO", "00010002.Dlo"},  // "D" < "d": first in byte order
      {"00010002.dlo", "00010002.dlo"},  // the exact name wins
      {"00010003.hlo", "00010003.HLO"},
      {"A.TXT", "a.txt"},
      {"00010004.DLO", "(none)"},
      {"00010002.DL", "(none)"},  // a prefix is not a name
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.found, or_none(index.lookup("/out", c.asked))) << c.asked;
  EXPECT_EQ(1, host.listings);
}

TEST(DirIndex, NamesWithPrefixInUpperCaseOrderThenBytes) {
  fake_host host;
  host.dirs["/out"] = {"00010002.hut", "00010002.CLO", "00010002.Clo",
                       "00010003.CLO", "0001000A.DLO", "x"};
  dir_index index(host.reader());
  EXPECT_EQ((std::vector<std::string>{"00010002.CLO", "00010002.Clo",
                                      "00010002.hut"}),
            index.names_with_prefix("/out", "00010002."));
  EXPECT_EQ(6u, index.names_with_prefix("/out", "").size());
  EXPECT_TRUE(index.names_with_prefix("/out", "00010004").empty());
}

TEST(DirIndex, ChangesOfThisRunAreSeenWithoutListingAgain) {
  fake_host host;
  host.dirs["/out"] = {"00010002.CLO", "00010002.HUT"};
  dir_index index(host.reader());
  ASSERT_EQ("00010002.CLO", or_none(index.lookup("/out", "00010002.clo")));

  // A rename of CLO to HLO, and a new flow file, made by this run.
  host.dirs["/out"] = {"00010002.HLO", "00010002.HUT", "00010003.dlo"};
  index.note_removed("/out", "00010002.CLO");
  index.note_created("/out", "00010002.HLO");
  index.note_created("/out", "00010003.dlo");
  EXPECT_EQ("(none)", or_none(index.lookup("/out", "00010002.clo")));
  EXPECT_EQ("00010002.HLO", or_none(index.lookup("/out", "00010002.hlo")));
  EXPECT_EQ("00010003.dlo", or_none(index.lookup("/out", "00010003.DLO")));
  EXPECT_EQ((std::vector<std::string>{"00010002.HLO", "00010002.HUT"}),
            index.names_with_prefix("/out", "00010002"));

  // Made again after its removal, and removed after its creation.
  host.dirs["/out"] = {"00010002.CLO", "00010002.HUT"};
  index.note_created("/out", "00010002.CLO");
  index.note_removed("/out", "00010002.HLO");
  index.note_removed("/out", "00010003.dlo");
  EXPECT_EQ((std::vector<std::string>{"00010002.CLO", "00010002.HUT"}),
            index.names_with_prefix("/out", "0001"));
  EXPECT_EQ("(none)", or_none(index.lookup("/out", "00010003.DLO")));
  EXPECT_EQ(1, host.listings);
}

TEST(DirIndex, AnotherProgramsNewFileIsFoundByItsExactName) {
  fake_host host;
  host.dirs["/out"] = {"00010002.CLO"};
  dir_index index(host.reader());
  ASSERT_EQ("(none)", or_none(index.lookup("/out", "00010003.bsy")));
  host.dirs["/out"].insert("00010003.bsy");  // the mailer's, after the listing
  EXPECT_EQ("00010003.bsy", or_none(index.lookup("/out", "00010003.bsy")));
  // Only an exact ask sees it: the listing is the run's.
  EXPECT_EQ("(none)", or_none(index.lookup("/out", "00010003.BSY")));
  EXPECT_EQ(1, host.listings);
}

TEST(DirIndex, ADirectoryThatCannotBeListed) {
  fake_host host;
  dir_index index(host.reader());
  EXPECT_EQ(ENOENT, index.listing_error("/missing"));
  EXPECT_EQ("(none)", or_none(index.lookup("/missing", "A")));
  EXPECT_TRUE(index.names_with_prefix("/missing", "").empty());
  // A change in it is not an entry of a listing that was never read.
  index.note_created("/missing", "A");
  EXPECT_TRUE(index.names_with_prefix("/missing", "").empty());
  EXPECT_EQ(1, host.listings);
}
