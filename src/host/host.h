// The host layer as the rest of Kavri sees it: every service that Kavri
// asks of the operating system, on DOS paths. It is portable code, the
// same for every host (src/host/); each host's system calls are in one
// file of src/platform/ behind host/system.h.
//
// Paths handed in are DOS paths (see text/dos_path.h): "X:" names a drive,
// "\" and "/" separate components, and each component is found whatever
// the case of its letters, exactly spelt names first (host/paths.h).
// README.md says how drives map onto host directories. Paths that come
// from the host are host_path (host/types.h), never DOS paths.
//
// Functions that can fail return 0 or an error number (errno values, or
// ENOTREG), unless said otherwise. Nothing here ends the process.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/types.h"

#if defined(__MINGW32__)
#define KAVRI_PRINTF(f, a) __attribute__((format(gnu_printf, f, a)))
#elif defined(__GNUC__)
#define KAVRI_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define KAVRI_PRINTF(f, a)
#endif



// The host path of the entry `name` of host directory `dir`.
host_path host_file_in(const host_path& dir, std::string_view name);

// The text of an error number, as the messages show it.
std::string error_text(int error);

// ---- Output channels ----

// Standard output, a text stream: every line end, "\n" or "\r\n", goes out
// as the host's (native_line_end). It is buffered, and flushed before every
// console write and by out_flush.
void out_print(const char* format, ...) KAVRI_PRINTF(1, 2);
void out_write(std::string_view text);
void out_flush();

// A step that makes durable what the collected lines of standard output
// report, run each time before they are written (out_flush, a full
// buffer, a console write): no line is shown before what it says is on
// disk, and a run that says many things syncs once per write rather than
// once per line. Console lines the step writes itself go out before the
// collected ones. Null: none.
void set_before_output(void (*hook)(void* context), void* context);

// The console channel (standard error), unbuffered; its line ends are the
// host's, as on standard output.
void console_print(const char* format, ...) KAVRI_PRINTF(1, 2);

// A line of Kavri's own on the console channel: the text and a line end.
void console_line(const char* format, ...) KAVRI_PRINTF(1, 2);

// Standard output byte for byte, for texts whose line ends are already the
// host's and whose other bytes must not be read as line ends (a listing of
// names as they stand in a directory).
void out_write_raw(std::string_view text);

// True where the host's names keep the case of their letters (POSIX): the
// names Kavri makes are then lower case, as mailers and tossers there
// write and open them; where case is ignored (Windows), upper case.
bool names_keep_case();

// The host's line end: "\n" on POSIX, "\r\n" on Windows.
const char* native_line_end();

// ---- Command line ----

// The program's arguments as UTF-8 texts, the program name first.
std::vector<std::string> program_arguments(int argc, char** argv);

// True when an argument that begins with "/" is a switch, as on DOS and
// Windows; false where "/" begins a host path.
bool slash_starts_switch();

// ---- Files ----


// Opens a text file for appending, creating it when absent (exactly as
// named) and setting file->created. An existing file that is not a regular
// file is refused (EISDIR, ENOTREG) without waiting on it.
int open_text_append(const std::string& path, host_file* file);

// Appends `text` to a text file that open_text_append opened, each "\n" as
// "\r\n", and hands it to the host at once. The text goes down whole or not at all: after a failed
// write the file is cut back to the length it had before; if that cut
// fails too, *undo_error holds its error.
int write_text(host_file* file, std::string_view text, int* undo_error);

// The last byte of an open file through `*last` (0 to 255), or -1 when the
// file is empty. 0 or the error.
int last_byte(host_file* file, int* last);

enum open_mode {
  OPEN_READ,        // read only
  OPEN_READ_WRITE,  // read and write
  // Read only, a symbolic link followed: a file that another program
  // owns and its user may keep anywhere (a configuration), never a queued
  // file.
  OPEN_READ_LINKED,
};

// Opens an existing regular file in binary mode; never creates one, never
// waits on a FIFO or device, and refuses a symbolic link (ENOTREG) but
// with OPEN_READ_LINKED.
int open_existing(const std::string& path, open_mode mode, host_file* file);

// Opens the existing regular file that a host path names exactly, to
// read it; never waits, never follows a final symbolic link.
int open_host_file(const host_path& path, host_file* file);

// Reads up to `count` bytes; the number read, 0 at the end, -1 on error
// (the error number in *error).
int64_t read_file(host_file* file, void* buffer, size_t count, int* error);

// Writes all `count` bytes, or fails.
int write_file(host_file* file, const void* buffer, size_t count);

int seek_file(host_file* file, int64_t offset);

// The file's length in bytes through `*length`. 0 or the error.
int file_length(host_file* file, int64_t* length);

// The largest copy buffer that copies take: 1 MiB, and a few KiB in the
// test build, so that small files cross several chunks there.
int64_t copy_buffer_limit();

// Cuts an open file back to `length` bytes.
int truncate_file(host_file* file, int64_t length);

// Makes the file's data durable: on return it survives a power loss.
int sync_file(host_file* file);

// Makes the directory's entries durable: a rename or remove in it done
// before the call survives a power loss. A host without the notion returns 0.
int sync_directory(const std::string& directory);

// Closes the file now, reporting what the host says of the close.
int close_file(host_file* file);

// The mailer reads and changes the outbound as the user who owns it. When
// the run acts as another user, every file and directory it makes from now
// on is given to the owner and group of `outbound` (a directory also its
// mode), so that the mailer can work them; a file that replaces another
// keeps that one's owner, group and mode. Only root can give files away:
// for any other user who is not the owner, false, with why in *refusal,
// and nothing of the run may be written. Whoever runs Kavri, the owner of
// `outbound` is from now on the mailer's user (mailer_may).
bool give_new_files_to_owner_of(const std::string& outbound,
                                std::string* refusal);

// Whether the mailer's user (the outbound's owner, whoever runs Kavri:
// give_new_files_to_owner_of) may read or write the entry a DOS path
// names, as the host's permissions say for that user and its groups:
// *can, and that user's name. *can is true where the host has no owners.
enum access_wanted { ACCESS_TO_READ, ACCESS_TO_WRITE };
// Whether the mailer's user is known: else every answer is yes.
bool mailer_user_known();
int mailer_may(const std::string& path, access_wanted wanted, bool* can,
               std::string* user);
// The same for a host path. Through a symbolic link (of the file, or of
// a directory above it) the mailer must reach both the link and what it
// leads to: both are asked.
int mailer_may_at(const host_path& path, access_wanted wanted, bool* can,
                  std::string* user);

// The path with every symbolic link in it resolved (the file's and each
// directory's above it): the file a program that opens the path reaches.
// The path itself where the host cannot tell (nothing is there, or the
// host has no links).
host_path links_resolved(const host_path& path);

// Creates a new empty file exclusively: it fails with EEXIST when a file
// of that name exists, whatever the case of its letters. The file is
// created exactly as named and left open for writing.
// With CHECKED_BY_CALLER, the caller looks for names of that directory
// that differ from it only in case itself (a busy flag: after the create,
// see outbound/busy.h), and only the exclusive create is asked of the host.
enum case_check { CHECK_ANY_CASE, CHECKED_BY_CALLER };
int create_exclusive(const std::string& path, host_file* file,
                     case_check check = CHECK_ANY_CASE);

// Creates the temporary file `name` in `d` (named so that neither Kavri's
// searches nor a mailer's ever match it: outbound/names.h) exclusively,
// open for reading and writing, with the permission bits of the file
// `like` in `d` when it exists ("": none). The caller removes it on every
// path that does not rename it over its target, and removes a leftover
// one (EEXIST) before making a new one.
struct directory;
int create_temp(directory& d, const std::string& name, const std::string& like,
                host_file* file);

// Makes a directory exactly as named; EEXIST when an entry of that name
// exists, whatever its case.
int make_directory(const std::string& path);

// Whether this process may make, rename and remove names in `directory`
// now: 0, or the error those steps would meet (EACCES, EROFS).
int may_change_names(const std::string& directory);

// 0 when the path names an existing directory; else why not (ENOENT,
// ENOTDIR, or what the host says).
int directory_error(const std::string& path);

// 0 when the path names a directory of its own: not a symbolic link (or
// the host's equivalent) to one, which could lead anywhere. ELOOP for such
// a link, ENOTDIR for another entry, ENOENT when there is none.
int own_directory_error(const std::string& path);

// 0 when the path names a regular file (not a link to one), whatever the
// case of its name; else ENOENT, EISDIR, ENOTREG or the error of looking:
// what removing or renaming it would meet first.
int regular_file_error(const std::string& path);

// Removes a regular file (ENOTREG for anything else, EISDIR for a
// directory).
int remove_file(const std::string& path);

// Removes a file that this run created and still holds as its own (a busy
// flag), by its host path, without asking for its kind first.
int remove_own_file(const host_path& path);

// Renames a regular file. Never replaces an existing target, whatever the
// case of its letters: that fails with EEXIST.
int rename_file(const std::string& from, const std::string& to);

// Renames `from` over the existing file `to`, both in `d` (keeping the
// spelling that the directory holds for `to`), replacing it in one step:
// at every instant the name `to` names either the old file or the new one.
int replace_file(directory& d, const std::string& from, const std::string& to);

// Whether two paths name the same file (the same device and inode, or the
// host's equivalent), links followed. *same is false when either is absent;
// an error when the host cannot tell.
int same_file(const std::string& a, const std::string& b, bool* same);

// Which file a path names (host/types.h), links followed: 0, ENOENT, or
// what the host says.
int identity_of(const std::string& path, file_identity* id);

// Last-access and last-write times, seconds since 1970 (UTC).
int file_times(const std::string& path, int64_t* accessed, int64_t* written);

// Tells the host that this run asks of `directory` only for names whose
// upper-cased form begins with one of `upper_prefixes` (a node's digits),
// so that what it keeps of a large directory stays small. Other names are
// still found, at the cost of a listing of their own.
// With `list_now`, the directory is listed at once (for a verb that will
// search it anyway), and the listing answers the questions asked before
// the search too.
void narrow_directory(const std::string& directory,
                      const std::vector<std::string>& upper_prefixes,
                      bool list_now);

// The entry of `directory` whose name equals `name` whatever the case of
// a to z, spelt as the directory holds it; false when there is none.
// 0 with *spelt, ENOENT when there is none, or the error that kept the
// host from telling (a directory that could not be listed).
int name_any_case(const std::string& directory, const std::string& name,
                  std::string* spelt);

// Whether `directory` holds an entry spelt exactly `name`: 0 with
// *present, or the error that kept the host from telling. A listing read
// while the run holds the name's node answers; else the host is asked.
int exact_name(const std::string& directory, const std::string& name,
               bool* present);

// ---- Entries of a directory the run works in ----

// A directory that the run works in (an outbound, a zone's or a point's),
// resolved once a run (host/directory.h): its entries are then named by
// their names alone, and asked, made and removed relative to it.
struct directory;

// The directory that a DOS path names: null, with *error (ENOENT,
// ENOTDIR, or the error that kept the host from telling), when there is
// none. Asking again costs one lookup.
directory* directory_named(const std::string& dos_dir, int* error);

// exact_name and name_any_case for a directory's entry, and a spelling
// other than `name` itself.
int exact_name_in(directory& d, const std::string& name, bool* present);
int name_any_case_in(directory& d, const std::string& name,
                     std::string* spelt);
int other_spelling_in(directory& d, const std::string& name,
                      std::string* spelt);

// The calls above for entry `name` of directory `d`, named relative to
// its record: only the name is looked up, whatever its case, by the
// directory's own strategy. The same answers as the calls on whole paths.
int open_text_append(directory& d, const std::string& name, host_file* file);
int open_existing(directory& d, const std::string& name, open_mode mode,
                  host_file* file);
int regular_file_error(directory& d, const std::string& name);
int remove_file(directory& d, const std::string& name);
int rename_file(directory& from_dir, const std::string& from,
                directory& to_dir, const std::string& to);
int identity_of(directory& d, const std::string& name, file_identity* id);
int same_file(directory& da, const std::string& a, directory& db,
              const std::string& b, bool* same);
int create_exclusive(directory& d, const std::string& name, host_file* file);
int may_change_names(directory& d);

// create_exclusive with CHECKED_BY_CALLER, for a directory's entry.
int create_flag_in(directory& d, const std::string& name, host_file* file);

// Removes an entry that this run created and still holds as its own (a
// busy flag), without asking for its kind first.
int remove_own_file_in(directory& d, const std::string& name);

// The run holds the busy flag of the node whose names in `d` begin,
// upper-cased, with `upper_prefix` (outbound/busy.h): until
// release_names_in, no program that keeps to the flags changes those
// names, so what a listing read since says of them is not asked again.
void hold_names_in(directory& d, const std::string& upper_prefix);
void release_names_in(directory& d, const std::string& upper_prefix);

// True when a listing that the run read while it holds the names that
// begin, upper-cased, with `upper_prefix` shows that the directory has
// none: one query of what the run holds, no question of the host. False
// when no such listing tells (the caller asks for the names it wants).
bool held_none_begin(directory& d, const std::string& upper_prefix);

inline bool find_name_any_case(const std::string& directory,
                               const std::string& name, std::string* spelt) {
  return name_any_case(directory, name, spelt) == 0;
}

// ---- Directory search ----

enum search_kind {
  // Attachments and update times: a symbolic link counts as what it
  // points to; directories and other special files are never found.
  SEARCH_FILES,
  // The outbound's own files: every matching entry but directories is
  // returned, and `regular` tells whether it is a regular file (a link is
  // not), so that the caller can leave the others alone and say so.
  SEARCH_OUTBOUND,
  // Kavri's own files in the outbound, which no other search finds: as
  // SEARCH_OUTBOUND, but only names that begin with ".".
  SEARCH_OWN,
};

struct found_file {
  std::string name;      // as the directory holds it
  int64_t size = 0;
  bool regular = true;
  int status_error = 0;  // its status could not be read: size unknown
  file_identity id;      // which file it is, where the search could tell
};

// Lists the files that match the pattern's last component, in ascending
// order of their upper-cased names (ties: byte order). Names beginning
// with "." and names holding characters that no DOS name can hold are
// left out. A directory that cannot be read is an error; no match is not.
// The listing is taken when the call is made.
int search_files(const std::string& pattern, search_kind kind,
                 std::vector<found_file>* found);

// The same search, in a directory so large that asking for names costs
// less than listing it (host/paths.h), for only the names `names` (each exact but
// for the case of its letters, matching `pattern`): each is asked for in
// every case, and the listing is never read. Elsewhere, and where a name
// has too many letters to ask for every case, the pattern is searched.
int search_named_files(const std::string& pattern,
                       const std::vector<std::string>& names, search_kind kind,
                       std::vector<found_file>* found);

// The same two searches in directory `d`, for the names that match
// `pattern` (a name, no directory).
int search_files(directory& d, const std::string& pattern, search_kind kind,
                 std::vector<found_file>* found);
int search_named_files(directory& d, const std::string& pattern,
                       const std::vector<std::string>& names, search_kind kind,
                       std::vector<found_file>* found);

// ---- Reading a directory as it is ----



// Every entry of a directory but "." and "..", hidden ones included, in
// no particular order. An entry that vanishes while it is read is passed
// over. 0 or the error of reading the directory.
int list_directory(const std::string& directory, std::vector<dir_entry>* entries);

// The host path that a DOS path names with every component as written
// (no case is matched): what a program that opens it case-sensitively
// opens. False when no drive holds it.
bool host_path_as_written(const std::string& dos_path, host_path* host);

// The size of the regular file that a host path names exactly, links
// followed. 0, ENOENT, ENOTREG, or what the host says.
int exact_file_size(const host_path& path, int64_t* size);

// ---- Paths as a mailer reads them ----

// The drive-qualified, absolute form of a directory path: a relative one
// is taken from the current directory, one without a drive gets the
// mapped drive with the longest root that holds it. ".." and "." are
// worked out, separators become "\", and every component that exists is
// spelt as the directory holds it where the host tells case apart. The
// result ends in "\". False, with the reason in *why_not, when no drive
// holds the path.
bool qualified_directory(const std::string& directory, std::string* dos_form,
                         std::string* why_not);

// The host path that a DOS path names now, as an open would resolve it
// (each existing component spelt as the directory holds it); false when it
// names no place on this host.
bool host_path_of(const std::string& dos_path, host_path* host);

// The same for an existing directory, which the run then knows by that
// path: asked again, it costs no question of the host. False when the
// path names no directory.
bool directory_host_path(const std::string& dos_dir, host_path* host);

// ---- Process and clock ----

// The command of the host's shell that removes a file, for messages.
std::string removal_command(const host_path& path);

// Whether a DOS path names an existing entry.
bool entry_exists(const std::string& path);

// The configuration of the mailer that a run reads when none is named:
// the build's default (on Debian, binkd's /etc/binkd/binkd.cfg), or "".
// The test build takes KAVRI_TEST_DEFAULT_CONFIG instead when it is set.
std::string default_config_path();

// The directories the help's examples name, in the host's own form: on
// Debian binkd's /var/spool/ftn/files and /var/spool/ftn/outb, on Windows
// C:\files and C:\Outbound.
std::string example_files_directory();
std::string example_outbound();

// Where the sysop keeps the nodelist (NODELIST.NNN), by the build's
// default (on Debian /var/spool/ftn/nl.d), or "". The test build takes
// KAVRI_TEST_NODELIST_DIR instead when it is set.
std::string default_nodelist_directory();

// The directories where systemd keeps service units, in the order it reads
// them (none where the host has no systemd, or where systemd is not the
// service manager that runs: /run/systemd/system absent, so binkd is
// started by hand or by another init, and no unit's sandbox applies).
// The test build takes KAVRI_TEST_UNIT_DIRS instead when it is set.
std::vector<std::string> service_unit_directories();

// The value of an environment variable; false when it is not set.
bool env_value(const char* name, std::string* value);

// The process id, as busy flags record it.
long process_id();

process_state process_state_of(long pid);

// The standard-time offset west of UTC, in seconds: from TZ, and with TZ
// absent or empty from the host's own zone; 18000 where the host has no
// zone information at all.
int64_t standard_offset_west();


// The current local date and time, read once, in the same zone as
// standard_offset_west.
broken_time local_now();

// The current time, seconds since 1970 (UTC).
int64_t unix_now();

// A time (seconds since 1970, UTC) as a local date and time, in the same
// zone as local_now.
broken_time local_time_at(int64_t unix_time);

// A local date and time as seconds since 1970 (UTC), in the same zone;
// false when the date is not one.
bool unix_time_of(const broken_time& local, int64_t* unix_time);

// A watch on directories: for other programs to let go of nodes (the
// directories that hold their flags: WATCH_REMOVALS), or for any change of
// their entries (list --watch: WATCH_CHANGES). wait returns true when an
// entry is removed or renamed (or changes at all) where the host can tell,
// false after `milliseconds`; where it cannot, a wait for removals only
// sleeps, and one for changes looks at the directories' last-write times
// twice a second. An interruption ends the run as ever.
enum watch_for { WATCH_REMOVALS, WATCH_CHANGES };
struct removal_watch {
  explicit removal_watch(const std::vector<std::string>& dirs,
                         watch_for what = WATCH_REMOVALS);
  ~removal_watch();
  removal_watch(const removal_watch&) = delete;
  removal_watch& operator=(const removal_watch&) = delete;
  bool wait(int64_t milliseconds);
  intptr_t handle = -1;
  watch_for what;
  std::vector<host_path> dirs;
  std::vector<int64_t> times;  // where the host cannot watch: each dir's
};

// Whether standard output is a terminal, where a view is drawn in place.
bool output_is_terminal();

// Milliseconds of a clock that only goes forward.
int64_t monotonic_ms();

// Files to remove if the process is interrupted (SIGINT, SIGTERM, SIGHUP)
// before it removes them itself: busy flags and temporary files. A path is
// registered after it is created and forgotten before it is removed or
// renamed. At most a few dozen are registered at once (host/cleanup.h).
void remove_on_interrupt(const std::string& path);
void forget_on_interrupt(const std::string& path);
// The same for a file known by its host path (host_file::path).
void remove_host_path_on_interrupt(const host_path& path);
void forget_host_path_on_interrupt(const host_path& path);

// While one lives, an interruption waits until it is gone, so that a file
// is created and registered, or removed and forgotten, as one step: an
// interruption never leaves a flag or temporary file that the clean-up
// does not know of, nor removes a name that another program has made
// again since. The first one installs the interrupt handler. They nest.
struct interruptions_wait {
  interruptions_wait();
  ~interruptions_wait();
  interruptions_wait(const interruptions_wait&) = delete;
  interruptions_wait& operator=(const interruptions_wait&) = delete;
};
