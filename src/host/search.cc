// Directory searches on every host: the names come from the directory
// index where names keep their case, from the host's listing where they do
// not; both are filtered and ordered by the same rules.
#include <algorithm>
#include <cerrno>

#include "host/boundary.h"
#include "host/host.h"
#include "host/dir_index.h"
#include "host/directory.h"
#include "host/paths.h"
#include "text/ascii.h"
#include "text/dos_path.h"
#include "text/wildcard.h"

// The pattern's characters before its first wildcard, upper-cased: every
// match's upper-cased name begins with them.
static std::string literal_prefix(const std::string& pattern) {
  size_t wild = pattern.find_first_of("*?");
  return upper_copy(pattern.substr(0, wild));
}

// The names of `dir` whose upper-cased form begins with `upper_prefix`, in
// ascending order of their upper-cased forms, then of their bytes.
static int names_to_match(const host_path& dir, const std::string& upper_prefix,
                          std::vector<std::string>* names) {
  if (!sys_names_ignore_case()) {
    dir_index& index = directory_of_host(dir).index;
    if (int error = index.listing_error())
      return error;
    *names = index.names_with_prefix(upper_prefix);
    return 0;
  }
  auto begins = [&](std::string_view name) {
    return name.size() >= upper_prefix.size() &&
           upper_copy(name.substr(0, upper_prefix.size())) == upper_prefix;
  };
  if (int error = io_list_names(dir, begins, names))
    return error;
  std::vector<std::pair<std::string, std::string>> keyed;
  for (std::string& name : *names)
    keyed.emplace_back(upper_copy(name), std::move(name));
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return name_order(a.first, a.second, b.first, b.second);
  });
  names->clear();
  for (auto& k : keyed)
    names->push_back(std::move(k.second));
  return 0;
}

// What a search makes of an entry whose status it asked for (`error`, or
// `status`): *f filled in, or false when the search passes over it (a
// directory; for attachments a link to nothing or no regular file). A
// regular file of a node the run holds is noted in the index.
static bool as_found(directory& dir, int error, const file_status& status,
                     search_kind kind, found_file* f) {
  if (error) {
    if (error == ENOENT && kind == SEARCH_FILES)
      return false;  // a link to nothing: no file to attach
    f->status_error = error;
    return true;
  }
  if (status.kind == ENTRY_DIRECTORY)
    return false;
  f->regular = status.kind == ENTRY_FILE;
  if (kind == SEARCH_FILES && !f->regular)
    return false;
  f->size = status.size;
  f->id = status.id;
  if (f->regular && kind != SEARCH_FILES && !sys_names_ignore_case() &&
      dir.index.held(upper_copy(f->name)))
    dir.regular.insert(f->name);
  return true;
}

int search_files(directory& dir, const std::string& pattern,
                 search_kind kind, std::vector<found_file>* found) {
  found->clear();
  std::vector<std::string> names;
  if (int error = names_to_match(dir.place.path, literal_prefix(pattern), &names))
    return error;
  if (pattern.empty())
    return 0;
  for (const std::string& name : names) {
    bool own = !name.empty() && name[0] == '.';
    if (kind == SEARCH_OWN ? !own || !listable_name(name.substr(1))
                           : !listable_name(name))
      continue;
    if (!wildcard_match(pattern, name))
      continue;
    file_status status;
    found_file f;
    f.name = name;
    int error = query_stat_in(place_of(dir), name.c_str(),
                            kind == SEARCH_FILES ? FOLLOW : NO_FOLLOW, &status);
    if (as_found(dir, error, status, kind, &f))
      found->push_back(f);
  }
  return 0;
}

// The directory that a pattern's search is made in.
static int pattern_directory(const std::string& pattern, directory** dir,
                             std::string* name) {
  search_split split = split_search_pattern(pattern);
  resolved_path where;
  if (int error = resolve_directory(split.directory, &where))
    return error;
  if (!where.exists)
    return ENOENT;
  *dir = &directory_of_host(where.host);
  *name = split.name;
  return 0;
}

int search_files(const std::string& pattern, search_kind kind,
                 std::vector<found_file>* found) {
  found->clear();
  directory* dir = nullptr;
  std::string name;
  if (int error = pattern_directory(pattern, &dir, &name))
    return error;
  return search_files(*dir, name, kind, found);
}

int search_named_files(const std::string& pattern,
                       const std::vector<std::string>& names, search_kind kind,
                       std::vector<found_file>* found) {
  found->clear();
  directory* dir = nullptr;
  std::string name;
  if (int error = pattern_directory(pattern, &dir, &name))
    return error;
  return search_named_files(*dir, name, names, kind, found);
}

int search_named_files(directory& dir, const std::string& pattern,
                       const std::vector<std::string>& names, search_kind kind,
                       std::vector<found_file>* found) {
  found->clear();
  if (!ask_rather_than_list(dir) || dir.index.listed_for(pattern))
    return search_files(dir, pattern, kind, found);
  std::vector<std::pair<std::string, found_file>> keyed;
  for (const std::string& name : names) {
    if (!wildcard_match(pattern, name))
      return search_files(dir, pattern, kind, found);
    int letters[MAX_ASKED_LETTERS];
    int count = 0;
    for (size_t i = 0; i < name.size(); ++i)
      if (ascii_upper(name[i]) != ascii_lower(name[i])) {
        if (count == MAX_ASKED_LETTERS)
          return search_files(dir, pattern, kind, found);
        letters[count++] = static_cast<int>(i);
      }
    // Every spelling of the name, made in place: no string per question.
    char spelt[64];
    if (name.size() >= sizeof spelt)
      return search_files(dir, pattern, kind, found);
    name.copy(spelt, name.size());
    spelt[name.size()] = 0;
    for (unsigned mask = 0; mask < (1u << count); ++mask) {
      for (int b = 0; b < count; ++b) {
        char& c = spelt[letters[b]];
        c = (mask >> b) & 1 ? ascii_lower(c) : ascii_upper(c);
      }
      file_status status;
      int error = query_stat_in(place_of(dir), spelt,
                              kind == SEARCH_FILES ? FOLLOW : NO_FOLLOW,
                              &status);
      if (error == ENOENT || error == ENOTDIR)
        continue;  // no such spelling
      found_file f;
      f.name = spelt;
      if (as_found(dir, error, status, kind, &f))
        keyed.emplace_back(upper_copy(f.name), std::move(f));
    }
  }
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return name_order(a.first, a.second.name, b.first, b.second.name);
  });
  for (auto& k : keyed)
    found->push_back(std::move(k.second));
  return 0;
}

int list_directory(const std::string& directory,
                   std::vector<dir_entry>* entries) {
  resolved_path where;
  if (int error = resolve(directory, &where))
    return error;
  if (!where.exists)
    return ENOENT;
  return io_list_entries(where.host, entries);
}
