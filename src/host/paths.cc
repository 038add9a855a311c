#include "host/paths.h"

#include <algorithm>
#include <map>
#include <set>

#include "host/boundary.h"
#include "host/drives.h"
#include "text/ascii.h"
#include "text/dos_path.h"

// ---- Host paths ----

host_path join(const host_path& dir, std::string_view name) {
  if (dir.empty())
    return host_path(std::string(name));
  std::string text = dir.text;
  if (!sys_is_separator(text.back()))
    text += sys_separator();
  text.append(name.data(), name.size());
  return host_path(std::move(text));
}

host_path host_file_in(const host_path& dir, std::string_view name) {
  return join(dir, name);
}

void split_host(const host_path& path, host_path* dir, std::string* name) {
  size_t cut = path.text.size();
  while (cut > 0 && !sys_is_separator(path.text[cut - 1]))
    --cut;
  *name = path.text.substr(cut);
  if (cut == 0) {
    *dir = host_path(".");
    return;
  }
  // The root keeps its separator; another directory loses it.
  size_t end = cut - 1;
  bool root = end == 0 || (end == 2 && path.text[1] == ':');
  *dir = host_path(path.text.substr(0, root ? cut : end));
}

const std::optional<host_path>& drive_root(char drive) {
  static drive_roots<host_path> roots;
  return roots.of(drive, [](char d) -> std::optional<host_path> {
    std::optional<std::string> setting = drive_setting(d);
    if (!setting)
      return sys_native_drive_root(d);
    return sys_absolute(host_path(*setting));
  });
}

// ---- The index and the lookup of a name ----

// The size of a directory (its entries' bytes, as the host gives them)
// from which names are asked for rather than listed: about 2,000 names on
// ext4, 3,000 on tmpfs (bench/RESULTS.md).
constexpr int64_t ASK_DIRECTORY_SIZE = 64 << 10;
// The same for a search that asks for every case of a node's sixteen
// flavoured names (about 128 questions a node): about 17,000 names on
// ext4; a listing of fewer costs less (bench/RESULTS.md).
constexpr int64_t ASK_MANY_DIRECTORY_SIZE = 512 << 10;

dir_index& directory_index() {
  static dir_index the_index(directory_reader{
      [](const std::string& dir,
         const std::function<bool(std::string_view)>& keep,
         std::vector<std::string>* names) {
        return io_list_names(host_path(dir), keep, names);
      },
      [](const std::string& dir, const std::string& name) {
        file_status status;
        return sys_stat(join(host_path(dir), name), NO_FOLLOW, &status) == 0;
      }});
  return the_index;
}

static std::set<host_path>& regular_files() {
  static std::set<host_path> known;
  return known;
}

void note_regular(const host_path& path) { regular_files().insert(path); }

bool known_regular(const host_path& path) {
  return !regular_files().empty() && regular_files().count(path) != 0;
}

void note_created(const host_path& path) {
  if (sys_names_ignore_case())
    return;
  host_path dir;
  std::string name;
  split_host(path, &dir, &name);
  directory_index().note_created(dir.text, name);
  if (!regular_files().empty())
    regular_files().erase(path);
}

void note_removed(const host_path& path) {
  if (!regular_files().empty())
    regular_files().erase(path);
  if (sys_names_ignore_case())
    return;
  host_path dir;
  std::string name;
  split_host(path, &dir, &name);
  directory_index().note_removed(dir.text, name);
}

// A directory so large that asking for the case variants of a name costs
// less than listing it. KAVRI_FORCE_ASK=1 asks in every directory, so that
// the tests can run every case through this path.
// The size of host directory `dir`, asked once a run; -1 when unknown.
static int64_t directory_size(const host_path& dir) {
  static std::map<host_path, int64_t> known;
  auto found = known.find(dir);
  if (found != known.end())
    return found->second;
  file_status status;
  int64_t size = sys_stat(dir, FOLLOW, &status) == 0 ? status.dir_size : -1;
  known[dir] = size;
  return size;
}

static bool forced_to_ask() {
  static const bool forced = [] {
    std::string value;
    return sys_env("KAVRI_FORCE_ASK", &value) && value == "1";
  }();
  return forced;
}

bool ask_rather_than_list(const host_path& dir) {
  return forced_to_ask() || directory_size(dir) >= ASK_DIRECTORY_SIZE;
}

bool ask_many_rather_than_list(const host_path& dir) {
  return forced_to_ask() || directory_size(dir) >= ASK_MANY_DIRECTORY_SIZE;
}

// Where names ignore case: the host asked for the name alone, or, when
// only a listing can tell, the listing, by the index's own rule of which
// spelling answers.
static std::optional<std::string> ask_case_blind_host(const host_path& dir,
                                                      const std::string& name,
                                                      int* error,
                                                      spelling which) {
  std::string spelt;
  int asked = io_find_name(dir, name, join(dir, name), &spelt);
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
          dir, [&](std::string_view n) { return ascii_iequal(n, name); },
          &names)) {
    *error = e;
    return std::nullopt;
  }
  return best_spelling(names, name, which);
}

std::optional<std::string> spelling_of(const host_path& dir,
                                       const std::string& name, int* error,
                                       spelling which) {
  *error = 0;
  if (sys_names_ignore_case())
    return ask_case_blind_host(dir, name, error, which);
  dir_index& index = directory_index();
  // A listing read already answers at no cost; else a large directory is
  // asked rather than listed.
  if (ask_rather_than_list(dir) && !index.listed_for(dir.text, name)) {
    bool asked = false;
    std::optional<std::string> spelt = index.ask(dir.text, name, &asked, which);
    if (asked)
      return spelt;
  }
  std::optional<std::string> spelt = index.lookup(dir.text, name, which);
  if (!spelt)
    *error = index.listing_error(dir.text);
  return spelt;
}

// ---- Resolving a DOS path ----

// Where a split DOS path starts on the host: its drive's root, the host
// root, or "" for the current directory. False for a drive that does not
// exist.
static bool start_of(const dos_path& parts, host_path* base) {
  *base = host_path();
  if (parts.drive) {
    const std::optional<host_path>& root = drive_root(parts.drive);
    if (!root)
      return false;
    *base = *root;
  } else if (parts.absolute) {
    *base = sys_host_root();
  }
  return true;
}

static host_path as_written(const host_path& base, const dos_path& parts) {
  host_path path = base;
  for (const std::string& c : parts.components)
    path = join(path, c);
  return path.empty() ? host_path(".") : path;
}

// Directories that this run resolved and found to be directories, by the
// DOS path they were asked for.
static std::map<std::string, host_path>& known_directories() {
  static std::map<std::string, host_path> known;
  return known;
}

bool known_directory(const std::string& dos_path) {
  return known_directories().count(dos_path) != 0;
}

static bool is_directory(const host_path& path) {
  file_status status;
  return sys_stat(path, FOLLOW, &status) == 0 &&
         status.kind == ENTRY_DIRECTORY;
}

// A name in a directory that this run resolved already (a node's file in
// its outbound): only the name is looked up. False when the path is not
// one.
static bool resolve_in_known(const std::string& path, resolved_path* out,
                             int* error) {
  size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos || cut == 0 || cut + 1 >= path.size())
    return false;
  auto known = known_directories().find(path.substr(0, cut));
  std::string name = path.substr(cut + 1);
  if (known == known_directories().end() || name == "." || name == "..")
    return false;
  std::optional<std::string> spelt = spelling_of(known->second, name, error);
  out->exists = spelt.has_value();
  out->host = join(known->second, spelt ? *spelt : name);
  return true;
}

// Each component looked up in its directory, from the first whose parent
// is not known to exist as written.
static int walk(const dos_path& parts, host_path base, resolved_path* out) {
  static std::map<std::string, host_path> known_dirs;
  out->exists = true;
  // A parent directory that exists spelt as written is what the walk
  // would find too (it takes exactly spelt components first): it is asked
  // for once a run, and only the last component is looked up in it.
  size_t first = 0;
  if (parts.components.size() > 1) {
    host_path parent = base;
    for (size_t i = 0; i + 1 < parts.components.size(); ++i)
      parent = join(parent, parts.components[i]);
    static std::map<host_path, bool> exact_dirs;
    auto known = exact_dirs.find(parent);
    if (known == exact_dirs.end())
      known = exact_dirs.emplace(parent, is_directory(parent)).first;
    if (known->second) {
      base = parent;
      first = parts.components.size() - 1;
    }
  }
  for (size_t i = first; i < parts.components.size(); ++i) {
    const std::string& component = parts.components[i];
    bool last = i + 1 == parts.components.size();
    std::string key = base.text + '\0' + component;
    auto known = last ? known_dirs.end() : known_dirs.find(key);
    if (known != known_dirs.end()) {
      base = known->second;
      continue;
    }
    host_path candidate = join(base, component);
    if (out->exists) {
      int error = 0;
      std::optional<std::string> spelt = spelling_of(
          base.empty() ? host_path(".") : base, component, &error);
      if (error)
        return error;  // a new name could duplicate one in another case
      if (spelt)
        candidate = join(base, *spelt);
      else
        out->exists = false;
    }
    if (!last && out->exists)
      known_dirs[key] = candidate;
    base = candidate;
  }
  out->host = base.empty() ? host_path(".") : base;
  return 0;
}

int resolve(const std::string& path, resolved_path* out) {
  dos_path parts;
  host_path base;
  if (sys_names_ignore_case()) {
    // The host finds every component in any case itself.
    parts = split_dos_path(path);
    if (!start_of(parts, &base))
      return ENOENT;
    out->host = as_written(base, parts);
    file_status status;
    out->exists = sys_stat(out->host, NO_FOLLOW, &status) == 0;
    return 0;
  }
  int error = 0;
  if (resolve_in_known(path, out, &error))
    return error;
  parts = split_dos_path(path);
  if (!start_of(parts, &base))
    return ENOENT;
  return walk(parts, base, out);
}

int resolve_directory(const std::string& path, resolved_path* out) {
  auto found = known_directories().find(path);
  if (found != known_directories().end()) {
    out->host = found->second;
    out->exists = true;
    return 0;
  }
  // A directory that exists spelt as written is what the walk would find
  // too, since it takes each exactly spelt component first: one question.
  dos_path parts = split_dos_path(path);
  host_path base;
  if (start_of(parts, &base)) {
    host_path written = as_written(base, parts);
    if (is_directory(written)) {
      out->host = written;
      out->exists = true;
      known_directories()[path] = written;
      return 0;
    }
  }
  if (int error = resolve(path, out))
    return error;
  if (out->exists && is_directory(out->host))
    known_directories()[path] = out->host;
  return 0;
}

bool host_path_of(const std::string& dos_path, host_path* host) {
  auto known = known_directories().find(dos_path);
  if (known != known_directories().end()) {
    *host = known->second;
    return true;
  }
  resolved_path where;
  if (resolve(dos_path, &where) != 0)
    return false;
  *host = where.host;
  return true;
}

bool host_path_as_written(const std::string& path, host_path* host) {
  dos_path parts = split_dos_path(path);
  host_path base;
  if (!start_of(parts, &base))
    return false;
  if (base.empty())
    base = sys_start_directory();
  *host = as_written(base, parts);
  return true;
}

// ---- Names in a directory ----

void narrow_directory(const std::string& directory,
                      const std::vector<std::string>& upper_prefixes,
                      bool list_now) {
  resolved_path where;
  if (sys_names_ignore_case() || resolve_directory(directory, &where) != 0 ||
      !where.exists)
    return;
  directory_index().narrow(where.host.text, upper_prefixes);
  // A directory large enough to ask in is never read whole for a search:
  // its searches ask for the names they can be (search_named_files).
  if (list_now && !ask_many_rather_than_list(where.host))
    directory_index().listing_error(where.host.text);
}

static int spelling_in(const std::string& directory, const std::string& name,
                       spelling which, std::string* spelt) {
  resolved_path where;
  if (int error = resolve_directory(directory, &where))
    return error;
  if (!where.exists)
    return ENOENT;
  int error = 0;
  std::optional<std::string> found = spelling_of(where.host, name, &error, which);
  if (!found)
    return error ? error : ENOENT;
  *spelt = *found;
  return 0;
}

int name_any_case(const std::string& directory, const std::string& name,
                  std::string* spelt) {
  return spelling_in(directory, name, ANY_SPELLING, spelt);
}

int other_spelling(const std::string& directory, const std::string& name,
                   std::string* spelt) {
  return spelling_in(directory, name, OTHER_SPELLING, spelt);
}

int exact_name(const std::string& directory, const std::string& name,
               bool* present) {
  *present = false;
  resolved_path where;
  if (int error = resolve_directory(directory, &where))
    return error;
  if (!where.exists)
    return 0;
  if (sys_names_ignore_case()) {
    // The host's answer spells the name as the directory holds it.
    int error = 0;
    std::optional<std::string> found = spelling_of(where.host, name, &error);
    *present = found && *found == name;
    return error;
  }
  // Under the node's flag a listing read since answers; a large directory
  // is not listed for one name.
  dir_index& index = directory_index();
  if (index.held(where.host.text, upper_copy(name)) &&
      (!ask_rather_than_list(where.host) ||
       index.listed_for(where.host.text, name))) {
    int error = 0;
    *present = index.listed_exactly(where.host.text, name, &error);
    return error;
  }
  file_status status;
  int error = io_stat(join(where.host, name), NO_FOLLOW, &status);
  *present = error == 0;
  return error == ENOENT ? 0 : error;
}

void hold_names(const std::string& directory, const std::string& upper_prefix) {
  resolved_path where;
  if (!sys_names_ignore_case() && resolve_directory(directory, &where) == 0 &&
      where.exists)
    directory_index().hold(where.host.text, upper_prefix);
}

void release_names(const std::string& directory,
                   const std::string& upper_prefix) {
  resolved_path where;
  if (!sys_names_ignore_case() && resolve_directory(directory, &where) == 0 &&
      where.exists)
    directory_index().release(where.host.text, upper_prefix);
}

// ---- Paths as a mailer reads them ----

// Whether host path `path` lies in `root`; the rest below it through
// `below` ("" for the root itself).
static bool lies_in(const std::string& path, const std::string& root,
                    std::string* below) {
  if (path.size() < root.size())
    return false;
  std::string_view head(path.data(), root.size());
  if (sys_names_ignore_case() ? !ascii_iequal(head, root) : head != root)
    return false;
  if (sys_is_separator(root.back())) {
    *below = path.substr(root.size());
    return true;
  }
  if (path.size() == root.size()) {
    below->clear();
    return true;
  }
  if (!sys_is_separator(path[root.size()]))
    return false;
  *below = path.substr(root.size() + 1);
  return true;
}

// The drive whose root holds the host path, the longest root winning, and
// the rest of the path below that root.
static bool drive_of_host_path(const host_path& host, char* drive,
                               std::string* rest) {
  size_t best_length = 0;
  *drive = 0;
  for (char d = 'A'; d <= 'Z'; ++d) {
    const std::optional<host_path>& root = drive_root(d);
    if (!root)
      continue;
    std::string r = root->text, below;
    host_path real;
    if (!lies_in(host.text, r, &below) && sys_real_path(*root, &real) &&
        lies_in(host.text, real.text, &below))
      r = real.text;
    else if (!lies_in(host.text, r, &below))
      continue;
    if (!*drive || r.size() > best_length) {
      *drive = d;
      best_length = r.size();
      *rest = below;
    }
  }
  return *drive != 0;
}

// "X:\rest", with backslashes and no separator at the end.
static std::string dos_form(char drive, std::string rest) {
  std::replace(rest.begin(), rest.end(), '/', '\\');
  while (!rest.empty() && rest.back() == '\\')
    rest.pop_back();
  return std::string(1, drive) + ":\\" + rest;
}

bool current_directory(std::string* dos, std::string* why_not) {
  const host_path& cwd = sys_start_directory();
  if (cwd.empty()) {
    *why_not = "the current directory cannot be read";
    return false;
  }
  char drive;
  std::string rest;
  if (!drive_of_host_path(cwd, &drive, &rest)) {
    *why_not = no_drive_text("the current directory " + cwd.text);
    return false;
  }
  *dos = dos_form(drive, rest);
  return true;
}

// The components below `base` as the directories hold them, as far as
// they exist, the rest as written; joined with "\".
static std::string spelt_components(host_path base,
                                    const std::vector<std::string>& parts) {
  std::string rest;
  bool exists = !sys_names_ignore_case();
  for (const std::string& component : parts) {
    std::string name = component;
    if (exists) {
      int error = 0;
      std::optional<std::string> spelt = spelling_of(base, component, &error);
      if (spelt)
        name = *spelt;
      else
        exists = false;
    }
    base = join(base, name);
    rest += (rest.empty() ? "" : "\\") + name;
  }
  return rest;
}

// The absolute host path of a directory without a drive, ".." and "."
// worked out, spelt as the directories hold it as far as they exist.
static bool full_host_directory(const dos_path& parts, host_path* host,
                                std::string* why_not) {
  if (!parts.absolute && sys_start_directory().empty()) {
    *why_not = "the current directory cannot be read";
    return false;
  }
  host_path base;
  start_of(parts, &base);
  std::string full = sys_absolute(as_written(base, parts)).text;
  // The root: up to the first separator, with a drive letter if any.
  size_t first = 0;
  while (first < full.size() && !sys_is_separator(full[first]))
    ++first;
  std::string root = full.substr(0, std::min(first + 1, full.size()));
  std::vector<std::string> stack;
  std::string component;
  for (size_t i = first + 1; i <= full.size(); ++i) {
    if (i < full.size() && !sys_is_separator(full[i])) {
      component += full[i];
      continue;
    }
    if (component == "..") {
      if (!stack.empty())
        stack.pop_back();
    } else if (!component.empty() && component != ".") {
      stack.push_back(component);
    }
    component.clear();
  }
  std::string rest = spelt_components(host_path(root), stack);
  std::replace(rest.begin(), rest.end(), '\\', sys_separator());
  *host = host_path(root + rest);
  return true;
}

bool qualified_directory(const std::string& directory, std::string* dos,
                         std::string* why_not) {
  dos_path parts = split_dos_path(directory);
  if (parts.drive) {
    const std::optional<host_path>& root = drive_root(parts.drive);
    std::string rest;
    if (root) {
      rest = spelt_components(*root, parts.components);
    } else {
      // A drive that does not exist has no directories to spell from.
      for (const std::string& c : parts.components)
        rest += (rest.empty() ? "" : "\\") + c;
    }
    *dos = dos_form(parts.drive, rest);
  } else {
    host_path host;
    if (!full_host_directory(parts, &host, why_not))
      return false;
    char drive;
    std::string below;
    if (!drive_of_host_path(host, &drive, &below)) {
      *why_not = no_drive_text(parts.absolute
                                   ? "the directory " + host.text
                                   : "the current directory " +
                                         sys_start_directory().text);
      return false;
    }
    *dos = dos_form(drive, below);
  }
  // Where names ignore case, the directory is written as given, upper-cased.
  if (sys_names_ignore_case())
    *dos = upper_copy(*dos);
  if (dos->back() != '\\')
    *dos += '\\';
  return true;
}
