// The directory index over a fake host directory: what it answers, what it
// asks of the host, and how Kavri's own changes keep it right.
#include "host/dir_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

namespace {
// Host directories in memory; counts the listings that the index asks for.
struct fake_host {
  std::map<std::string, std::set<std::string>> dirs;
  int listings = 0;
  int exact_asks = 0;
  bool reversed = false;  // hands the names over in reverse byte order

  // The reader of one of its directories.
  directory_reader reader(const std::string& dir = "/out") {
    return directory_reader{
        [this, dir](const std::function<bool(std::string_view)>& keep,
                    std::vector<std::string>* names) {
          ++listings;
          auto found = dirs.find(dir);
          if (found == dirs.end())
            return ENOENT;
          for (const std::string& name : found->second)
            if (keep(name))
              names->push_back(name);
          if (reversed)
            std::reverse(names->begin(), names->end());
          return 0;
        },
        [this, dir](const std::string& name) {
          ++exact_asks;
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
    EXPECT_EQ(c.found, or_none(index.lookup(c.asked))) << c.asked;
  EXPECT_EQ(1, host.listings);
}

TEST(DirIndex, NamesWithPrefixInUpperCaseOrderThenBytes) {
  fake_host host;
  host.dirs["/out"] = {"00010002.hut", "00010002.CLO", "00010002.Clo",
                       "00010003.CLO", "0001000A.DLO", "x"};
  dir_index index(host.reader());
  EXPECT_EQ((std::vector<std::string>{"00010002.CLO", "00010002.Clo",
                                      "00010002.hut"}),
            index.names_with_prefix("00010002."));
  EXPECT_EQ(6u, index.names_with_prefix("").size());
  EXPECT_TRUE(index.names_with_prefix("00010004").empty());
}

TEST(DirIndex, ChangesOfThisRunAreSeenWithoutListingAgain) {
  fake_host host;
  host.dirs["/out"] = {"00010002.CLO", "00010002.HUT"};
  dir_index index(host.reader());
  ASSERT_EQ("00010002.CLO", or_none(index.lookup("00010002.clo")));

  // A rename of CLO to HLO, and a new flow file, made by this run.
  host.dirs["/out"] = {"00010002.HLO", "00010002.HUT", "00010003.dlo"};
  index.note_removed("00010002.CLO");
  index.note_created("00010002.HLO");
  index.note_created("00010003.dlo");
  EXPECT_EQ("(none)", or_none(index.lookup("00010002.clo")));
  EXPECT_EQ("00010002.HLO", or_none(index.lookup("00010002.hlo")));
  EXPECT_EQ("00010003.dlo", or_none(index.lookup("00010003.DLO")));
  EXPECT_EQ((std::vector<std::string>{"00010002.HLO", "00010002.HUT"}),
            index.names_with_prefix("00010002"));

  // Made again after its removal, and removed after its creation.
  host.dirs["/out"] = {"00010002.CLO", "00010002.HUT"};
  index.note_created("00010002.CLO");
  index.note_removed("00010002.HLO");
  index.note_removed("00010003.dlo");
  EXPECT_EQ((std::vector<std::string>{"00010002.CLO", "00010002.HUT"}),
            index.names_with_prefix("0001"));
  EXPECT_EQ("(none)", or_none(index.lookup("00010003.DLO")));
  EXPECT_EQ(1, host.listings);
}

TEST(DirIndex, AnotherProgramsNewFileIsFoundByItsExactName) {
  fake_host host;
  host.dirs["/out"] = {"00010002.CLO"};
  dir_index index(host.reader());
  ASSERT_EQ("(none)", or_none(index.lookup("00010003.bsy")));
  host.dirs["/out"].insert("00010003.bsy");  // the mailer's, after the listing
  EXPECT_EQ("00010003.bsy", or_none(index.lookup("00010003.bsy")));
  // Only an exact ask sees it: the listing is the run's.
  EXPECT_EQ("(none)", or_none(index.lookup("00010003.BSY")));
  EXPECT_EQ(1, host.listings);
}

TEST(DirIndex, ADirectoryThatCannotBeListed) {
  fake_host host;
  dir_index index(host.reader("/missing"));
  EXPECT_EQ(ENOENT, index.listing_error());
  EXPECT_EQ("(none)", or_none(index.lookup("A")));
  EXPECT_TRUE(index.names_with_prefix("").empty());
  // A change in it is not an entry of a listing that was never read.
  index.note_created("A");
  EXPECT_TRUE(index.names_with_prefix("").empty());
  EXPECT_EQ(1, host.listings);
}

// Narrowed to the names a run asks for, a listing keeps only those; any
// other question is still answered, from a listing of its own.
TEST(DirIndex, NarrowedListingsKeepOnlyTheNamesOfTheRun) {
  fake_host host;
  host.dirs["/out"] = {"00010002.clo", "00010002.HUT", "00010003.DLO",
                       "00020001.dlo", ".kavri-00010002.tmp"};
  dir_index index(host.reader());
  index.narrow({"00010002", ".KAVRI-00010002"});
  EXPECT_EQ((std::vector<std::string>{"00010002.clo", "00010002.HUT"}),
            index.names_with_prefix("00010002."));
  EXPECT_EQ("00010002.clo", or_none(index.lookup("00010002.CLO")));
  EXPECT_EQ(1, host.listings);
  // Names outside the prefixes: found all the same, at a listing each.
  EXPECT_EQ("00020001.dlo", or_none(index.lookup("00020001.DLO")));
  EXPECT_EQ(2, host.listings);
  EXPECT_EQ(5u, index.names_with_prefix("").size());
  EXPECT_EQ(3, host.listings);
}

TEST(DirIndex, CaseVariantsAreAskedInByteOrder) {
  fake_host host;
  host.dirs["/out"] = {"00010002.Dlo", "00010002.dLO"};
  dir_index index(host.reader());
  bool asked = false;
  EXPECT_EQ("00010002.Dlo", or_none(index.ask("00010002.dlo", &asked)));
  EXPECT_TRUE(asked);
  EXPECT_EQ("(none)", or_none(index.ask("00010003.DLO", &asked)));
  EXPECT_TRUE(asked);
  EXPECT_EQ(0, host.listings);
  EXPECT_EQ(8u, case_variants("00010002.DLO", MAX_ASKED_LETTERS).size());
  // Too many letters to ask for each spelling: the caller lists.
  EXPECT_EQ("(none)", or_none(index.ask("abcdefgh.ijk", &asked)));
  EXPECT_FALSE(asked);
}

// While the run holds a node's flag, no program that keeps to the flags
// changes its names: a listing read since the flag was taken answers for
// them alone, and one read before is not trusted.
TEST(DirIndex, AHeldNodeIsAnsweredFromAListingReadWhileHeld) {
  fake_host host;
  host.dirs["/out"] = {"00010002.CLO", "00010003.CLO"};
  dir_index index(host.reader());
  ASSERT_EQ("(none)", or_none(index.lookup("00010002.HLO")));
  host.dirs["/out"].insert("00010002.HLO");  // made before our flag
  index.hold("00010002");
  host.exact_asks = 0;
  EXPECT_EQ("00010002.HLO", or_none(index.lookup("00010002.hlo")));
  EXPECT_EQ("00010002.CLO", or_none(index.lookup("00010002.CLO")));
  EXPECT_EQ(2, host.listings);
  EXPECT_EQ(0, host.exact_asks);
  EXPECT_TRUE(index.held("00010002.CLO"));
  EXPECT_FALSE(index.held("00010003.CLO"));

  // Only another spelling answers a question about other spellings.
  EXPECT_EQ("(none)", or_none(index.lookup("00010002.HLO",
                                           OTHER_SPELLING)));
  EXPECT_EQ("00010002.HLO", or_none(index.lookup("00010002.hlo",
                                                 OTHER_SPELLING)));
  int error = -1;
  EXPECT_TRUE(index.listed_exactly("00010002.HLO", &error));
  EXPECT_FALSE(index.listed_exactly("00010002.hlo", &error));
  EXPECT_EQ(0, error);
  EXPECT_EQ(0, host.exact_asks);

  // Another node's names, and the node's once released, are asked for.
  EXPECT_EQ("00010003.CLO", or_none(index.lookup("00010003.CLO")));
  EXPECT_EQ(1, host.exact_asks);
  index.release("00010002");
  host.dirs["/out"].insert("00010002.DLO");
  EXPECT_EQ("00010002.DLO", or_none(index.lookup("00010002.DLO")));
  EXPECT_EQ(2, host.exact_asks);
  EXPECT_EQ(2, host.listings);

  // Asking for other spellings never asks for the name itself.
  bool asked = false;
  host.exact_asks = 0;
  EXPECT_EQ("(none)", or_none(index.ask("00010002.HLO", &asked,
                                        OTHER_SPELLING)));
  EXPECT_TRUE(asked);
  EXPECT_EQ(7, host.exact_asks);
}

TEST(PrefixSet, BeginsWithAnyOfThePrefixesWhateverTheirLengths) {
  prefix_set set;
  for (const char* p : {"00010002", ".KAVRI-00010002", "00010002.PNT", "0002"})
    set.add(p);
  set.add("0002");
  set.remove("0002");  // one of the two that were added
  struct {
    const char* name;
    bool begins;
  } cases[] = {
      {"00010002.dlo", true},   {"00010002.pnt", true},
      {".kavri-00010002.tmp", true}, {"0002ffff.hut", true},
      {"00010003.DLO", false},  {"0001000", false},
      {".kavri-00010003.tmp", false}, {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.begins, set.begins(c.name)) << c.name;
  set.remove("0002");
  EXPECT_FALSE(set.begins("0002ffff.hut"));
  EXPECT_TRUE(set.begins("00010002.HUT"));

  // Prefixes shorter than the four bytes that sort most names out.
  prefix_set short_ones;
  short_ones.add("A");
  short_ones.add("00010002");
  EXPECT_TRUE(short_ones.begins("a"));
  EXPECT_TRUE(short_ones.begins("abc.txt"));
  EXPECT_TRUE(short_ones.begins("00010002.CLO"));
  EXPECT_FALSE(short_ones.begins("b"));
  EXPECT_FALSE(short_ones.begins("00010003.CLO"));
}

// Names that share a long prefix (more than the 16 bytes a sort key holds)
// come in the same order and with the same answers however the host
// hands them over.
TEST(DirIndex, LongSharedPrefixesInAnyListingOrder) {
  for (bool reversed : {false, true}) {
    fake_host host;
    host.reversed = reversed;
    host.dirs["/out"] = {"00010002.PACKET-LONGNAME-b", "00010002.packet-longname-A",
                         "00010002.PACKET-LONGNAME-a", "00010002.packet-longname-B",
                         "00010002.PACKET-LONGNAME-"};
    dir_index index(host.reader());
    EXPECT_EQ((std::vector<std::string>{
                  "00010002.PACKET-LONGNAME-", "00010002.PACKET-LONGNAME-a",
                  "00010002.packet-longname-A", "00010002.PACKET-LONGNAME-b",
                  "00010002.packet-longname-B"}),
              index.names_with_prefix("00010002.PACKET"))
        << reversed;
    EXPECT_EQ("00010002.PACKET-LONGNAME-a",
              or_none(index.lookup("00010002.packet-longname-a")))
        << reversed;
    EXPECT_EQ("00010002.packet-longname-B",
              or_none(index.lookup("00010002.packet-longname-B")))
        << reversed;
  }
}
