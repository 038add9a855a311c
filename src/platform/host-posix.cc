// The host layer on POSIX systems: the system calls, and the mapping of
// DOS paths onto a case-sensitive file system.
#include "host/host.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "host/cleanup.h"
#include "host/dir_index.h"
#include "host/drives.h"
#include "host/fault.h"
#include "host/system.h"
#include "text/ascii.h"
#include "text/dos_path.h"
#include "text/format.h"
#include "text/wildcard.h"

// ---- Streams and arguments ----

static int write_all_fd(int fd, const char* data, size_t count) {
  while (count > 0) {
    ssize_t n = ::write(fd, data, count);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    if (n == 0)
      return EIO;
    data += n;
    count -= static_cast<size_t>(n);
  }
  return 0;
}

int write_stream(host_stream stream, const char* data, size_t count) {
  return write_all_fd(stream == STREAM_OUT ? STDOUT_FILENO : STDERR_FILENO,
                      data, count);
}

bool slash_starts_switch() { return false; }

std::vector<std::string> program_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

// ---- Drives ----

static std::string join(const std::string& base, const std::string& name) {
  if (base.empty())
    return name;
  if (base.back() == '/')
    return base + name;
  return base + "/" + name;
}

static const std::string& start_directory() {
  static const std::string cwd = [] {
    char* p = getcwd(nullptr, 0);
    std::string s = p ? p : "";
    free(p);
    return s;
  }();
  return cwd;
}

// The host directory of each drive: its setting made absolute, and the
// host root for an unmapped drive C.
static const std::optional<std::string>& drive_root(char drive) {
  static drive_roots<std::string> roots;
  return roots.of(drive, [](char d) -> std::optional<std::string> {
    std::optional<std::string> setting = drive_setting(d);
    if (!setting)
      return d == 'C' ? std::optional<std::string>("/") : std::nullopt;
    std::string root = *setting;
    if (root[0] != '/')
      root = join(start_directory(), root);
    while (root.size() > 1 && root.back() == '/')
      root.pop_back();
    return root;
  });
}

// ---- Directory listings ----

// The size of a directory (st_size) from which names are asked for rather
// than listed: about 2,000 names on ext4, 3,000 on tmpfs (bench/RESULTS.md).
constexpr off_t ASK_DIRECTORY_SIZE = 64 << 10;

static int list_host_directory(
    const std::string& host_dir,
    const std::function<bool(std::string_view)>& keep,
    std::vector<std::string>* names) {
  if (int injected = fault_at("list", host_dir))
    return injected;
  DIR* dir = opendir(host_dir.c_str());
  if (!dir)
    return errno;
  int error = 0;
  for (;;) {
    errno = 0;
    struct dirent* entry = readdir(dir);
    if (!entry) {
      error = errno;
      break;
    }
    const char* name = entry->d_name;
    if (name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2])))
      continue;
    if (keep(name))
      names->emplace_back(name);
  }
  closedir(dir);
  return error;
}

static dir_index& index() {
  static dir_index the_index(directory_reader{
      list_host_directory,
      [](const std::string& dir, const std::string& name) {
        struct stat st;
        return lstat(join(dir, name).c_str(), &st) == 0;
      }});
  return the_index;
}

static void split_host(const std::string& host, std::string* dir,
                       std::string* name) {
  size_t slash = host.rfind('/');
  if (slash == std::string::npos) {
    *dir = ".";
    *name = host;
  } else {
    *dir = slash == 0 ? "/" : host.substr(0, slash);
    *name = host.substr(slash + 1);
  }
}

// The host paths of files of held nodes that a search of this run found
// to be regular files: under the node's flag they stay so until Kavri
// itself renames or removes them, so the kind is not asked again.
static std::set<std::string>& known_regular() {
  static std::set<std::string> known;
  return known;
}

// Keeps the index in step with a change Kavri made.
static void note_created(const std::string& host) {
  std::string dir, name;
  split_host(host, &dir, &name);
  index().note_created(dir, name);
  if (!known_regular().empty())
    known_regular().erase(host);
}

static void note_removed(const std::string& host) {
  std::string dir, name;
  split_host(host, &dir, &name);
  index().note_removed(dir, name);
  if (!known_regular().empty())
    known_regular().erase(host);
}

// A directory so large that asking for the case variants of a name costs
// less than listing it: its size as the file system gives it (bytes of
// entries: a few thousand names and more). KAVRI_FORCE_ASK=1 asks in every
// directory, so that the tests can run every case through this path.
static bool ask_rather_than_list(const std::string& host_dir) {
  static const bool forced = [] {
    const char* v = getenv("KAVRI_FORCE_ASK");
    return v && std::string(v) == "1";
  }();
  if (forced)
    return true;
  static std::map<std::string, bool> known;
  auto found = known.find(host_dir);
  if (found != known.end())
    return found->second;
  struct stat st;
  bool large = stat(host_dir.c_str(), &st) == 0 && st.st_size >= ASK_DIRECTORY_SIZE;
  known[host_dir] = large;
  return large;
}

// The name that a directory holds for `name`, whatever its case. When the
// directory had to be listed and could not be, *error says why: whether
// the name is there in another case is then not known.
static std::optional<std::string> lookup(const std::string& host_dir,
                                         const std::string& name,
                                         int* error = nullptr,
                                         spelling which = ANY_SPELLING) {
  if (error)
    *error = 0;
  // A listing read already answers at no cost; else a large directory is
  // asked rather than listed.
  if (ask_rather_than_list(host_dir) && !index().listed_for(host_dir, name)) {
    bool asked = false;
    std::optional<std::string> spelt =
        index().ask(host_dir, name, &asked, which);
    if (asked)
      return spelt;
  }
  std::optional<std::string> spelt = index().lookup(host_dir, name, which);
  if (!spelt && error)
    *error = index().listing_error(host_dir);
  return spelt;
}

// ---- Path resolution ----

struct resolved_path {
  std::string host;     // the host path to use
  bool exists = false;  // it names an existing entry
};

// Maps a DOS path onto the host, matching each component against the
// directory exactly first, then whatever the case of its letters. A
// component that matches nothing, and all after it, stay as written, so a
// new file gets its name exactly as Kavri formed it. Directories resolved
// once are remembered for the run.
// Where a split DOS path starts on the host: its drive's root, the host
// root, or "" for the current directory. False for an unmapped drive.
static bool start_of(const dos_path& parts, std::string* base) {
  base->clear();
  if (parts.drive) {
    const std::optional<std::string>& root = drive_root(parts.drive);
    if (!root)
      return false;
    *base = *root;
  } else if (parts.absolute) {
    *base = "/";
  }
  return true;
}

static std::map<std::string, std::string>& known_directories();

static int resolve(const std::string& path, resolved_path* out) {
  // A name in a directory that this run resolved already (a node's file
  // in its outbound): only the name is looked up.
  size_t cut = path.find_last_of("\\/");
  if (cut != std::string::npos && cut > 0 && cut + 1 < path.size()) {
    auto known = known_directories().find(path.substr(0, cut));
    std::string name = path.substr(cut + 1);
    if (known != known_directories().end() && name != "." && name != "..") {
      int error = 0;
      std::optional<std::string> spelt = lookup(known->second, name, &error);
      if (error)
        return error;  // a new name could duplicate one in another case
      out->exists = spelt.has_value();
      out->host = join(known->second, spelt ? *spelt : name);
      return 0;
    }
  }
  dos_path parts = split_dos_path(path);
  std::string base;
  if (!start_of(parts, &base))
    return ENOENT;
  static std::map<std::string, std::string> known_dirs;
  out->exists = true;
  // A parent directory that exists spelt as written is what the walk
  // would find too (it takes exactly spelt components first): it is asked
  // for once a run, and only the last component is looked up in it.
  size_t first = 0;
  if (parts.components.size() > 1) {
    std::string parent = base;
    for (size_t i = 0; i + 1 < parts.components.size(); ++i)
      parent = join(parent, parts.components[i]);
    // Whether each such parent is a directory as written: a parent that is
    // not is walked every time, as it would be without this.
    static std::map<std::string, bool> exact_dirs;
    auto known = exact_dirs.find(parent);
    if (known == exact_dirs.end()) {
      struct stat st;
      bool is_dir = stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
      known = exact_dirs.emplace(parent, is_dir).first;
    }
    if (known->second) {
      base = parent;
      first = parts.components.size() - 1;
    }
  }
  for (size_t i = first; i < parts.components.size(); ++i) {
    const std::string& component = parts.components[i];
    bool last = i + 1 == parts.components.size();
    std::string key = base + '\0' + component;
    auto known = last ? known_dirs.end() : known_dirs.find(key);
    if (known != known_dirs.end()) {
      base = known->second;
      continue;
    }
    std::string candidate = join(base, component);
    if (out->exists) {
      int error = 0;
      std::optional<std::string> spelt =
          lookup(base.empty() ? "." : base, component, &error);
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
  out->host = base.empty() ? "." : base;
  return 0;
}

// Directories that this run resolved and found to be directories, by the
// DOS path they were asked for: Kavri never removes or renames one, so
// they are asked of the host once.
static std::map<std::string, std::string>& known_directories() {
  static std::map<std::string, std::string> known;
  return known;
}

static int resolve_directory(const std::string& path, resolved_path* out) {
  auto found = known_directories().find(path);
  if (found != known_directories().end()) {
    out->host = found->second;
    out->exists = true;
    return 0;
  }
  // A directory that exists spelt as written is what the walk would find
  // too, since it takes each exactly spelt component first: one question.
  dos_path parts = split_dos_path(path);
  std::string as_written;
  struct stat st;
  if (start_of(parts, &as_written)) {
    for (const std::string& c : parts.components)
      as_written = join(as_written, c);
    if (as_written.empty())
      as_written = ".";
  }
  if (!as_written.empty() && stat(as_written.c_str(), &st) == 0 &&
      S_ISDIR(st.st_mode)) {
    out->host = as_written;
    out->exists = true;
    known_directories()[path] = as_written;
    return 0;
  }
  if (int error = resolve(path, out))
    return error;
  if (out->exists && stat(out->host.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    known_directories()[path] = out->host;
  return 0;
}

// ---- Files ----

host_file::~host_file() {
  if (handle >= 0)
    ::close(static_cast<int>(handle));
}

static int fd_of(host_file* file) { return static_cast<int>(file->handle); }

int close_file(host_file* file) {
  if (file->handle < 0)
    return 0;
  int injected = fault_at("close", file->path);
  int result = ::close(fd_of(file)) == 0 ? 0 : errno;
  file->handle = -1;
  return injected ? injected : result;
}

// The error for an entry that is there but is not a regular file.
static int kind_error(mode_t mode) {
  return S_ISDIR(mode) ? EISDIR : ENOTREG;
}

// Opens without following a final symbolic link and without waiting on a
// FIFO or device, then makes sure that what was opened is a regular file
// (on which O_NONBLOCK has no effect, so it stays set). *length_out is its
// length at the open.
static int open_regular(const std::string& host, int flags, int* fd_out,
                        int64_t* length_out) {
  if (int injected = fault_at("open", host))
    return injected;
  int fd = ::open(host.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    struct stat st;
    if (lstat(host.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      return kind_error(st.st_mode);
    return error;
  }
  struct stat st;
  int error = 0;
  if (fstat(fd, &st) != 0)
    error = errno;
  else if (!S_ISREG(st.st_mode))
    error = kind_error(st.st_mode);
  if (error) {
    ::close(fd);
    return error;
  }
  *fd_out = fd;
  *length_out = st.st_size;
  return 0;
}

static int create_new(const std::string& host, int flags, mode_t mode,
                      int* fd_out) {
  if (int injected = fault_at("create", host))
    return injected;
  int fd = ::open(host.c_str(), flags | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0)
    return errno;
  note_created(host);
  *fd_out = fd;
  return 0;
}

int open_text_append(const std::string& path, host_file* file) {
  resolved_path where;
  if (int error = resolve(path, &where))
    return error;
  close_file(file);
  file->created = false;
  int fd = -1;
  if (!where.exists) {
    int error = create_new(where.host, O_RDWR | O_APPEND, 0666, &fd);
    if (!error)
      file->created = true;
    else if (error != EEXIST)
      return error;
  }
  int64_t length = 0;
  if (fd < 0) {
    if (int error = open_regular(where.host, O_RDWR | O_APPEND, &fd, &length))
      return error;
  }
  file->handle = fd;
  file->path = where.host;
  file->length = length;
  return 0;
}

int write_text(host_file* file, std::string_view text, int* undo_error) {
  *undo_error = 0;
  std::string crlf;
  append_crlf(&crlf, text);
  off_t before = file->length;
  if (before < 0)
    before = lseek(fd_of(file), 0, SEEK_END);
  if (before < 0)
    return errno;
  int error = fault_at("write", file->path);
  if (!error)
    error = write_all_fd(fd_of(file), crlf.data(), crlf.size());
  file->length = error ? -1 : before + static_cast<off_t>(crlf.size());
  if (error) {
    *undo_error = fault_at("truncate", file->path);
    if (!*undo_error && ftruncate(fd_of(file), before) != 0)
      *undo_error = errno;
    if (!*undo_error)
      file->length = before;
  }
  return error;
}

int last_byte(host_file* file, int* last) {
  *last = -1;
  if (int injected = fault_at("read", file->path))
    return injected == FAULT_EOF ? 0 : injected;
  if (file->length == 0)
    return 0;
  struct stat st;
  if (fstat(fd_of(file), &st) != 0)
    return errno;
  file->length = st.st_size;
  if (st.st_size == 0)
    return 0;
  for (;;) {
    unsigned char byte;
    ssize_t n = pread(fd_of(file), &byte, 1, st.st_size - 1);
    if (n == 1) {
      *last = byte;
      return 0;
    }
    if (n == 0)
      return EIO;  // cut short since the fstat: nothing to read there
    if (errno != EINTR)
      return errno;
  }
}

int open_existing(const std::string& path, open_mode mode, host_file* file) {
  resolved_path where;
  if (int error = resolve(path, &where))
    return error;
  if (!where.exists)
    return ENOENT;
  int fd = -1;
  int flags = mode == OPEN_READ ? O_RDONLY : O_RDWR;
  int64_t length = 0;
  if (int error = open_regular(where.host, flags, &fd, &length))
    return error;
  close_file(file);
  file->handle = fd;
  file->created = false;
  file->path = where.host;
  file->length = length;
  return 0;
}

int open_host_file(const std::string& host_path, host_file* file) {
  int fd = -1;
  int64_t length = 0;
  if (int error = open_regular(host_path, O_RDONLY, &fd, &length))
    return error;
  close_file(file);
  file->handle = fd;
  file->created = false;
  file->path = host_path;
  file->length = length;
  return 0;
}

int system_read(host_file* file, void* buffer, size_t count, int64_t* got) {
  for (;;) {
    ssize_t n = ::read(fd_of(file), buffer, count);
    if (n >= 0) {
      *got = n;
      return 0;
    }
    if (errno != EINTR)
      return errno;
  }
}

int system_write(host_file* file, const char* data, size_t count) {
  file->length = -1;  // written where the offset was: asked again
  return write_all_fd(fd_of(file), data, count);
}

int system_seek(host_file* file, int64_t offset) {
  return lseek(fd_of(file), offset, SEEK_SET) < 0 ? errno : 0;
}

int system_length(host_file* file, int64_t* length) {
  if (file->length >= 0) {
    *length = file->length;
    return 0;
  }
  struct stat st;
  if (fstat(fd_of(file), &st) != 0)
    return errno;
  *length = file->length = st.st_size;
  return 0;
}

int system_truncate(host_file* file, int64_t length) {
  int error =
      ftruncate(fd_of(file), static_cast<off_t>(length)) == 0 ? 0 : errno;
  file->length = error ? -1 : length;
  return error;
}

int system_sync(host_file* file) {
  return fsync(fd_of(file)) == 0 ? 0 : errno;
}

int sync_directory(const std::string& directory) {
  resolved_path where;
  if (int error = resolve(directory, &where))
    return error;
  if (int injected = fault_at("sync", where.host))
    return injected;
  int fd = ::open(where.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  int error = fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  // Some file systems cannot sync a directory; their renames are then as
  // durable as they can be made.
  return error == EINVAL ? 0 : error;
}

int create_exclusive(const std::string& path, host_file* file,
                     case_check check) {
  resolved_path where;
  if (check == CHECKED_BY_CALLER) {
    search_split split = split_search_pattern(path);
    if (int error = resolve_directory(split.directory, &where))
      return error;
    if (!where.exists)
      return ENOENT;
    where.host = join(where.host, split.name);
  } else {
    if (int error = resolve(path, &where))
      return error;
    if (where.exists)
      return EEXIST;
  }
  int fd = -1;
  if (int error = create_new(where.host, O_WRONLY, 0666, &fd))
    return error;
  close_file(file);
  file->handle = fd;
  file->created = true;
  file->path = where.host;
  file->length = 0;
  return 0;
}

int create_temp(const std::string& temp_path, const std::string& like,
                host_file* file) {
  resolved_path where, old;
  if (int error = resolve(temp_path, &where))
    return error;
  mode_t mode = 0666;
  struct stat st;
  if (resolve(like, &old) == 0 && old.exists &&
      stat(old.host.c_str(), &st) == 0)
    mode = st.st_mode & 07777;
  int fd = -1;
  if (int error = create_new(where.host, O_RDWR, mode, &fd))
    return error;
  // The mode is set again past the umask, so that the new target keeps
  // the permissions of the old one.
  fchmod(fd, mode);
  close_file(file);
  file->handle = fd;
  file->created = true;
  file->path = where.host;
  file->length = 0;
  return 0;
}

int make_directory(const std::string& path) {
  resolved_path where;
  if (int error = resolve(path, &where))
    return error;
  if (where.exists)
    return EEXIST;
  if (int injected = fault_at("create", where.host))
    return injected;
  if (mkdir(where.host.c_str(), 0777) != 0)
    return errno;
  note_created(where.host);
  return 0;
}

int directory_error(const std::string& path) {
  if (known_directories().count(path))
    return 0;
  resolved_path where;
  if (int error = resolve_directory(path, &where))
    return error;
  if (!where.exists)
    return ENOENT;
  if (known_directories().count(path))
    return 0;
  struct stat st;
  if (stat(where.host.c_str(), &st) != 0)
    return errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

// The host path of an existing regular file, or the error to report.
static int existing_regular(const std::string& path, std::string* host) {
  resolved_path where;
  if (int error = resolve(path, &where))
    return error;
  if (!where.exists)
    return ENOENT;
  if (!known_regular().count(where.host)) {
    struct stat st;
    if (lstat(where.host.c_str(), &st) != 0)
      return errno;
    if (!S_ISREG(st.st_mode))
      return kind_error(st.st_mode);
  }
  *host = where.host;
  return 0;
}

int remove_host_file(const std::string& host) {
  struct stat st;
  if (lstat(host.c_str(), &st) != 0)
    return errno;
  if (!S_ISREG(st.st_mode))
    return kind_error(st.st_mode);
  if (int injected = fault_at("remove", host))
    return injected;
  if (unlink(host.c_str()) != 0)
    return errno;
  note_removed(host);
  return 0;
}

int remove_own_file(const std::string& host) {
  if (int injected = fault_at("remove", host))
    return injected;
  if (unlink(host.c_str()) != 0)
    return errno;
  note_removed(host);
  return 0;
}

int remove_file(const std::string& path) {
  resolved_path where;
  if (int error = resolve(path, &where))
    return error;
  if (!where.exists)
    return ENOENT;
  return remove_host_file(where.host);
}

// A rename that fails when the target exists. Linux has it in one call;
// elsewhere a new hard link cannot replace anything either.
static int rename_noreplace(const std::string& from, const std::string& to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(),
                RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS)
    return errno;
#endif
  if (link(from.c_str(), to.c_str()) != 0)
    return errno;
  if (unlink(from.c_str()) != 0) {
    int error = errno;
    // Both names would now stand for one file: take the new one back.
    if (unlink(to.c_str()) != 0)
      return errno;
    return error;
  }
  return 0;
}

int rename_file(const std::string& from, const std::string& to) {
  std::string source;
  if (int error = existing_regular(from, &source))
    return error;
  resolved_path target;
  if (int error = resolve(to, &target))
    return error;
  if (target.exists)
    return EEXIST;
  if (int injected = fault_at("rename", source))
    return injected;
  if (int error = rename_noreplace(source, target.host))
    return error;
  note_removed(source);
  note_created(target.host);
  return 0;
}

int replace_file(const std::string& from, const std::string& to) {
  std::string source, target;
  if (int error = existing_regular(from, &source))
    return error;
  if (int error = existing_regular(to, &target))
    return error;
  if (int injected = fault_at("rename", source))
    return injected;
  if (rename(source.c_str(), target.c_str()) != 0)
    return errno;
  note_removed(source);
  return 0;
}

int same_file(const std::string& a, const std::string& b, bool* same) {
  *same = false;
  resolved_path x, y;
  if (int error = resolve(a, &x))
    return error;
  if (int error = resolve(b, &y))
    return error;
  if (!x.exists || !y.exists)
    return 0;
  if (int injected = fault_at("stat", x.host))
    return injected;
  struct stat sx, sy;
  if (stat(x.host.c_str(), &sx) != 0 || stat(y.host.c_str(), &sy) != 0)
    return errno == ENOENT ? 0 : errno;
  *same = sx.st_dev == sy.st_dev && sx.st_ino == sy.st_ino;
  return 0;
}

int file_times(const std::string& path, int64_t* accessed, int64_t* written) {
  resolved_path where;
  if (int error = resolve(path, &where))
    return error;
  if (int injected = fault_at("stat", where.host))
    return injected;
  struct stat st;
  if (stat(where.host.c_str(), &st) != 0)
    return errno;
  *accessed = st.st_atim.tv_sec;
  *written = st.st_mtim.tv_sec;
  return 0;
}

void narrow_directory(const std::string& directory,
                      const std::vector<std::string>& upper_prefixes,
                      bool list_now) {
  resolved_path where;
  if (resolve_directory(directory, &where) != 0 || !where.exists)
    return;
  index().narrow(where.host, upper_prefixes);
  if (list_now)
    index().listing_error(where.host);
}

static int spelling_in(const std::string& directory, const std::string& name,
                       spelling which, std::string* spelt) {
  resolved_path where;
  if (int error = resolve_directory(directory, &where))
    return error;
  if (!where.exists)
    return ENOENT;
  int error = 0;
  std::optional<std::string> found = lookup(where.host, name, &error, which);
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
  // Under the node's flag a listing read since answers; a large directory
  // is not listed for one name.
  if (index().held(where.host, upper_copy(name)) &&
      (!ask_rather_than_list(where.host) ||
       index().listed_for(where.host, name))) {
    int error = 0;
    *present = index().listed_exactly(where.host, name, &error);
    return error;
  }
  std::string host = join(where.host, name);
  if (int injected = fault_at("stat", host))
    return injected;
  struct stat st;
  if (lstat(host.c_str(), &st) == 0) {
    *present = true;
    return 0;
  }
  return errno == ENOENT ? 0 : errno;
}

void hold_names(const std::string& directory, const std::string& upper_prefix) {
  resolved_path where;
  if (resolve_directory(directory, &where) == 0 && where.exists)
    index().hold(where.host, upper_prefix);
}

void release_names(const std::string& directory,
                   const std::string& upper_prefix) {
  resolved_path where;
  if (resolve_directory(directory, &where) == 0 && where.exists)
    index().release(where.host, upper_prefix);
}

// ---- Directory search ----

// The pattern's characters before its first wildcard, upper-cased: every
// match's upper-cased name begins with them.
static std::string literal_prefix(const std::string& pattern) {
  size_t wild = pattern.find_first_of("*?");
  return upper_copy(pattern.substr(0, wild));
}

int search_files(const std::string& pattern, search_kind kind,
                 std::vector<found_file>* found) {
  found->clear();
  search_split split = split_search_pattern(pattern);
  resolved_path where;
  if (int error = resolve_directory(split.directory, &where))
    return error;
  if (!where.exists)
    return ENOENT;
  if (int error = index().listing_error(where.host))
    return error;
  if (split.name.empty())
    return 0;
  for (const std::string& name :
       index().names_with_prefix(where.host, literal_prefix(split.name))) {
    if (!listable_name(name) || !wildcard_match(split.name, name))
      continue;
    std::string host = join(where.host, name);
    struct stat st;
    found_file f;
    f.name = name;
    bool ok = (kind == SEARCH_FILES ? stat(host.c_str(), &st)
                                    : lstat(host.c_str(), &st)) == 0;
    if (!ok) {
      if (errno == ENOENT && kind == SEARCH_FILES)
        continue;  // a link to nothing: no file to attach
      f.status_error = errno;
    } else if (S_ISDIR(st.st_mode)) {
      continue;
    } else {
      f.regular = S_ISREG(st.st_mode);
      if (kind == SEARCH_FILES && !f.regular)
        continue;
      f.size = st.st_size;
      if (f.regular && kind == SEARCH_OUTBOUND &&
          index().held(where.host, upper_copy(name)))
        known_regular().insert(host);
    }
    found->push_back(f);
  }
  return 0;
}

// ---- Reading a directory as it is ----

int list_directory(const std::string& directory,
                   std::vector<dir_entry>* entries) {
  resolved_path where;
  if (int error = resolve(directory, &where))
    return error;
  if (!where.exists)
    return ENOENT;
  std::vector<std::string> names;
  if (int error = list_host_directory(
          where.host, [](std::string_view) { return true; }, &names))
    return error;
  for (const std::string& name : names) {
    struct stat st;
    if (lstat(join(where.host, name).c_str(), &st) != 0)
      continue;  // gone since the listing
    dir_entry e;
    e.name = name;
    e.kind = S_ISREG(st.st_mode)   ? ENTRY_FILE
             : S_ISDIR(st.st_mode) ? ENTRY_DIRECTORY
                                   : ENTRY_OTHER;
    e.size = st.st_size;
    e.written = st.st_mtim.tv_sec;
    entries->push_back(e);
  }
  return 0;
}

bool host_path_as_written(const std::string& path, std::string* host) {
  dos_path parts = split_dos_path(path);
  std::string base;
  if (!start_of(parts, &base))
    return false;
  if (base.empty())
    base = start_directory();
  for (const std::string& c : parts.components)
    base = join(base, c);
  *host = base;
  return true;
}

int exact_file_size(const std::string& host_path, int64_t* size) {
  if (int injected = fault_at("stat", host_path))
    return injected;
  struct stat st;
  if (stat(host_path.c_str(), &st) != 0)
    return errno;
  if (!S_ISREG(st.st_mode))
    return S_ISDIR(st.st_mode) ? EISDIR : ENOTREG;
  *size = st.st_size;
  return 0;
}

// ---- Paths as a mailer reads them ----

// The drive whose root holds the host path, the longest root winning, and
// the rest of the path below that root ("" for the root itself).
static bool drive_of_host_path(const std::string& host, char* drive,
                               std::string* rest) {
  size_t best_length = 0;
  *drive = 0;
  for (char d = 'A'; d <= 'Z'; ++d) {
    const std::optional<std::string>& root = drive_root(d);
    if (!root)
      continue;
    std::string r = *root;
    char* real = realpath(root->c_str(), nullptr);
    if (real && host.compare(0, r.size(), r) != 0)
      r = real;
    free(real);
    std::string below;
    if (r == "/")
      below = host.substr(1);
    else if (host == r)
      below.clear();
    else if (host.compare(0, r.size(), r) == 0 && host[r.size()] == '/')
      below = host.substr(r.size() + 1);
    else
      continue;
    if (!*drive || r.size() > best_length) {
      *drive = d;
      best_length = r.size();
      *rest = below;
    }
  }
  return *drive != 0;
}

static std::string dos_form(char drive, std::string rest) {
  std::replace(rest.begin(), rest.end(), '/', '\\');
  return std::string(1, drive) + ":\\" + rest;
}

bool current_directory(std::string* dos, std::string* why_not) {
  const std::string& cwd = start_directory();
  if (cwd.empty()) {
    *why_not = "the current directory cannot be read";
    return false;
  }
  char drive;
  std::string rest;
  if (!drive_of_host_path(cwd, &drive, &rest)) {
    *why_not = no_drive_text("the current directory " + cwd);
    return false;
  }
  *dos = dos_form(drive, rest);
  return true;
}

// The components below a drive root or the host root as the directories
// hold them, as far as they exist; the rest as written.
static std::string spelt_components(std::string base,
                                    const std::vector<std::string>& parts) {
  std::string rest;
  bool exists = true;
  for (const std::string& component : parts) {
    std::string name = component;
    if (exists) {
      std::optional<std::string> spelt = lookup(base, component);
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

// The host path of a directory path, spelt as the directories hold it as
// far as they exist; ".." worked out against the current directory.
static bool host_directory(const dos_path& parts, std::string* host,
                           std::string* why_not) {
  std::vector<std::string> stack;
  if (!parts.absolute) {
    if (start_directory().empty()) {
      *why_not = "the current directory cannot be read";
      return false;
    }
    stack = split_dos_path(start_directory()).components;
  }
  for (const std::string& c : parts.components) {
    if (c != "..")
      stack.push_back(c);
    else if (!stack.empty())
      stack.pop_back();
  }
  std::string rest = spelt_components("/", stack);
  std::replace(rest.begin(), rest.end(), '\\', '/');
  *host = "/" + rest;
  return true;
}

bool qualified_directory(const std::string& directory, std::string* dos,
                         std::string* why_not) {
  dos_path parts = split_dos_path(directory);
  if (parts.drive) {
    const std::optional<std::string>& root = drive_root(parts.drive);
    std::string rest;
    if (root) {
      rest = spelt_components(*root, parts.components);
    } else {
      // An unmapped drive has no directories to spell from.
      for (const std::string& c : parts.components)
        rest += (rest.empty() ? "" : "\\") + c;
    }
    *dos = std::string(1, parts.drive) + ":\\" + rest;
  } else {
    std::string host;
    if (!host_directory(parts, &host, why_not))
      return false;
    char drive;
    std::string below;
    if (!drive_of_host_path(host, &drive, &below)) {
      *why_not = no_drive_text(parts.absolute
                                   ? "the directory " + host
                                   : "the current directory " +
                                         start_directory());
      return false;
    }
    *dos = dos_form(drive, below);
  }
  if (dos->back() != '\\')
    *dos += '\\';
  return true;
}

// ---- Process and clock ----

bool env_value(const char* name, std::string* value) {
  const char* v = getenv(name);
  if (!v)
    return false;
  *value = v;
  return true;
}

long process_id() {
  static const long id = static_cast<long>(getpid());
  return id;
}

process_state process_state_of(long pid) {
  if (pid <= 0 || pid != static_cast<long>(static_cast<pid_t>(pid)))
    return PROCESS_NOT_RUNNING;
  if (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)
    return PROCESS_RUNNING;
  return errno == ESRCH ? PROCESS_NOT_RUNNING : PROCESS_UNKNOWN;
}

// One zone for the whole run: TZ when it is set and not empty, else the
// host's own (/etc/localtime), else, where the host has none at all, five
// hours west with the matching daylight rule.
static void settle_zone() {
  static bool settled = false;
  if (settled)
    return;
  settled = true;
  const char* tz = getenv("TZ");
  if (tz && !*tz)
    unsetenv("TZ");
  tz = getenv("TZ");
  struct stat st;
  if (!tz && stat("/etc/localtime", &st) != 0)
    setenv("TZ", "EST5EDT", 1);
  tzset();
}

int64_t standard_offset_west() {
  settle_zone();
  return timezone;
}

broken_time local_now() {
  settle_zone();
  time_t now = time(nullptr);
  struct tm t;
  if (!localtime_r(&now, &t))
    return broken_time();
  return broken_time{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                     t.tm_hour,        t.tm_min,     t.tm_sec};
}

int64_t unix_now() { return static_cast<int64_t>(time(nullptr)); }

broken_time local_time_at(int64_t unix_time) {
  settle_zone();
  time_t at = static_cast<time_t>(unix_time);
  struct tm t;
  if (!localtime_r(&at, &t))
    return broken_time();
  return broken_time{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                     t.tm_hour,        t.tm_min,     t.tm_sec};
}

bool unix_time_of(const broken_time& local, int64_t* unix_time) {
  settle_zone();
  struct tm t = {};
  t.tm_year = local.year - 1900;
  t.tm_mon = local.month - 1;
  t.tm_mday = local.day;
  t.tm_hour = local.hour;
  t.tm_min = local.minute;
  t.tm_sec = local.second;
  t.tm_isdst = -1;  // whatever is in force then
  time_t at = mktime(&t);
  if (at == static_cast<time_t>(-1))
    return false;
  *unix_time = static_cast<int64_t>(at);
  return true;
}

const char* native_line_end() { return "\n"; }

// ---- Interruption ----

bool host_path_of(const std::string& dos_path, std::string* host) {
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

static void on_interrupt(int signal_number) {
  for (int i = 0; i < CLEANUP_SLOTS; ++i)
    if (const char* path = cleanup_slot(i))
      unlink(path);
  ::signal(signal_number, SIG_DFL);
  raise(signal_number);
}

void install_interrupt_handler() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_interrupt;
  sigemptyset(&action.sa_mask);
  for (int s : {SIGINT, SIGTERM, SIGHUP})
    sigaddset(&action.sa_mask, s);
  for (int s : {SIGINT, SIGTERM, SIGHUP})
    sigaction(s, &action, nullptr);
}

#ifdef KAVRI_FAULTS
void fault_kill() { kill(getpid(), SIGKILL); }

void fault_interrupt(int signal_number) { kill(getpid(), signal_number); }
#endif
