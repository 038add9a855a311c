// The system calls of a POSIX host (host/system.h): file descriptors,
// byte-for-byte I/O, names that keep their case.
#include "host/system.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/inotify.h>
#endif

#include "host/cleanup.h"
#include "host/fault.h"
#include "text/format.h"

// A small file of the system (a zone, the users, the groups), whole.
static bool read_whole(const std::string& path, std::string* bytes);

// ---- What the host's names are like ----

bool sys_names_ignore_case() { return false; }
char sys_separator() { return '/'; }
bool sys_is_separator(char c) { return c == '/'; }
host_path sys_host_root() { return host_path("/"); }
bool sys_slash_starts_switch() { return false; }
const char* sys_line_end() { return "\n"; }

// The comparison is exact: 'C' stands for the host's root, while 'D' or a lower-case 'c' gives
// nullopt.
std::optional<host_path> sys_native_drive_root(char drive) {
  return drive == 'C' ? std::optional<host_path>("/") : std::nullopt;
}

// Asked at the first call and kept, so a later change of directory does not move the base that
// sys_absolute joins relative paths to.
const host_path& sys_start_directory() {
  static const host_path cwd = [] {
    // With a null buffer getcwd allocates one that is ours to free; if it fails, the path is empty
    // and free(nullptr) does nothing.
    char* p = getcwd(nullptr, 0);
    host_path s(p ? p : "");
    free(p);
    return s;
  }();
  return cwd;
}

// Works on the text alone: "..", "." and links stay as written, and the path need not exist.
// Started in "/home/a", "b//" becomes "/home/a/b", and an empty path becomes "/home/a" once its
// added slash is stripped.
host_path sys_absolute(const host_path& path) {
  std::string text = path.text;
  if (text.empty() || text[0] != '/')
    text = sys_start_directory().text + "/" + text;
  // Stops at one character, so that "/" stays the root and does not become an empty path.
  while (text.size() > 1 && text.back() == '/')
    text.pop_back();
  return host_path(text);
}

// Resolves links and dots through the file system, so the path must exist; on false, *real is left
// as it was.
bool sys_real_path(const host_path& path, host_path* real) {
  char* resolved = realpath(path.c_str(), nullptr);
  if (!resolved)
    return false;
  *real = host_path(resolved);
  free(resolved);
  return true;
}

// Inside single quotes the shell takes everything literally but the quote itself, which has to
// close the text, stand escaped and open it again: it's becomes 'it'\''s'.
std::string sys_removal_command(const host_path& path) {
  std::string quoted;
  for (char c : path.text)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return "rm '" + quoted + "'";
}

std::vector<std::string> sys_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

// ---- Status ----

static entry_kind kind_of(mode_t mode) {
  // A symbolic link arrives here as a link only when its status was taken without following it; it
  // is then ENTRY_OTHER, like a FIFO, socket or device.
  return S_ISREG(mode) ? ENTRY_FILE : S_ISDIR(mode) ? ENTRY_DIRECTORY
                                                    : ENTRY_OTHER;
}

static void fill_status(const struct stat& st, file_status* status) {
  status->kind = kind_of(st.st_mode);
  status->size = st.st_size;
  status->accessed = st.st_atim.tv_sec;
  status->written = st.st_mtim.tv_sec;
  // Drops the file type and keeps the permissions with the set-user-ID, set-group-ID and sticky
  // bits.
  status->mode = st.st_mode & 07777;
  status->owner = static_cast<long>(st.st_uid);
  status->group = static_cast<long>(st.st_gid);
  status->dir_size = S_ISDIR(st.st_mode) ? st.st_size : 0;
  // An inode number is unique only within its file system, so the device has to go with it.
  status->id.volume = static_cast<uint64_t>(st.st_dev);
  status->id.index = static_cast<uint64_t>(st.st_ino);
  status->id.known = true;
}

// `at` is a directory's descriptor or AT_FDCWD, and has no effect on an absolute path. On an error
// *status is not touched.
static int stat_at(int at, const char* path, follow_links follow,
                   file_status* status) {
  struct stat st;
  if (fstatat(at, path, &st, follow == FOLLOW ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    return errno;
  fill_status(st, status);
  return 0;
}

int sys_stat(const host_path& path, follow_links follow, file_status* status) {
  return stat_at(AT_FDCWD, path.c_str(), follow, status);
}

// The owner goes first because changing it can clear the set-user-ID and set-group-ID bits, which
// the chmod then puts back. An owner or group of -1 is left unchanged, and so are the permissions
// for a negative mode. If the chmod fails, the new owner stays.
int sys_give(const host_path& path, long owner, long group, int mode) {
  if (lchown(path.c_str(), static_cast<uid_t>(owner),
             static_cast<gid_t>(group)) != 0)
    return errno;
  if (mode >= 0 && chmod(path.c_str(), static_cast<mode_t>(mode)) != 0)
    return errno;
  return 0;
}

// The C library's user and group lookups are not used: a static build
// cannot load the modules they may need.
bool sys_account_lists(std::string* users, std::string* groups) {
  // Needed because read_whole appends to what the string holds.
  users->clear(), groups->clear();
  bool any = read_whole("/etc/passwd", users);
  // The read stands before `|| any`, so the groups are read even when the users were; one list of
  // the two is enough for true.
  return read_whole("/etc/group", groups) || any;
}

long sys_effective_user() { return static_cast<long>(geteuid()); }

int sys_may_access(const host_path& path, bool write, bool* can) {
  // AT_EACCESS asks for the effective user and group; without it the real ones would be checked.
  if (faccessat(AT_FDCWD, path.c_str(), write ? W_OK : R_OK, AT_EACCESS) == 0) {
    *can = true;
    return 0;
  }
  *can = false;
  // A refusal is an answer, not a failure: it returns 0 with *can false. Other errors, such as
  // ENOENT for a missing file, go to the caller.
  return errno == EACCES || errno == EROFS || errno == EPERM ? 0 : errno;
}

// Adding or removing a name takes both write and search permission on the directory.
int sys_may_change_names(const host_path& dir) {
  int ok = faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
  return ok ? 0 : errno;
}

// Links are followed, so a link and its target are the same file. If either is missing, the answer
// is 0 with *same false.
int sys_same_file(const host_path& a, const host_path& b, bool* same) {
  *same = false;
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0)
    return errno == ENOENT ? 0 : errno;
  *same = sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  return 0;
}

// Reset before the stat, so that a failure leaves no identity from an earlier call.
int sys_identity(const host_path& path, file_identity* id) {
  *id = file_identity{};
  struct stat st;
  if (stat(path.c_str(), &st) != 0)
    return errno;
  id->volume = static_cast<uint64_t>(st.st_dev);
  id->index = static_cast<uint64_t>(st.st_ino);
  id->known = true;
  return 0;
}

// ---- Directories ----

static bool dot_or_dot_dot(const char* name) {
  // Matches "." and ".." exactly: ".a" fails at the second character, and "..." at the third.
  return name[0] == '.' && (!name[1] || (name[1] == '.' && !name[2]));
}

// Calls `each` with the directory's handle and every name but "." and
// "..", read now.
static int read_entries(const host_path& dir,
                        const std::function<void(DIR*, const char*)>& each) {
  DIR* d = opendir(dir.c_str());
  if (!d)
    return errno;
  int error = 0;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared before each call, since the callback may have left a value in it.
    errno = 0;
    struct dirent* entry = readdir(d);
    if (!entry) {
      // Taken before closedir, which could change errno.
      error = errno;
      break;
    }
    if (!dot_or_dot_dot(entry->d_name))
      each(d, entry->d_name);
  }
  closedir(d);
  return error;
}

// Adds to what *names already holds; when reading fails midway, the names found before the error
// stay in it.
int sys_list_names(const host_path& dir,
                   const std::function<bool(std::string_view)>& keep,
                   std::vector<std::string>* names) {
  return read_entries(dir, [&](DIR*, const char* name) {
    if (keep(name))
      names->emplace_back(name);
  });
}

int sys_list_entries(const host_path& dir, std::vector<dir_entry>* entries) {
  return read_entries(dir, [&](DIR* d, const char* name) {
    struct stat st;
    // Looked up through the open directory, so it holds even if the directory is renamed
    // meanwhile. A link is listed as itself, not as its target.
    if (fstatat(dirfd(d), name, &st, AT_SYMLINK_NOFOLLOW) != 0)
      return;  // gone since the listing
    dir_entry e;
    e.name = name;
    e.kind = kind_of(st.st_mode);
    e.size = st.st_size;
    e.written = st.st_mtim.tv_sec;
    entries->push_back(e);
  });
}

// No system call here finds a name whatever its case, so the caller gets ENOTSUP and the output is
// not touched.
int sys_find_name(const host_path&, const std::string&, std::string*) {
  return ENOTSUP;
}

// The umask takes its bits from 0777; a name that already exists gives EEXIST.
int sys_make_directory(const host_path& path) {
  return mkdir(path.c_str(), 0777) == 0 ? 0 : errno;
}

// Some file systems cannot sync a directory; their renames are then as
// durable as they can be made.
static int sync_directory_fd(int fd) {
  int error = fsync(fd) == 0 ? 0 : errno;
  return error == EINVAL ? 0 : error;
}

int sys_sync_directory(const host_path& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  int error = sync_directory_fd(fd);
  ::close(fd);
  return error;
}

// ---- Files ----

static int fd_of(const host_file* file) {
  return static_cast<int>(file->handle);
}

// Append access can read too. With O_APPEND the system puts each write at the current end,
// wherever the last seek went. ACCESS_READ_LINKED falls through to read-only; its difference lies
// in open_at.
static int flags_of(sys_access access) {
  return access == ACCESS_READ_WRITE ? O_RDWR
         : access == ACCESS_APPEND   ? O_RDWR | O_APPEND
                                     : O_RDONLY;
}

static int kind_error(mode_t mode) {
  return S_ISDIR(mode) ? EISDIR : ENOTREG;
}

// Without following a final symbolic link and without waiting on a FIFO
// or device; then what was opened must be a regular file (on which
// O_NONBLOCK has no effect, so it stays set).
static int open_at(int at, const char* path, sys_access access,
                   host_file* file) {
  bool follow = access == ACCESS_READ_LINKED;
  int fd = ::openat(at, path, flags_of(access) | (follow ? 0 : O_NOFOLLOW) |
                                  O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  // The error of the open can hide the reason: on Linux a link refused by O_NOFOLLOW gives ELOOP,
  // and a socket ENXIO. A second look at the name turns these into EISDIR or ENOTREG. errno is
  // saved first because fstatat may overwrite it.
  if (fd < 0) {
    int error = errno;
    if (error != ENOENT &&
        fstatat(at, path, &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0 &&
        !S_ISREG(st.st_mode))
      return kind_error(st.st_mode);
    return error;
  }
  // Asked of the descriptor, not the name, so the answer is about the very file that was opened
  // even if the name has since changed hands.
  int error = fstat(fd, &st) != 0     ? errno
              : !S_ISREG(st.st_mode) ? kind_error(st.st_mode)
                                     : 0;
  if (error) {
    ::close(fd);
    return error;
  }
  file->handle = fd;
  file->length = st.st_size;
  file->appending = access == ACCESS_APPEND;
  return 0;
}

int sys_open(const host_path& path, sys_access access, host_file* file) {
  return open_at(AT_FDCWD, path.c_str(), access, file);
}

// O_EXCL makes an existing name fail with EEXIST, even a link that points nowhere, so nothing is
// overwritten. A negative mode means the usual 0666 less the umask.
static int create_at(int at, const char* path, sys_access access, int mode,
                     host_file* file) {
  int fd = ::openat(at, path, flags_of(access) | O_CREAT | O_EXCL | O_CLOEXEC,
                    mode < 0 ? 0666 : mode);
  if (fd < 0)
    return errno;
  // Set again past the umask, so that a file that replaces another keeps
  // its permissions.
  if (mode >= 0)
    fchmod(fd, static_cast<mode_t>(mode));
  file->handle = fd;
  file->length = 0;
  file->appending = access == ACCESS_APPEND;
  return 0;
}

int sys_create(const host_path& path, sys_access access, int mode,
               host_file* file) {
  return create_at(AT_FDCWD, path.c_str(), access, mode, file);
}

// The handle is dropped even when close fails: on Linux the descriptor is released anyway, and a
// second try could close another file that got its number. Closing again returns 0.
int sys_close(host_file* file) {
  if (file->handle < 0)
    return 0;
  int result = ::close(fd_of(file)) == 0 ? 0 : errno;
  file->handle = -1;
  return result;
}

// May return fewer bytes than asked for; *got is 0 at the end of the file. A read interrupted by a
// signal before any byte came is repeated.
int sys_read(host_file* file, void* buffer, size_t count, int64_t* got) {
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

// Leaves the file's position alone, so it can be mixed with sys_read and sys_write.
int sys_read_at(host_file* file, int64_t offset, void* buffer, size_t count,
                int64_t* got) {
  for (;;) {
    ssize_t n = pread(fd_of(file), buffer, count, static_cast<off_t>(offset));
    if (n >= 0) {
      *got = n;
      return 0;
    }
    if (errno != EINTR)
      return errno;
  }
}

// write may take part of the data: if 6 of 10 bytes go out, the next turn starts at the seventh
// with 4 left. After an error, an earlier part may already be written.
static int write_all_fd(int fd, const char* data, size_t count) {
  while (count > 0) {
    ssize_t n = ::write(fd, data, count);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    // No progress and no error would otherwise repeat for ever.
    if (n == 0)
      return EIO;
    data += n;
    count -= static_cast<size_t>(n);
  }
  return 0;
}

int sys_write(host_file* file, const void* data, size_t count) {
  return write_all_fd(fd_of(file), static_cast<const char*>(data), count);
}

int sys_seek(host_file* file, int64_t offset) {
  return lseek(fd_of(file), static_cast<off_t>(offset), SEEK_SET) < 0 ? errno
                                                                       : 0;
}

// Asks the system now, whereas file->length was set at opening or creation.
int sys_length(host_file* file, int64_t* length) {
  struct stat st;
  if (fstat(fd_of(file), &st) != 0)
    return errno;
  *length = st.st_size;
  return 0;
}

int sys_truncate(host_file* file, int64_t length) {
  return ftruncate(fd_of(file), static_cast<off_t>(length)) == 0 ? 0 : errno;
}

int sys_sync(host_file* file) { return fsync(fd_of(file)) == 0 ? 0 : errno; }

// Linux refuses to replace in one call; elsewhere a new hard link cannot
// replace anything either.
static int rename_noreplace(int from_at, const char* from, int to_at,
                            const char* to) {
#if defined(__linux__) && defined(RENAME_NOREPLACE)
  if (renameat2(from_at, from, to_at, to, RENAME_NOREPLACE) == 0)
    return 0;
  // These two mean that the kernel or file system does not know the flag, so the hard link below
  // is tried. Other errors, EEXIST among them, are final.
  if (errno != EINVAL && errno != ENOSYS)
    return errno;
#endif
  // Fails with EEXIST when the target exists. Until the unlink that follows, the file has both
  // names, so a stop in between leaves two names but loses nothing.
  if (linkat(from_at, from, to_at, to, 0) != 0)
    return errno;
  if (unlinkat(from_at, from, 0) != 0) {
    int error = errno;
    // Both names would now stand for one file: take the new one back.
    if (unlinkat(to_at, to, 0) != 0)
      return errno;
    return error;
  }
  return 0;
}

static int rename_at(int from_at, const char* from, int to_at, const char* to,
                     rename_mode mode) {
  if (mode == RENAME_KEEP)
    return rename_noreplace(from_at, from, to_at, to);
  // Replaces an existing target in one step: others see the old file or the new one, never a gap.
  return renameat(from_at, from, to_at, to) == 0 ? 0 : errno;
}

int sys_rename(const host_path& from, const host_path& to, rename_mode mode) {
  return rename_at(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), mode);
}

int sys_remove(const host_path& path) {
  return unlink(path.c_str()) == 0 ? 0 : errno;
}

// ---- Names relative to an open directory ----

int sys_open_dir(sys_dir* dir) {
  // On failure the handle is not set; while it is negative, at_name falls back to whole paths.
  int fd = ::open(dir->path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0)
    return errno;
  dir->handle = fd;
  return 0;
}

void sys_close_dir(sys_dir* dir) {
  if (dir->handle >= 0)
    ::close(static_cast<int>(dir->handle));
  dir->handle = -1;
}

// An entry of a directory: relative to its descriptor, or, for one that
// could not be opened, by its whole path.
struct at_name {
  // With handle 5 for "/out", the name "a" becomes (5, "a"); with a negative handle it becomes
  // (AT_FDCWD, "/out/a"). The object owns the text, so it must outlive the c_str() passed to a
  // call.
  int fd;
  std::string path;
  at_name(const sys_dir& dir, const char* name)
      : fd(dir.handle >= 0 ? static_cast<int>(dir.handle) : AT_FDCWD),
        path(dir.handle >= 0 ? name : dir.path.text + "/" + name) {}
};

int sys_stat_in(const sys_dir& dir, const char* name, follow_links follow,
                file_status* status) {
  at_name at(dir, name);
  return stat_at(at.fd, at.path.c_str(), follow, status);
}

int sys_open_in(const sys_dir& dir, const char* name, sys_access access,
                host_file* file) {
  at_name at(dir, name);
  return open_at(at.fd, at.path.c_str(), access, file);
}

int sys_create_in(const sys_dir& dir, const char* name, sys_access access,
                  int mode, host_file* file) {
  at_name at(dir, name);
  return create_at(at.fd, at.path.c_str(), access, mode, file);
}

int sys_rename_in(const sys_dir& from_dir, const char* from,
                  const sys_dir& to_dir, const char* to, rename_mode mode) {
  // Each side is resolved on its own, so a descriptor and a whole path can be combined.
  at_name a(from_dir, from), b(to_dir, to);
  return rename_at(a.fd, a.path.c_str(), b.fd, b.path.c_str(), mode);
}

int sys_remove_in(const sys_dir& dir, const char* name) {
  at_name at(dir, name);
  return unlinkat(at.fd, at.path.c_str(), 0) == 0 ? 0 : errno;
}

int sys_sync_dir(const sys_dir& dir) {
  return dir.handle >= 0 ? sync_directory_fd(static_cast<int>(dir.handle))
                         : sys_sync_directory(dir.path);
}

// ---- Waiting for a name to go ----

void sys_watch_start(sys_watch* watch, const std::vector<host_path>& dirs,
                     bool any_change) {
#ifdef __linux__
  // IN_NONBLOCK is what lets the draining loop in sys_watch_wait end. Changes from here on are
  // queued, so one that comes before the wait makes that wait return at once.
  int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0)
    return;
  uint32_t going = IN_DELETE | IN_MOVED_FROM, rest = IN_CREATE | IN_MOVED_TO |
                                IN_CLOSE_WRITE | IN_MODIFY | IN_ATTRIB;
  // A directory that cannot be watched is passed over: it raises no events, and the wait runs to
  // its time limit.
  for (const host_path& dir : dirs)
    inotify_add_watch(fd, dir.c_str(), any_change ? going | rest : going);
  watch->handle = fd;
#else
  (void)dirs, (void)any_change;
  watch->handle = -1;
#endif
}

// True means that something changed, false that the time ran out or the wait was cut short;
// neither says which name it was.
bool sys_watch_wait(sys_watch* watch, int64_t milliseconds) {
  if (milliseconds <= 0)
    return false;
  if (watch->handle < 0) {
    // 1500 ms becomes 1 s and 500000000 ns. The rest of a sleep cut short by a signal is not made
    // up.
    struct timespec pause = {static_cast<time_t>(milliseconds / 1000),
                             static_cast<long>(milliseconds % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
    return false;
  }
  struct pollfd p = {static_cast<int>(watch->handle), POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(milliseconds)) > 0) {
    // What happened is not read: the caller looks again. The events are
    // drained so that the next wait waits.
    char events[4096];
    while (::read(p.fd, events, sizeof events) > 0) {
    }
    return true;
  }
  return false;
}

void sys_watch_end(sys_watch* watch) {
  if (watch->handle >= 0)
    ::close(static_cast<int>(watch->handle));
  watch->handle = -1;
}

// Unaffected by setting the clock, so it suits measuring spans, not telling the date. 12 s and
// 345678901 ns give 12345.
int64_t sys_monotonic_ms() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// ---- Process, environment and clock ----

bool sys_env(const char* name, std::string* value) {
  // A variable that is set but empty counts as set; for an unset one *value keeps what it held.
  const char* v = getenv(name);
  if (v)
    *value = v;
  return v != nullptr;
}

long sys_process_id() {
  static const long id = static_cast<long>(getpid());
  return id;
}

bool sys_has_system_log() { return true; }
bool sys_output_is_terminal() { return isatty(STDOUT_FILENO) == 1; }
int sys_send_datagram(const host_path& path, const std::string& bytes) {
  sockaddr_un to = {};
  to.sun_family = AF_UNIX;
  // The path needs room for its closing zero: with the 108 bytes of Linux, 107 characters fit.
  if (path.text.size() >= sizeof to.sun_path)
    return ENAMETOOLONG;
  memcpy(to.sun_path, path.c_str(), path.text.size() + 1);
  // One socket for the run's datagrams, closed as the process ends.
  static int made = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Set in the same first call, right after the socket, while errno is still its own; later calls
  // report the same error again.
  static int made_error = made < 0 ? errno : 0;
  if (made < 0)
    return made_error;
  return sendto(made, bytes.data(), bytes.size(), 0,
                reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0 ? errno : 0;
}

process_state sys_process_state(long pid) {
  // To kill, 0 and negative numbers mean process groups, so they are turned away first, as is a
  // number that changes when narrowed to pid_t.
  if (pid <= 0 || pid != static_cast<long>(static_cast<pid_t>(pid)))
    return PROCESS_NOT_RUNNING;
  // Signal 0 is checked but not delivered. EPERM means that the process exists but belongs to
  // someone else.
  if (kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM)
    return PROCESS_RUNNING;
  return errno == ESRCH ? PROCESS_NOT_RUNNING : PROCESS_UNKNOWN;
}

int64_t sys_clock() { return static_cast<int64_t>(time(nullptr)); }

static bool read_whole(const std::string& path, std::string* bytes) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  char buffer[8192];
  ssize_t n;
  // The limit is tested before appending. Starting from an empty string, a file of exactly 1 MiB
  // still ends on a read of 0 and succeeds; a longer one stops with n above 0 and returns false,
  // its first part left in *bytes.
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0 && bytes->size() < (1u << 20))
    bytes->append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return n == 0;
}

// The compiled zone file that TZ names (":Europe/Berlin", "Europe/Berlin",
// a path), or /etc/localtime without TZ. A zone that names no file is UTC,
// as the C library takes it.
bool sys_zone(const std::string& tz, zone_rules* zone) {
  std::string name = tz.empty() || tz[0] != ':' ? tz : tz.substr(1);
  std::string file = "/etc/localtime";
  if (!name.empty()) {
    std::string dir = "/usr/share/zoneinfo";
    if (const char* set = getenv("TZDIR"))
      dir = set;
    // ":Europe/Berlin" gives "/usr/share/zoneinfo/Europe/Berlin", or the same name under TZDIR
    // when that is set; a name that starts with "/" is taken as it is.
    file = name[0] == '/' ? name : dir + "/" + name;
  }
  std::string bytes;
  if (read_whole(file, &bytes) && parse_zone_file(bytes, zone))
    return true;
  // Without a name there is nothing to fall back on, so an unreadable /etc/localtime is reported
  // to the caller.
  if (name.empty())
    return false;
  *zone = zone_rules();
  return true;
}

// ---- Streams and interruption ----

int write_stream(host_stream stream, const char* data, size_t count) {
  // Goes straight to the descriptor, past the buffers of stdio, so nothing waits for a flush.
  return write_all_fd(stream == STREAM_OUT ? STDOUT_FILENO : STDERR_FILENO,
                      data, count);
}

// Called from the signal handler, so it must keep to what is allowed there: no allocation and no
// stdio. The files in the clean-up slots go first, since nothing runs after the raise.
void sys_end_by_interrupt(int signal_number) {
  for (int i = 0; i < CLEANUP_SLOTS; ++i)
    if (const char* path = cleanup_slot(i))
      unlink(path);
  ::signal(signal_number, SIG_DFL);
  // The signal is blocked while its handler runs; without unblocking it, the raise would stay
  // pending and the process would go on to _exit. Ending by the signal itself shows the parent an
  // interruption, not an ordinary exit.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signal_number);
  // Reached only if the signal did not end the process; 128 plus the number is the shell's
  // convention, 130 for SIGINT.
  _exit(128 + signal_number);
}

// When interruption_may_run says no, the handler returns and the program goes on from where it
// was.
static void on_interrupt(int signal_number) {
  if (interruption_may_run(signal_number))
    sys_end_by_interrupt(signal_number);
}

void install_interrupt_handler() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = on_interrupt;
  // Reads and writes that the handler interrupts are resumed by the system when it returns.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  // Blocks all three while one is handled, so that a second signal cannot start the clean-up again
  // inside the first.
  for (int s : {SIGINT, SIGTERM, SIGHUP})
    sigaddset(&action.sa_mask, s);
  for (int s : {SIGINT, SIGTERM, SIGHUP})
    sigaction(s, &action, nullptr);
}

#ifdef KAVRI_FAULTS
// SIGKILL cannot be caught, so the process ends with its clean-up slots untouched.
void fault_kill() { kill(getpid(), SIGKILL); }

// Takes the same way as a signal from outside: through on_interrupt, once that is installed.
void fault_interrupt(int signal_number) { kill(getpid(), signal_number); }
#endif
