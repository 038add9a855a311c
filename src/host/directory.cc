#include "host/directory.h"

#include <cerrno>
#include <map>
#include <unordered_map>

#include "host/boundary.h"
#include "host/host.h"
#include "text/ascii.h"

// ---- The strategies ----

namespace {
// The size of a directory (its entries' bytes, as the host gives them)
// from which names are asked for rather than listed: about 2,000 names on
// ext4, 3,000 on tmpfs (bench/RESULTS.md).
constexpr int64_t ASK_DIRECTORY_SIZE = 64 << 10;
// The same for a search that asks for every case of a node's sixteen
// flavoured names (about 128 questions a node): about 10,000 names on
// ext4, where asking was measured to catch up with a listing
// (bench/RESULTS.md, bench/crossover.py).
constexpr int64_t ASK_MANY_DIRECTORY_SIZE = 256 << 10;

// Where names ignore case: the host asked for the name alone, or, when
// only a listing can tell (an alias matched too), the listing, by the
// index's own rule of which spelling answers.
std::optional<std::string> spelling_by_host(directory& d,
                                            const std::string& name,
                                            int* error, spelling which) {
  *error = 0;
  std::string spelt;
  int asked = io_find_name(d.place.path, name, entry_path(d, name), &spelt);
  if (asked == 0 && (which == ANY_SPELLING || spelt != name))
    return spelt;
  if (asked == 0 || asked == ENOENT)
    return std::nullopt;
  if (asked != ENOTSUP) {
    *error = asked;
    return std::nullopt;
  }
  std::vector<std::string> names;
  if (int e = io_list_names(
          d.place.path,
          [&](std::string_view n) { return ascii_iequal(n, name); }, &names)) {
    *error = e;
    return std::nullopt;
  }
  return best_spelling(names, name, which);
}

int exact_by_host(directory& d, const std::string& name, bool* present) {
  // The host's answer spells the name as the directory holds it.
  int error = 0;
  std::optional<std::string> found = spelling_by_host(d, name, &error,
                                                      ANY_SPELLING);
  *present = found && *found == name;
  return error;
}

// Where names keep their case, from the listing.
std::optional<std::string> spelling_by_listing(directory& d,
                                               const std::string& name,
                                               int* error, spelling which) {
  *error = 0;
  std::optional<std::string> spelt = d.index.lookup(name, which);
  if (!spelt)
    *error = d.index.listing_error();
  return spelt;
}

// A listing read already answers at no cost; else the directory is too
// large to list for one name, and each spelling is asked.
std::optional<std::string> spelling_by_asking(directory& d,
                                              const std::string& name,
                                              int* error, spelling which) {
  if (!d.index.listed_for(name)) {
    *error = 0;
    bool asked = false;
    std::optional<std::string> spelt = d.index.ask(name, &asked, which);
    if (asked)
      return spelt;
  }
  return spelling_by_listing(d, name, error, which);
}

// The host asked for the exact name, or, under the node's flag, a listing
// read since: in a directory too large to list, only one read already.
int exact_asked(directory& d, const std::string& name, bool* present) {
  file_status status;
  int error = dir_stat(d, name, NO_FOLLOW, &status);
  *present = error == 0;
  return error == ENOENT ? 0 : error;
}

int exact_by_listing(directory& d, const std::string& name, bool* present) {
  if (!d.index.held(upper_copy(name)))
    return exact_asked(d, name, present);
  int error = 0;
  *present = d.index.listed_exactly(name, &error);
  return error;
}

int exact_by_asking(directory& d, const std::string& name, bool* present) {
  if (!d.index.listed_for(name))
    return exact_asked(d, name, present);
  return exact_by_listing(d, name, present);
}

const case_strategy BY_HOST = {spelling_by_host, exact_by_host, false};
const case_strategy BY_LISTING = {spelling_by_listing, exact_by_listing,
                                  false};
// Large: a name is asked for, a search lists.
const case_strategy BY_ASKING_NAMES = {spelling_by_asking, exact_by_asking,
                                       false};
// Larger: a search asks for every case of the names it can be, too.
const case_strategy BY_ASKING = {spelling_by_asking, exact_by_asking, true};

// KAVRI_FORCE_ASK=1 asks in every directory, so that the tests can run
// every case through the asking strategy; KAVRI_FORCE_ASK=0 lists every
// directory, so that the benchmark can find where asking wins.
int forced_strategy() {
  static const int forced = [] {
    std::string value;
    if (!sys_env("KAVRI_FORCE_ASK", &value))
      return -1;
    return value == "1" ? 1 : value == "0" ? 0 : -1;
  }();
  return forced;
}

const case_strategy* strategy_for(int64_t size) {
  if (sys_names_ignore_case())
    return &BY_HOST;
  int forced = forced_strategy();
  if (forced >= 0)
    return forced ? &BY_ASKING : &BY_LISTING;
  if (size >= ASK_MANY_DIRECTORY_SIZE)
    return &BY_ASKING;
  if (size >= ASK_DIRECTORY_SIZE)
    return &BY_ASKING_NAMES;
  return &BY_LISTING;
}

// ---- The records of the run ----

struct registry {
  std::map<host_path, std::unique_ptr<directory>> by_host;
  std::unordered_map<std::string, directory*> by_dos;
};

registry& records() {
  static registry r;
  return r;
}
}  // namespace

directory::directory(host_path path)
    : index(directory_reader{
          [this](const std::function<bool(std::string_view)>& keep,
                 std::vector<std::string>* names) {
            return io_list_names(place.path, keep, names);
          },
          [this](const std::string& name) {
            file_status status;
            return query_stat_in(place_of(*this), name.c_str(), NO_FOLLOW,
                               &status) == 0;
          }}) {
  place.path = std::move(path);
}

directory::~directory() { sys_close_dir(&place); }

directory& directory_of_host(const host_path& path) {
  std::unique_ptr<directory>& known = records().by_host[path];
  if (!known) {
    known = std::make_unique<directory>(path);
    file_status status;
    if (sys_stat(path, FOLLOW, &status) == 0)
      known->size = status.dir_size;
    known->strategy = strategy_for(known->size);
  }
  return *known;
}

directory* known_directory_at(const std::string& dos_path) {
  auto found = records().by_dos.find(dos_path);
  return found == records().by_dos.end() ? nullptr : found->second;
}

void remember_directory_at(const std::string& dos_path, directory& d) {
  records().by_dos[dos_path] = &d;
}

directory* known_directory_holding(const host_path& path, std::string* name) {
  size_t cut = path.text.size();
  while (cut > 0 && !sys_is_separator(path.text[cut - 1]))
    --cut;
  if (cut == 0)
    return nullptr;
  *name = path.text.substr(cut);
  // The root keeps its separator; another directory loses it.
  size_t end = cut - 1;
  bool root = end == 0 || (end == 2 && path.text[1] == ':');
  auto found = records().by_host.find(
      host_path(path.text.substr(0, root ? cut : end)));
  return found == records().by_host.end() ? nullptr : found->second.get();
}

const sys_dir& place_of(directory& d) {
  if (!d.opened) {
    d.opened = true;
    sys_open_dir(&d.place);  // without a handle, names are joined
  }
  return d.place;
}

host_path entry_path(const directory& d, const std::string& name) {
  return host_file_in(d.place.path, name);
}

bool ask_rather_than_list(const directory& d) {
  return d.strategy->search_asks;
}

// ---- Calls on entries ----

int dir_stat(directory& d, const std::string& name, follow_links follow,
             file_status* status) {
  return io_stat_in(place_of(d), name.c_str(), follow, status);
}

int dir_open(directory& d, const std::string& name, sys_access access,
             host_file* file) {
  return io_open_in(place_of(d), name.c_str(), access, file);
}

int dir_create(directory& d, const std::string& name, sys_access access,
               int mode, host_file* file) {
  return io_create_in(place_of(d), name.c_str(), access, mode, file);
}

int dir_rename(directory& from_dir, const std::string& from,
               directory& to_dir, const std::string& to, rename_mode mode) {
  return io_rename_in(place_of(from_dir), from.c_str(), place_of(to_dir),
                      to.c_str(), mode);
}

int dir_remove(directory& d, const std::string& name) {
  return io_remove_in(place_of(d), name.c_str());
}

int dir_sync(directory& d) { return io_sync_dir(place_of(d)); }

void note_made(directory& d, const std::string& name) {
  if (d.strategy == &BY_HOST)
    return;
  d.index.note_created(name);
  if (!d.regular.empty())
    d.regular.erase(name);
}

void note_gone(directory& d, const std::string& name) {
  if (!d.regular.empty())
    d.regular.erase(name);
  if (d.strategy == &BY_HOST)
    return;
  d.index.note_removed(name);
}

// ---- The questions of host.h about a directory's entries ----

static int spelling_in(directory& d, const std::string& name, spelling which,
                       std::string* spelt) {
  int error = 0;
  std::optional<std::string> found =
      d.strategy->find_spelling(d, name, &error, which);
  if (!found)
    return error ? error : ENOENT;
  *spelt = std::move(*found);
  return 0;
}

int name_any_case_in(directory& d, const std::string& name,
                     std::string* spelt) {
  return spelling_in(d, name, ANY_SPELLING, spelt);
}

int other_spelling_in(directory& d, const std::string& name,
                      std::string* spelt) {
  return spelling_in(d, name, OTHER_SPELLING, spelt);
}

int exact_name_in(directory& d, const std::string& name, bool* present) {
  return d.strategy->exact(d, name, present);
}

void hold_names_in(directory& d, const std::string& upper_prefix) {
  d.index.hold(upper_prefix);
}

void release_names_in(directory& d, const std::string& upper_prefix) {
  d.index.release(upper_prefix);
}

bool held_none_begin(directory& d, const std::string& upper_prefix) {
  return d.strategy != &BY_HOST && d.index.held_none_begin(upper_prefix);
}

