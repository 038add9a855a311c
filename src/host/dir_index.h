// The index of one directory: what a case-blind lookup and a search need
// to know of a host directory whose names are case-sensitive, read once
// per run. Each directory the run works in owns one (host/directory.h).
//
// The directory is listed when it is first needed, and the listing is
// kept up to date with the creates, renames and removes that Kavri itself
// makes (the caller reports each with note_created and note_removed), so
// that the cost of a lookup does not grow with the number of destinations
// times the size of the directory. An exact name is asked of the host
// first, so a file that another program made since the listing is still
// found by its exact name; only the names of a node whose busy flag the
// run holds (hold) are answered from a listing alone, since no program
// that keeps to the flags changes them then.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How the index reads its directory on the host.
struct directory_reader {
  // Every name in the directory but "." and ".." for which `keep` is
  // true: 0 or the error.
  std::function<int(const std::function<bool(std::string_view)>& keep,
                    std::vector<std::string>* names)>
      list;
  // Whether the directory holds an entry named exactly `name` now.
  std::function<bool(const std::string& name)> has_exact;
};

// Letters up to which asking for the case variants of a name (2 to the
// number of letters) is cheaper than a listing of a large directory.
constexpr int MAX_ASKED_LETTERS = 6;

// Every spelling of `name` that differs from it only in the case of a to
// z, in byte order; empty when it has more than `max_letters` letters.
std::vector<std::string> case_variants(const std::string& name,
                                       int max_letters);
// The same spellings handed to `each` one by one, made in place in one
// buffer, until `each` returns false; false (and nothing handed over) when
// the name has more than `max_letters` letters (or MAX_ASKED_LETTERS).
bool each_case_variant(const std::string& name, int max_letters,
                       const std::function<bool(const std::string&)>& each);

// Upper-cased name prefixes, grouped by length, so that whether a name
// begins with one costs a lookup for each distinct length (a run has two
// or three) rather than a comparison with each prefix: a listing of a
// large directory is matched against the prefixes of every node.
struct prefix_set {
  void add(const std::string& upper_prefix);
  void remove(const std::string& upper_prefix);
  // Whether `name`, its letters upper-cased, begins with one of them.
  bool begins(std::string_view name) const;

 private:
  // The prefixes of one length, sorted (one entry each time one was
  // added); up to eight bytes long, as numbers, compared as such.
  // Longer ones by their last eight bytes (a node's digits, where the
  // first are the same for every node), then as texts.
  struct group {
    size_t length = 0;
    std::vector<std::pair<uint64_t, std::string>> texts;
    std::vector<uint64_t> packed;
  };
  std::vector<group> by_length_;  // shortest first
  std::vector<uint32_t> heads_;  // the first four bytes of each, sorted
  bool short_ = false;           // a prefix of fewer than four bytes was added
};

// Which names answer a question about a name: any that equals it whatever
// the case of a to z, or only those spelt otherwise than the name itself.
enum spelling { ANY_SPELLING, OTHER_SPELLING };

// The rule of which spelling answers, on every host: the name itself when
// the directory holds it (unless OTHER_SPELLING), else the first in byte
// order of the names that differ from it only in the case of a to z.
struct spelling_choice {
  const std::string& name;
  spelling which;
  const std::string* best = nullptr;
  bool exact = false;
  // A name of the directory that equals `name` whatever its case.
  void consider(const std::string& candidate);
  std::optional<std::string> answer() const;
};

// The rule applied to `names` (any names: those that do not equal `name`
// whatever their case are passed over).
std::optional<std::string> best_spelling(const std::vector<std::string>& names,
                                         const std::string& name,
                                         spelling which);

struct dir_index {
  explicit dir_index(directory_reader reader);

  // The error of reading the directory, or 0 (the directory is listed if it has
  // not been yet).
  int listing_error();

  // Whether a listing of the directory that answers questions about `name` has
  // been read (or failed) already.
  bool listed_for(const std::string& name) const;

  // The name that the directory holds for `name`: `name` itself when it exists,
  // else the first name in byte order that differs from it only in the
  // case of a to z; none when there is no such name.
  // With OTHER_SPELLING, only a name that is not spelt as `name` answers.
  std::optional<std::string> lookup(const std::string& name,
                                    spelling which = ANY_SPELLING);

  // The same answer as lookup, found by asking the host for each name
  // that differs from `name` only in the case of a to z, in byte order,
  // instead of listing the directory: its cost does not grow with the
  // directory. Asked is false (and nothing is asked) when `name` has more
  // than MAX_ASKED_LETTERS letters, so that the variants would be too
  // many; the caller lists then.
  std::optional<std::string> ask(const std::string& name,
                                 bool* asked, spelling which = ANY_SPELLING);

  // Whether the listing of the directory (read now if it has not been) holds
  // `name` spelt exactly so; `*error` is the error of reading it.
  bool listed_exactly(const std::string& name,
                      int* error);

  // Whether `upper_name` is a name of a node held in the directory (hold).
  bool held(const std::string& upper_name) const;

  // The listed names of the directory whose upper-cased form begins with
  // `upper_prefix`, in ascending order of their upper-cased forms, then of
  // their bytes.
  std::vector<std::string> names_with_prefix(const std::string& upper_prefix);

  // Whether a listing read while the run holds the names that begin with
  // `upper_prefix` (hold) shows none that begins so: one query of what is
  // held, never a question to the host. False when no such listing has
  // been read, or it could not be.
  bool held_none_begin(const std::string& upper_prefix) const;

  // Only names whose upper-cased form begins with one of `upper_prefixes`
  // are kept from the listing of the directory, so that a large directory costs
  // no memory for names the run will never ask for. A question about other
  // names is answered from a listing of its own, read for it.
  void narrow(std::vector<std::string> upper_prefixes);

  // A name that this run made, or took away, in the directory. A directory that
  // has not been listed is left alone: its listing will show the change.
  void note_created(const std::string& name);
  void note_removed(const std::string& name);

  // The run holds the busy flag of the node whose names in the directory begin,
  // upper-cased, with `upper_prefix`: until release, a listing answers
  // for those names without asking the host for the exact name again. A
  // listing read before the hold is dropped, so that what answers was
  // read while the flag was held.
  void hold(const std::string& upper_prefix);
  void release(const std::string& upper_prefix);

 private:
  // A listing: the names as read, sorted by their upper-cased form (then
  // bytes), and the changes made since, kept apart so that a change costs
  // no more than a lookup whatever the size of the directory.
  struct listing {
    int error = 0;
    std::vector<std::pair<std::string, std::string>> base;  // upper, name
    std::multimap<std::string, std::string> added;           // upper, name
    std::set<std::string> gone;                              // names of base
  };
  listing& listed();
  bool covered(const std::string& upper_query) const;
  listing read_listing(const prefix_set* prefixes);
  static std::optional<std::string> best_spelling(const listing& l,
                                                  const std::string& upper,
                                                  const std::string& name,
                                                  spelling which);
  std::vector<std::string> matching(const listing& l,
                                    const std::string& upper, bool whole);

  directory_reader reader_;
  std::optional<listing> listing_;  // read once it is needed
  bool narrowed_ = false;           // only names of narrow_prefixes_ kept
  prefix_set narrow_prefixes_;
  prefix_set held_;
};
