#include "host/dir_index.h"

#include <algorithm>
#include <cstdint>

#include "text/ascii.h"

dir_index::dir_index(directory_reader reader) : reader_(std::move(reader)) {}

bool each_case_variant(const std::string& name, int max_letters,
                       const std::function<bool(const std::string&)>& each) {
  size_t letters[MAX_ASKED_LETTERS];
  int count = 0;
  for (size_t i = 0; i < name.size(); ++i)
    if (ascii_upper(name[i]) >= 'A' && ascii_upper(name[i]) <= 'Z') {
      if (count == max_letters || count == MAX_ASKED_LETTERS)
        return false;
      letters[count++] = i;
    }
  // The first letter's case is the mask's highest bit, upper case (which
  // sorts first) for 0: counting up gives the spellings in byte order.
  std::string v = name;
  for (uint32_t mask = 0; mask < (1u << count); ++mask) {
    for (int b = 0; b < count; ++b) {
      char c = ascii_upper(v[letters[b]]);
      bool lower = (mask >> (count - 1 - b)) & 1;
      v[letters[b]] = lower ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (!each(v))
      break;
  }
  return true;
}

std::vector<std::string> case_variants(const std::string& name,
                                       int max_letters) {
  std::vector<std::string> variants;
  each_case_variant(name, max_letters, [&](const std::string& v) {
    variants.push_back(v);
    return true;
  });
  return variants;
}

std::optional<std::string> dir_index::ask(const std::string& name,
                                          bool* asked, spelling which) {
  *asked = false;
  if (which == ANY_SPELLING && reader_.has_exact(name)) {
    *asked = true;
    return name;
  }
  // Every other spelling, made in place in one buffer, in byte order.
  std::optional<std::string> found;
  *asked = each_case_variant(name, MAX_ASKED_LETTERS,
                             [&](const std::string& v) {
                               if (v == name || !reader_.has_exact(v))
                                 return true;
                               found = v;
                               return false;
                             });
  return *asked ? found : std::nullopt;
}

namespace {
// Sorts (upper, name) pairs by a key of the first 16 upper-cased bytes,
// compared as two integers, and only on a tie by the whole texts: for a
// directory of 8.3 names that is one integer sort.
void sort_listing(std::vector<std::pair<std::string, std::string>>* read) {
  struct sort_key {
    uint64_t high = 0, low = 0;
    uint32_t index = 0;
  };
  std::vector<sort_key> keys(read->size());
  for (uint32_t i = 0; i < keys.size(); ++i) {
    const std::string& upper = (*read)[i].first;
    for (size_t b = 0; b < 16; ++b) {
      uint64_t byte =
          b < upper.size() ? static_cast<unsigned char>(upper[b]) : 0;
      (b < 8 ? keys[i].high : keys[i].low) |= byte << (8 * (7 - b % 8));
    }
    keys[i].index = i;
  }
  std::sort(keys.begin(), keys.end(),
            [&](const sort_key& a, const sort_key& b) {
              if (a.high != b.high)
                return a.high < b.high;
              if (a.low != b.low)
                return a.low < b.low;
              const auto& x = (*read)[a.index];
              const auto& y = (*read)[b.index];
              return name_order(x.first, x.second, y.first, y.second);
            });
  std::vector<std::pair<std::string, std::string>> sorted;
  sorted.reserve(read->size());
  for (const sort_key& k : keys)
    sorted.push_back(std::move((*read)[k.index]));
  *read = std::move(sorted);
}

// Needs a base sorted by upper-cased name: it jumps to the first entry equal to `upper`, then
// walks the run of equal ones to find the exact spelling.
bool in_base(const std::vector<std::pair<std::string, std::string>>& base,
             const std::string& upper, const std::string& name) {
  auto it = std::lower_bound(
      base.begin(), base.end(), upper,
      [](const std::pair<std::string, std::string>& entry,
         const std::string& u) { return entry.first < u; });
  for (; it != base.end() && it->first == upper; ++it)
    if (it->second == name)
      return true;
  return false;
}
}  // namespace

namespace {
// The first `length` bytes of a text (eight at most), letters upper-cased,
// as one number that orders as the bytes do; zero bytes after them.
uint64_t packed_of(std::string_view text, size_t length) {
  // `length` must not exceed the text's own size, as the loop reads that many bytes. "ab" with
  // length 2 gives 0x4142000000000000.
  uint64_t packed = 0;
  for (size_t i = 0; i < 8; ++i)
    packed = packed << 8 |
             (i < length ? static_cast<unsigned char>(ascii_upper(text[i]))
                         : 0u);
  return packed;
}

// The eight bytes of a text that end at `length` (at least eight), as
// packed_of gives them.
uint64_t tail_of(std::string_view text, size_t length) {
  return packed_of(text.substr(length - 8), 8);
}

// The first four bytes of a text, as packed_of gives them; a shorter text
// fills the rest with zero bytes.
uint32_t head_of(std::string_view text) {
  return static_cast<uint32_t>(
      packed_of(text, std::min<size_t>(4, text.size())) >> 32);
}

template <typename T>
void insert_sorted(std::vector<T>* into, const T& value) {
  // Equal values are kept side by side, so a prefix added twice needs two removals before it is
  // gone.
  into->insert(std::upper_bound(into->begin(), into->end(), value), value);
}

template <typename T>
void erase_one(std::vector<T>* from, const T& value) {
  auto one = std::lower_bound(from->begin(), from->end(), value);
  if (one != from->end() && *one == value)
    from->erase(one);
}
}  // namespace

void prefix_set::add(const std::string& upper_prefix) {
  size_t length = upper_prefix.size();
  auto g = std::lower_bound(
      by_length_.begin(), by_length_.end(), length,
      [](const group& each, size_t l) { return each.length < l; });
  if (g == by_length_.end() || g->length != length) {
    g = by_length_.insert(g, group());
    g->length = length;
  }
  if (length <= 8)
    insert_sorted(&g->packed, packed_of(upper_prefix, length));
  else
    insert_sorted(&g->texts, std::make_pair(tail_of(upper_prefix, length),
                                            upper_prefix));
  if (length < 4) {
    short_ = true;
    return;
  }
  uint32_t head = head_of(upper_prefix);
  auto at = std::lower_bound(heads_.begin(), heads_.end(), head);
  if (at == heads_.end() || *at != head)
    heads_.insert(at, head);
}

void prefix_set::remove(const std::string& upper_prefix) {
  size_t length = upper_prefix.size();
  for (auto g = by_length_.begin(); g != by_length_.end(); ++g) {
    if (g->length != length)
      continue;
    if (length <= 8)
      erase_one(&g->packed, packed_of(upper_prefix, length));
    else
      erase_one(&g->texts, std::make_pair(tail_of(upper_prefix, length),
                                          upper_prefix));
    if (g->packed.empty() && g->texts.empty())
      by_length_.erase(g);
    return;
  }
  // The heads stay: they only let names through to the whole check.
}

bool prefix_set::begins(std::string_view name) const {
  // Most names of a large directory are another node's: their first four
  // bytes already tell.
  if (!short_ && (name.size() < 4 || !std::binary_search(heads_.begin(),
                                                         heads_.end(),
                                                         head_of(name))))
    return false;
  for (const group& g : by_length_) {
    if (name.size() < g.length)
      break;
    if (g.length <= 8) {
      if (std::binary_search(g.packed.begin(), g.packed.end(),
                             packed_of(name, g.length)))
        return true;
      continue;
    }
    auto tail = tail_of(name, g.length);
    auto first = std::lower_bound(
        g.texts.begin(), g.texts.end(), tail,
        [](const std::pair<uint64_t, std::string>& t, uint64_t v) {
          return t.first < v;
        });
    for (auto it = first; it != g.texts.end() && it->first == tail; ++it)
      if (ascii_iequal(it->second, name.substr(0, g.length)))
        return true;
  }
  return false;
}

dir_index::listing dir_index::read_listing(const prefix_set* prefixes) {
  listing l;
  std::vector<std::string> names;
  auto keep = [&](std::string_view name) {
    return !prefixes || prefixes->begins(name);
  };
  l.error = reader_.list(keep, &names);
  if (l.error)
    return l;
  l.base.reserve(names.size());
  for (std::string& name : names)
    l.base.emplace_back(upper_copy(name), std::move(name));
  sort_listing(&l.base);
  return l;
}

dir_index::listing& dir_index::listed() {
  if (!listing_)
    listing_ = read_listing(narrowed_ ? &narrow_prefixes_ : nullptr);
  return *listing_;
}

bool dir_index::covered(const std::string& upper_query) const {
  return !narrowed_ || narrow_prefixes_.begins(upper_query);
}

void dir_index::narrow(std::vector<std::string> upper_prefixes) {
  if (listing_)
    return;  // listed whole already
  narrowed_ = true;
  for (const std::string& prefix : upper_prefixes)
    narrow_prefixes_.add(prefix);
}

bool dir_index::listed_for(const std::string& name) const {
  return listing_ && covered(upper_copy(name));
}

int dir_index::listing_error() { return listed().error; }

// Collects the real spellings that equal `upper`, or begin with it when `whole` is false, ordered
// by upper-cased name and then by spelling. Fitting entries stand together in both sorted
// containers, so each walk ends at the first misfit.
std::vector<std::string> dir_index::matching(const listing& l,
                                             const std::string& upper,
                                             bool whole) {
  auto fits = [&](const std::string& u) {
    return whole ? u == upper : u.compare(0, upper.size(), upper) == 0;
  };
  auto first = std::lower_bound(
      l.base.begin(), l.base.end(), upper,
      [](const std::pair<std::string, std::string>& entry,
         const std::string& u) { return entry.first < u; });
  auto added = l.added.lower_bound(upper);
  std::vector<std::string> names;
  if (added == l.added.end() || !fits(added->first)) {
    // Only names as listed: they are in order already.
    for (auto it = first; it != l.base.end() && fits(it->first); ++it)
      if (l.gone.empty() || !l.gone.count(it->second))
        names.push_back(it->second);
    return names;
  }
  std::vector<std::pair<std::string, std::string>> found;
  for (auto it = first; it != l.base.end() && fits(it->first); ++it)
    if (!l.gone.count(it->second))
      found.push_back(*it);
  for (auto it = added; it != l.added.end() && fits(it->first); ++it)
    found.emplace_back(it->first, it->second);
  // The two runs can interleave, as with A1 and A3 from the base and A2 added later.
  std::sort(found.begin(), found.end());
  names.reserve(found.size());
  for (auto& entry : found)
    names.push_back(std::move(entry.second));
  return names;
}

std::vector<std::string> dir_index::names_with_prefix(
    const std::string& upper_prefix) {
  if (!covered(upper_prefix))
    return matching(read_listing(nullptr), upper_prefix, false);
  return matching(listed(), upper_prefix, false);
}

bool dir_index::held_none_begin(const std::string& upper_prefix) const {
  if (!listing_ || listing_->error || !covered(upper_prefix) ||
      !held_.begins(upper_prefix))
    return false;
  const listing& l = *listing_;
  auto first = std::lower_bound(
      l.base.begin(), l.base.end(), upper_prefix,
      [](const std::pair<std::string, std::string>& entry,
         const std::string& u) { return entry.first < u; });
  for (auto it = first; it != l.base.end() &&
                        it->first.compare(0, upper_prefix.size(),
                                          upper_prefix) == 0;
       ++it)
    if (l.gone.empty() || !l.gone.count(it->second))
      return false;
  auto added = l.added.lower_bound(upper_prefix);
  return added == l.added.end() ||
         added->first.compare(0, upper_prefix.size(), upper_prefix) != 0;
}

// Expects candidates that equal the name but for case, and does not check it. `best` points at the
// caller's string, which must live until `answer` has copied it.
void spelling_choice::consider(const std::string& candidate) {
  if (candidate == name)
    exact = true;
  else if (!best || candidate < *best)
    best = &candidate;
}

std::optional<std::string> spelling_choice::answer() const {
  // The exact name first, as a question to the host would have found it.
  if (exact && which == ANY_SPELLING)
    return name;
  if (best)
    return *best;
  return std::nullopt;
}

std::optional<std::string> best_spelling(const std::vector<std::string>& names,
                                         const std::string& name,
                                         spelling which) {
  spelling_choice choice{name, which};
  for (const std::string& candidate : names)
    if (ascii_iequal(candidate, name))
      choice.consider(candidate);
  return choice.answer();
}

std::optional<std::string> dir_index::best_spelling(const listing& l,
                                                    const std::string& upper,
                                                    const std::string& name,
                                                    spelling which) {
  spelling_choice choice{name, which};
  for (auto it = std::lower_bound(
           l.base.begin(), l.base.end(), upper,
           [](const std::pair<std::string, std::string>& entry,
              const std::string& u) { return entry.first < u; });
       it != l.base.end() && it->first == upper; ++it)
    if (l.gone.empty() || !l.gone.count(it->second))
      choice.consider(it->second);
  // These need no check against `gone`: note_removed erases an added name outright and marks only
  // base names as gone.
  auto range = l.added.equal_range(upper);
  for (auto it = range.first; it != range.second; ++it)
    choice.consider(it->second);
  return choice.answer();
}

std::optional<std::string> dir_index::lookup(const std::string& name,
                                             spelling which) {
  std::string upper = upper_copy(name);
  if (which == ANY_SPELLING && !held(upper) && reader_.has_exact(name))
    return name;
  if (covered(upper))
    return best_spelling(listed(), upper, name, which);
  return best_spelling(read_listing(nullptr), upper, name, which);
}

bool dir_index::listed_exactly(const std::string& name, int* error) {
  std::string upper = upper_copy(name);
  if (!covered(upper)) {
    listing whole = read_listing(nullptr);
    *error = whole.error;
    return in_base(whole.base, upper, name);
  }
  const listing& l = listed();
  *error = l.error;
  if (in_base(l.base, upper, name))
    return !l.gone.count(name);
  auto range = l.added.equal_range(upper);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == name)
      return true;
  return false;
}

bool dir_index::held(const std::string& upper_name) const {
  return held_.begins(upper_name);
}

void dir_index::hold(const std::string& upper_prefix) {
  listing_.reset();
  held_.add(upper_prefix);
}

void dir_index::release(const std::string& upper_prefix) {
  held_.remove(upper_prefix);
}

void dir_index::note_created(const std::string& name) {
  if (!listing_ || listing_->error)
    return;
  listing& l = *listing_;
  std::string upper = upper_copy(name);
  if (l.gone.erase(name) && in_base(l.base, upper, name))
    return;
  auto range = l.added.equal_range(upper);
  for (auto it = range.first; it != range.second; ++it)
    if (it->second == name)
      return;
  if (!in_base(l.base, upper, name))
    l.added.emplace(upper, name);
}

void dir_index::note_removed(const std::string& name) {
  if (!listing_)
    return;
  listing& l = *listing_;
  std::string upper = upper_copy(name);
  auto range = l.added.equal_range(upper);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second == name) {
      l.added.erase(it);
      return;
    }
  }
  if (in_base(l.base, upper, name))
    l.gone.insert(name);
}
