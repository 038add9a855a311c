// The system calls of one host, on host paths: what each file in
// src/platform/ provides, and all that a port to another system writes.
// Everything above them (how a DOS path becomes a host path, case-blind
// lookup, searches, the fault points of the test build, local time) is
// portable code in this folder, written once for every host.
//
// Conventions: a call returns 0 or an error number (errno values, or
// ENOTREG); each host maps its own errors onto those. No call asks the
// test build's fault plan: the portable code does that, once, at the
// boundary (host/boundary.h). No call ends the process, but the ones named
// so (the interrupt handler, fault_kill).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/types.h"
#include "text/posix_tz.h"

// ---- What the host's names are like ----

// True where names ignore the case of their letters (Windows): the host
// then finds a name in any case itself. False where they do not (POSIX):
// the directory index finds it.
bool sys_names_ignore_case();

// The host's line end ("\n" or "\r\n"), and whether an argument that
// begins with "/" is a switch (as on DOS and Windows).
const char* sys_line_end();
bool sys_slash_starts_switch();

// The command of the host's shell that removes the file `path`, for a
// message that tells the user how ("rm '/srv/x'", "del \"C:\\x\"").
std::string sys_removal_command(const host_path& path);

// The program's arguments as UTF-8 texts, the program name first.
std::vector<std::string> sys_arguments(int argc, char** argv);

// The separator that the host's own paths use: '/' or '\\'. A host that
// takes both says which it writes.
char sys_separator();

// True when `c` separates components of a host path.
bool sys_is_separator(char c);

// The host root that a path without a drive and with a leading separator
// starts at: "/" on POSIX, "\\" (the root of the current drive) on
// Windows.
host_path sys_host_root();

// The root of drive `drive` ('A' to 'Z') when KAVRI_DRIVE_<X> does not map
// it: "/" for C on POSIX, the native drive "X:\\" on Windows; none where
// the drive does not exist.
std::optional<host_path> sys_native_drive_root(char drive);

// The absolute form of a host path: a relative one is taken from the
// current directory at start-up. Trailing separators are dropped (but the
// root's own).
host_path sys_absolute(const host_path& path);

// The path with every symbolic link resolved, when the host can tell;
// false otherwise.
bool sys_real_path(const host_path& path, host_path* real);

// The current directory when the run started; empty when it cannot be
// read.
const host_path& sys_start_directory();

// ---- Status ----

struct file_status {
  entry_kind kind = ENTRY_OTHER;  // without following: a link is ENTRY_OTHER
  int64_t size = 0;
  int64_t accessed = 0;  // seconds since 1970 (UTC)
  int64_t written = 0;
  unsigned mode = 0666;  // permission bits, where the host has them
  long owner = -1;       // the owning user and group, where the host has
  long group = -1;       // them (-1 where it has not)
  int64_t dir_size = 0;  // for a directory: the bytes of its entries (0
                         // where the host does not say)
  file_identity id;      // which file it is, where the host tells at once
};

enum follow_links { NO_FOLLOW, FOLLOW };

// The status of the entry a path names. ENOENT when there is none.
int sys_stat(const host_path& path, follow_links follow, file_status* status);

// Gives the entry (not what a link points to) to `owner` and `group`,
// and, with `mode` >= 0, those permission bits. 0 where the host has no
// owners.
int sys_give(const host_path& path, long owner, long group, int mode);

// The system's lists of users and of groups, whole, in the form POSIX
// keeps them (/etc/passwd and /etc/group); false where the host has none.
bool sys_account_lists(std::string* users, std::string* groups);

// Whether the host keeps a system log that datagrams reach (POSIX's
// syslog), and one datagram sent to the local socket at `path` (its
// /dev/log): 0 or the error; ENOTSUP where the host has no such socket.
bool sys_has_system_log();
// Whether standard output is a terminal (a console), where a view may be
// drawn again in place.
bool sys_output_is_terminal();
int sys_send_datagram(const host_path& path, const std::string& bytes);

// Whether this process may read (or write) what `path` names, as the host
// would let it now: *can. One question of the host.
int sys_may_access(const host_path& path, bool write, bool* can);

// Whether this process may make, rename and remove names in the
// directory `dir`, as the host would let it now: 0, or the error those
// steps would meet (EACCES, EROFS). 0 where the host does not say before
// the step.
int sys_may_change_names(const host_path& dir);

// The user the process acts as (-1 where the host has no such notion).
long sys_effective_user();

// Whether two paths name one file, links followed. *same is false when
// either is absent.
int sys_same_file(const host_path& a, const host_path& b, bool* same);

// The identity of the file a path names, links followed.
int sys_identity(const host_path& path, file_identity* id);

// ---- Directories ----

// Every name in `dir` but "." and ".." for which `keep` is true, in no
// particular order, read now. Names that are no valid text on the host
// (UTF-16 on Windows) are passed over.
int sys_list_names(const host_path& dir,
                   const std::function<bool(std::string_view)>& keep,
                   std::vector<std::string>* names);

// Every entry of `dir` but "." and "..", hidden ones included, with its
// kind (a link is ENTRY_OTHER), size and time; an entry that vanishes
// while it is read is passed over.
int sys_list_entries(const host_path& dir, std::vector<dir_entry>* entries);

// On a host whose names ignore case: the entry of `dir` that the host
// finds for `name` asked alone, spelt as the directory holds it; ENOENT,
// or ENOTSUP when only a listing can tell (the host also matched an alias
// such as an 8.3 name). A host whose names keep their case returns
// ENOTSUP.
int sys_find_name(const host_path& dir, const std::string& name,
                  std::string* spelt);

int sys_make_directory(const host_path& path);

// Makes the directory's entries durable (0 where the host has no notion).
int sys_sync_directory(const host_path& dir);

// ---- Files ----

enum sys_access {
  ACCESS_READ,
  ACCESS_READ_WRITE,
  ACCESS_APPEND,  // read and write, every write at the end
  ACCESS_READ_LINKED,  // read only, a final symbolic link followed
};

// Opens an existing regular file, never following a final symbolic link
// (but with ACCESS_READ_LINKED) and never waiting on a FIFO or device: EISDIR, ENOTREG for what is not a
// regular file. `file` holds no handle; on success it has the handle, its
// length at the open and whether it appends.
int sys_open(const host_path& path, sys_access access, host_file* file);

// Creates a new file exclusively (EEXIST when the name exists, in any case
// where names ignore it), open for `access`, with permission bits `mode`
// past the umask where the host has them (-1: the host's default for a new
// file). `file` as for sys_open, its length 0.
int sys_create(const host_path& path, sys_access access, int mode,
               host_file* file);

int sys_close(host_file* file);

// Reads up to `count` bytes at the file's offset: *got is 0 at the end.
int sys_read(host_file* file, void* buffer, size_t count, int64_t* got);

// Reads up to `count` bytes at `offset`, leaving the file's offset alone.
int sys_read_at(host_file* file, int64_t offset, void* buffer, size_t count,
                int64_t* got);

// Writes all `count` bytes at the file's offset (at its end for
// ACCESS_APPEND), or fails.
int sys_write(host_file* file, const void* data, size_t count);

int sys_seek(host_file* file, int64_t offset);

// The file's length as the host knows it now.
int sys_length(host_file* file, int64_t* length);

int sys_truncate(host_file* file, int64_t length);

// Makes the file's data durable.
int sys_sync(host_file* file);

enum rename_mode {
  RENAME_KEEP,     // fails with EEXIST when the target exists in any case
  RENAME_REPLACE,  // replaces the target in one step
};
int sys_rename(const host_path& from, const host_path& to, rename_mode mode);

int sys_remove(const host_path& path);

// ---- Names relative to an open directory ----

// A directory held open so that its entries are named by their names
// alone: a descriptor on POSIX, so that no call walks the directory's path
// again. Where the host has no such handle (Windows), `handle` stays -1
// and the calls below join the directory's path and the name.
struct sys_dir {
  host_path path;
  intptr_t handle = -1;
};

// Opens `dir->path` for the calls below: 0 with the handle, or the error
// (ENOTSUP where the host has no handles to give), `dir` left without one.
int sys_open_dir(sys_dir* dir);
void sys_close_dir(sys_dir* dir);

// sys_stat, sys_open, sys_create, sys_rename, sys_remove and
// sys_sync_directory for entry `name` of a directory: relative to its
// handle, or, for one without (both directories, for a rename), by the
// directory's path and the name joined.
int sys_stat_in(const sys_dir& dir, const char* name, follow_links follow,
                file_status* status);
int sys_open_in(const sys_dir& dir, const char* name, sys_access access,
                host_file* file);
int sys_create_in(const sys_dir& dir, const char* name, sys_access access,
                  int mode, host_file* file);
int sys_rename_in(const sys_dir& from_dir, const char* from,
                  const sys_dir& to_dir, const char* to, rename_mode mode);
int sys_remove_in(const sys_dir& dir, const char* name);
int sys_sync_dir(const sys_dir& dir);

// ---- Waiting for a name to go ----

// A watch on directories for the removal or renaming of their entries
// (inotify on Linux): `handle` stays -1 where the host cannot watch, and
// a wait then only sleeps.
struct sys_watch {
  intptr_t handle = -1;
};
// Starts watching `dirs` (with `any_change`, for every change of an
// entry: made, written, removed, renamed); a directory that cannot be
// watched is passed over (the waits then run out their time).
void sys_watch_start(sys_watch* watch, const std::vector<host_path>& dirs,
                     bool any_change);
// Returns when an entry of a watched directory is removed or renamed (or
// changes at all, as started), true; or after `milliseconds`, false. An
// interruption is handled as ever (install_interrupt_handler).
bool sys_watch_wait(sys_watch* watch, int64_t milliseconds);
void sys_watch_end(sys_watch* watch);

// A clock that only goes forward, in milliseconds, for timing a wait.
int64_t sys_monotonic_ms();

// ---- Process, environment and clock ----

bool sys_env(const char* name, std::string* value);
long sys_process_id();
process_state sys_process_state(long pid);

// Seconds since 1970 (UTC).
int64_t sys_clock();

// The host's own zone, as the rules that local time is worked out from:
// false where the host has none (the caller takes five hours west). A
// value of TZ that portable code could not read is handed over too
// (`tz`, empty when TZ is unset or empty), for a host that reads zone
// names.
bool sys_zone(const std::string& tz, zone_rules* zone);

// ---- Streams, arguments, interruption ----

enum host_stream {
  STREAM_OUT,  // standard output
  STREAM_ERR,  // the console channel (standard error)
};

// Writes all `count` bytes to the stream, byte for byte.
int write_stream(host_stream stream, const char* data, size_t count);

// Installs the handler that, on an interruption (SIGINT, SIGTERM, SIGHUP,
// or the host's equivalent), asks interruption_may_run (host/cleanup.h)
// and, when it may, ends the process through sys_end_by_interrupt.
void install_interrupt_handler();

// Removes every path of the clean-up registry and ends the process as the
// interruption `signal_number` would. Safe in a handler; does not return.
[[noreturn]] void sys_end_by_interrupt(int signal_number);
