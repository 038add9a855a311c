// The host layer on POSIX systems.
#include "platform/host.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <optional>

#include "platform/dos_path.h"
#include "platform/wildcard.h"

// ---- Formatting and output ----

static std::string vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int length = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length <= 0)
    return std::string();
  std::string text(static_cast<size_t>(length) + 1, '\0');
  vsnprintf(&text[0], text.size(), format, args);
  text.resize(static_cast<size_t>(length));
  return text;
}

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

static std::string to_crlf(std::string_view text) {
  std::string result;
  result.reserve(text.size() + text.size() / 16 + 2);
  for (char c : text) {
    if (c == '\n')
      result += '\r';
    result += c;
  }
  return result;
}

// Output goes straight to the descriptors, unbuffered, so that standard
// output and the console keep the order in which they were written and
// nothing is left in a buffer when the process exits.
void out_write(std::string_view text) {
  std::string crlf = to_crlf(text);
  write_all_fd(STDOUT_FILENO, crlf.data(), crlf.size());
}

void out_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  out_write(text);
}

void console_print(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  write_all_fd(STDERR_FILENO, text.data(), text.size());
}

// ---- Drives and path resolution ----

static std::string join(const std::string& base, const std::string& name) {
  if (base.empty())
    return name;
  if (base.back() == '/')
    return base + name;
  return base + "/" + name;
}

static std::string start_directory() {
  static std::string cwd = [] {
    char* p = getcwd(nullptr, 0);
    std::string s = p ? p : "";
    free(p);
    return s;
  }();
  return cwd;
}

// The host directory of each drive, read once from KAVRI_DRIVE_<X>.
static const std::optional<std::string>& drive_root(char drive) {
  static std::array<std::optional<std::string>, 26> roots = [] {
    std::array<std::optional<std::string>, 26> r;
    for (int i = 0; i < 26; ++i) {
      char name[] = "KAVRI_DRIVE_X";
      name[12] = static_cast<char>('A' + i);
      const char* value = getenv(name);
      if (value && *value) {
        std::string root = value;
        if (root[0] != '/')
          root = join(start_directory(), root);
        while (root.size() > 1 && root.back() == '/')
          root.pop_back();
        r[i] = root;
      } else if (i == 'C' - 'A') {
        r[i] = std::string("/");
      }
    }
    return r;
  }();
  return roots[drive - 'A'];
}

// The entry of `directory` whose name equals `name` when the case of a to
// z is ignored; of several, the first in byte order.
static std::optional<std::string> find_any_case(const std::string& directory,
                                                const std::string& name) {
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (!dir)
    return std::nullopt;
  std::optional<std::string> best;
  while (struct dirent* entry = readdir(dir)) {
    std::string candidate = entry->d_name;
    if (ascii_iequal(candidate, name) && (!best || candidate < *best))
      best = candidate;
  }
  closedir(dir);
  return best;
}

struct resolved_path {
  std::string host;     // the host path to use
  bool exists = false;  // it names an existing entry
};

// Maps a DOS path onto the host, matching each component against the
// directory exactly first, then whatever the case of its letters. A
// component that matches nothing, and all after it, stay as written, so a
// new file gets its name exactly as Kavri formed it.
static int resolve(const std::string& path, resolved_path* out) {
  dos_path parts = split_dos_path(path);
  std::string base;
  if (parts.drive) {
    const std::optional<std::string>& root = drive_root(parts.drive);
    if (!root)
      return ENOENT;
    base = *root;
  } else if (parts.absolute) {
    base = "/";
  }
  out->exists = true;
  for (size_t i = 0; i < parts.components.size(); ++i) {
    const std::string& component = parts.components[i];
    std::string candidate = join(base, component);
    struct stat st;
    if (out->exists && lstat(candidate.c_str(), &st) != 0) {
      std::optional<std::string> other = find_any_case(base, component);
      if (other)
        candidate = join(base, *other);
      else
        out->exists = false;
    }
    base = candidate;
  }
  out->host = base.empty() ? "." : base;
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
  int result = ::close(fd_of(file)) == 0 ? 0 : errno;
  file->handle = -1;
  return result;
}

int open_text_append(const std::string& path, host_file* file) {
  resolved_path where;
  if (int error = resolve(path, &where))
    return error;
  close_file(file);
  file->created = false;
  int fd = -1;
  if (!where.exists) {
    fd = ::open(where.host.c_str(),
                O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0)
      file->created = true;
    else if (errno != EEXIST)
      return errno;
  }
  if (fd < 0)
    fd = ::open(where.host.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0)
    return errno;
  file->handle = fd;
  return 0;
}

int write_text(host_file* file, std::string_view text) {
  std::string crlf = to_crlf(text);
  off_t before = lseek(fd_of(file), 0, SEEK_END);
  if (before < 0)
    return errno;
  int error = write_all_fd(fd_of(file), crlf.data(), crlf.size());
  if (error) {
    if (ftruncate(fd_of(file), before) != 0) {
      // Nothing more can be done: the write's error is the one to report.
    }
  }
  return error;
}

int open_existing(const std::string& path, open_mode mode, host_file* file) {
  resolved_path where;
  if (int error = resolve(path, &where))
    return error;
  if (!where.exists)
    return ENOENT;
  int flags = O_CLOEXEC;
  switch (mode) {
    case OPEN_READ: flags |= O_RDONLY; break;
    case OPEN_APPEND: flags |= O_WRONLY | O_APPEND; break;
    case OPEN_READ_WRITE: flags |= O_RDWR; break;
  }
  int fd = ::open(where.host.c_str(), flags);
  if (fd < 0)
    return errno;
  struct stat st;
  int error = 0;
  if (fstat(fd, &st) != 0)
    error = errno;
  else if (!S_ISREG(st.st_mode))
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
  if (error) {
    ::close(fd);
    return error;
  }
  close_file(file);
  file->handle = fd;
  file->created = false;
  return 0;
}

int64_t read_file(host_file* file, void* buffer, size_t count, int* error) {
  for (;;) {
    ssize_t n = ::read(fd_of(file), buffer, count);
    if (n >= 0) {
      *error = 0;
      return n;
    }
    if (errno != EINTR) {
      *error = errno;
      return -1;
    }
  }
}

int write_file(host_file* file, const void* buffer, size_t count) {
  return write_all_fd(fd_of(file), static_cast<const char*>(buffer), count);
}

int seek_file(host_file* file, int64_t offset, seek_origin origin) {
  int whence = origin == FROM_START ? SEEK_SET : SEEK_END;
  return lseek(fd_of(file), offset, whence) < 0 ? errno : 0;
}

int64_t file_length(host_file* file) {
  struct stat st;
  if (fstat(fd_of(file), &st) != 0)
    return -1;
  return st.st_size;
}

int truncate_file(host_file* file, int64_t length) {
  return ftruncate(fd_of(file), length) == 0 ? 0 : errno;
}

int remove_file(const std::string& path) {
  resolved_path where;
  if (int error = resolve(path, &where))
    return error;
  if (!where.exists)
    return ENOENT;
  return unlink(where.host.c_str()) == 0 ? 0 : errno;
}

int rename_file(const std::string& from, const std::string& to) {
  resolved_path source, target;
  if (int error = resolve(from, &source))
    return error;
  if (!source.exists)
    return ENOENT;
  if (int error = resolve(to, &target))
    return error;
  if (target.exists)
    return EEXIST;
  if (renameat2(AT_FDCWD, source.host.c_str(), AT_FDCWD, target.host.c_str(),
                RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS)
    return errno;
  // A file system without the no-replace rename: a new link cannot replace
  // anything either.
  if (link(source.host.c_str(), target.host.c_str()) != 0)
    return errno;
  unlink(source.host.c_str());
  return 0;
}

int file_times(const std::string& path, int64_t* accessed, int64_t* written) {
  resolved_path where;
  if (int error = resolve(path, &where))
    return error;
  struct stat st;
  if (stat(where.host.c_str(), &st) != 0)
    return errno;
  *accessed = st.st_atim.tv_sec;
  *written = st.st_mtim.tv_sec;
  return 0;
}

// ---- Directory search ----

static bool dos_name_fits(const char* name) {
  size_t length = 0;
  for (const char* p = name; *p; ++p, ++length)
    if (unsafe_name_char(static_cast<unsigned char>(*p)))
      return false;
  return length > 0 && length <= 12 && name[0] != '.';
}

static bool upper_name_less(const found_file& a, const found_file& b) {
  size_t n = std::min(a.name.size(), b.name.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(ascii_upper(a.name[i]));
    unsigned char y = static_cast<unsigned char>(ascii_upper(b.name[i]));
    if (x != y)
      return x < y;
  }
  if (a.name.size() != b.name.size())
    return a.name.size() < b.name.size();
  return a.name < b.name;
}

int search_files(const std::string& pattern, std::vector<found_file>* found) {
  found->clear();
  search_split split = split_search_pattern(pattern);
  resolved_path where;
  if (int error = resolve(split.directory, &where))
    return error;
  DIR* dir = opendir(where.host.c_str());
  if (!dir)
    return errno;
  if (!split.name.empty()) {
    while (struct dirent* entry = readdir(dir)) {
      if (!dos_name_fits(entry->d_name) ||
          !wildcard_match(split.name, entry->d_name))
        continue;
      struct stat st;
      if (fstatat(dirfd(dir), entry->d_name, &st, 0) != 0 ||
          !S_ISREG(st.st_mode))
        continue;
      found->push_back({entry->d_name, static_cast<int64_t>(st.st_size)});
    }
  }
  closedir(dir);
  std::sort(found->begin(), found->end(), upper_name_less);
  return 0;
}

// ---- Process and clock ----

bool current_directory(std::string* dos_form, std::string* why_not) {
  std::string cwd = start_directory();
  if (cwd.empty()) {
    *why_not = "the current directory cannot be read";
    return false;
  }
  char best_drive = 0;
  size_t best_length = 0;
  std::string best_rest;
  for (char drive = 'A'; drive <= 'Z'; ++drive) {
    const std::optional<std::string>& root = drive_root(drive);
    if (!root)
      continue;
    char* real = realpath(root->c_str(), nullptr);
    std::string r = real ? real : *root;
    free(real);
    std::string rest;
    if (r == "/") {
      rest = cwd.substr(1);
    } else if (cwd == r) {
      rest.clear();
    } else if (cwd.compare(0, r.size(), r) == 0 && cwd[r.size()] == '/') {
      rest = cwd.substr(r.size() + 1);
    } else {
      continue;
    }
    if (!best_drive || r.size() > best_length) {
      best_drive = drive;
      best_length = r.size();
      best_rest = rest;
    }
  }
  if (!best_drive) {
    *why_not = "the current directory " + cwd +
               " lies on no drive (map one with KAVRI_DRIVE_<letter>)";
    return false;
  }
  std::replace(best_rest.begin(), best_rest.end(), '/', '\\');
  *dos_form = std::string(1, best_drive) + ":\\" + best_rest;
  return true;
}

bool env_value(const char* name, std::string* value) {
  const char* v = getenv(name);
  if (!v)
    return false;
  *value = v;
  return true;
}

int64_t host_standard_offset_west() {
  tzset();
  return timezone;
}

broken_time local_now() {
  tzset();
  time_t now = time(nullptr);
  struct tm tm_now;
  broken_time result;
  if (!localtime_r(&now, &tm_now))
    return result;
  result.year = tm_now.tm_year + 1900;
  result.month = tm_now.tm_mon + 1;
  result.day = tm_now.tm_mday;
  result.hour = tm_now.tm_hour;
  result.minute = tm_now.tm_min;
  result.second = tm_now.tm_sec;
  return result;
}
