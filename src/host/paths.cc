#include "host/paths.h"

#include <algorithm>
#include <map>
#include <set>

#include "host/boundary.h"
#include "host/directory.h"
#include "host/drives.h"
#include "text/ascii.h"
#include "text/dos_path.h"

const std::optional<host_path>& drive_root(char drive) {
  static drive_roots<host_path> roots;
  return roots.of(drive, [](char d) -> std::optional<host_path> {
    std::optional<std::string> setting = drive_setting(d);
    if (!setting)
      return sys_native_drive_root(d);
    return sys_absolute(host_path(*setting));
  });
}

// ---- What the run knows of each directory ----

bool known_regular(const host_path& path) {
  std::string name;
  directory* d = known_directory_holding(path, &name);
  return d && !d->regular.empty() && d->regular.count(name) != 0;
}

void note_created(const host_path& path) {
  std::string name;
  if (directory* d = known_directory_holding(path, &name))
    note_made(*d, name);
}

void note_removed(const host_path& path) {
  std::string name;
  if (directory* d = known_directory_holding(path, &name))
    note_gone(*d, name);
}

std::optional<std::string> spelling_of(const host_path& dir,
                                       const std::string& name, int* error,
                                       spelling which) {
  directory& d = directory_of_host(dir);
  return d.strategy->find_spelling(d, name, error, which);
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

bool known_directory(const std::string& dos_path) {
  return known_directory_at(dos_path) != nullptr;
}

static bool is_directory(const host_path& path) {
  file_status status;
  return sys_stat(path, FOLLOW, &status) == 0 &&
         status.kind == ENTRY_DIRECTORY;
}

// A name in a directory that this run resolved already (a node's file in
// its outbound): only the name is looked up, by the directory's own
// strategy. False when the path is not one.
static bool resolve_in_known(const std::string& path, resolved_path* out,
                             int* error) {
  size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos || cut == 0 || cut + 1 >= path.size())
    return false;
  directory* d = known_directory_at(path.substr(0, cut));
  if (!d)
    return false;
  std::string name = path.substr(cut + 1);
  if (name == "." || name == "..")
    return false;
  *error = resolve_entry(*d, std::move(name), out);
  return true;
}

int resolve_entry(directory& d, std::string name, resolved_path* out) {
  if (sys_names_ignore_case()) {
    // The host finds the name in any case itself, by the whole path, as
    // for a path resolved afresh: what a search noted of the file is
    // known by that path.
    out->in = nullptr;
    out->host = entry_path(d, name);
    out->name = std::move(name);
    file_status status;
    out->exists = sys_stat(out->host, NO_FOLLOW, &status) == 0;
    return 0;
  }
  out->in = &d;
  int error = 0;
  std::optional<std::string> spelt =
      d.strategy->find_spelling(d, name, &error, ANY_SPELLING);
  out->exists = spelt.has_value();
  out->name = spelt ? std::move(*spelt) : std::move(name);
  out->host = entry_path(d, out->name);
  return error;
}

// Each component looked up in its directory, from the first whose parent
// is not known to exist as written.
static int walk(const dos_path& parts, host_path base, resolved_path* out) {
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
    directory* parent =
        out->exists ? &directory_of_host(base.empty() ? host_path(".") : base)
                    : nullptr;
    if (!last && parent) {
      auto known = parent->subdirectories.find(component);
      if (known != parent->subdirectories.end()) {
        base = join(base, known->second);
        continue;
      }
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
      parent->subdirectories[component] = candidate.text.substr(
          candidate.text.size() - component.size());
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
  if (directory* known = known_directory_at(path)) {
    out->host = known->place.path;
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
      remember_directory_at(path, directory_of_host(written));
      return 0;
    }
  }
  if (int error = resolve(path, out))
    return error;
  if (out->exists && is_directory(out->host))
    remember_directory_at(path, directory_of_host(out->host));
  return 0;
}

directory* directory_named(const std::string& dos_path, int* error) {
  *error = 0;
  if (directory* known = known_directory_at(dos_path))
    return known;
  resolved_path where;
  if ((*error = resolve_directory(dos_path, &where)) != 0)
    return nullptr;
  directory* d = known_directory_at(dos_path);
  if (!d)
    *error = where.exists ? ENOTDIR : ENOENT;
  return d;
}

bool host_path_of(const std::string& dos_path, host_path* host) {
  if (directory* known = known_directory_at(dos_path)) {
    *host = known->place.path;
    return true;
  }
  resolved_path where;
  if (resolve(dos_path, &where) != 0)
    return false;
  *host = where.host;
  return true;
}

bool directory_host_path(const std::string& dos_dir, host_path* host) {
  int error = 0;
  directory* d = directory_named(dos_dir, &error);
  if (!d)
    return false;
  *host = d->place.path;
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

void narrow_directory(const std::string& dos_dir,
                      const std::vector<std::string>& upper_prefixes,
                      bool list_now) {
  int error = 0;
  directory* d = directory_named(dos_dir, &error);
  if (!d || sys_names_ignore_case())
    return;
  d->index.narrow(upper_prefixes);
  // A directory large enough to ask in is never read whole for a search:
  // its searches ask for the names they can be (search_named_files).
  if (list_now && !ask_rather_than_list(*d))
    d->index.listing_error();
}

int name_any_case(const std::string& dos_dir, const std::string& name,
                  std::string* spelt) {
  int error = 0;
  directory* d = directory_named(dos_dir, &error);
  return d ? name_any_case_in(*d, name, spelt) : error;
}

int exact_name(const std::string& dos_dir, const std::string& name,
               bool* present) {
  *present = false;
  int error = 0;
  directory* d = directory_named(dos_dir, &error);
  if (!d)
    return error == ENOENT || error == ENOTDIR ? 0 : error;
  return exact_name_in(*d, name, present);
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

// The components below `base` as the directories hold them, as far as
// they exist, the rest as written; joined with "\".
static std::string spelt_components(host_path base,
                                    const std::vector<std::string>& parts) {
  std::string rest;
  bool exists = !sys_names_ignore_case();
  for (const std::string& component : parts) {
    std::string name = component;
    if (exists) {
      directory& d = directory_of_host(base);
      auto known = d.subdirectories.find(component);
      if (known != d.subdirectories.end()) {
        name = known->second;
      } else {
        int error = 0;
        std::optional<std::string> spelt =
            d.strategy->find_spelling(d, component, &error, ANY_SPELLING);
        if (spelt)
          d.subdirectories[component] = name = *spelt;
        else
          exists = false;
      }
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

static bool qualify(const std::string& directory, std::string* dos,
                    std::string* why_not);

bool qualified_directory(const std::string& directory, std::string* dos,
                         std::string* why_not) {
  // An existing directory is qualified once a run: its record keeps the
  // form (a directory is never renamed or removed by Kavri).
  int error = 0;
  struct directory* known = directory_named(directory, &error);
  if (known && !known->qualified.empty()) {
    *dos = known->qualified;
    return true;
  }
  if (!qualify(directory, dos, why_not))
    return false;
  if (known)
    known->qualified = *dos;
  return true;
}

static bool qualify(const std::string& directory, std::string* dos,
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
