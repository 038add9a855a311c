// The host layer: every service that Kavri asks of the operating system.
// Paths handed in are DOS paths; see dos_path.h for how they are read and
// README.md for how drives map onto host directories. Functions that can
// fail return 0 or an error number (errno values), unless said otherwise.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- Output channels ----

// Standard output, a text stream: every "\n" goes out as "\r\n".
void out_print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void out_write(std::string_view text);

// The console channel (standard error), written byte for byte.
void console_print(const char* format, ...)
    __attribute__((format(printf, 1, 2)));

// ---- Files ----

// An open file. It closes itself when it goes out of scope.
struct host_file {
  intptr_t handle = -1;
  bool created = false;  // the open created the file

  host_file() = default;
  host_file(const host_file&) = delete;
  host_file& operator=(const host_file&) = delete;
  ~host_file();
};

// Opens a text file for appending, creating it when absent.
int open_text_append(const std::string& path, host_file* file);

// Appends `text` to a text file, each "\n" as "\r\n", and hands it to the
// host at once. The text goes down whole or not at all: after a failed
// write the file is cut back to the length it had before.
int write_text(host_file* file, std::string_view text);

enum open_mode {
  OPEN_READ,        // read only
  OPEN_APPEND,      // write only, every write at the end
  OPEN_READ_WRITE,  // read and write
};

// Opens an existing file in binary mode; never creates one.
int open_existing(const std::string& path, open_mode mode, host_file* file);

// Reads up to `count` bytes; the number read, 0 at the end, -1 on error
// (the error number in *error).
int64_t read_file(host_file* file, void* buffer, size_t count, int* error);

// Writes all `count` bytes, or fails.
int write_file(host_file* file, const void* buffer, size_t count);

enum seek_origin { FROM_START, FROM_END };
int seek_file(host_file* file, int64_t offset, seek_origin origin);

// The file's length in bytes, or -1.
int64_t file_length(host_file* file);

// Cuts the file (or extends it with zeros) to `length` bytes.
int truncate_file(host_file* file, int64_t length);

// Closes the file now, reporting what the host says of the close.
int close_file(host_file* file);

int remove_file(const std::string& path);

// Renames a file. Never replaces an existing target, whatever the case of
// its letters: that fails with EEXIST.
int rename_file(const std::string& from, const std::string& to);

// Last-access and last-write times, seconds since 1970 (UTC).
int file_times(const std::string& path, int64_t* accessed, int64_t* written);

// ---- Directory search ----

struct found_file {
  std::string name;  // as the directory holds it
  int64_t size = 0;
};

// Lists the regular files that match the pattern's last component, in
// ascending order of their upper-cased names. Names longer than 12
// characters, names beginning with "." and names holding characters that
// no DOS name can hold are left out. A directory that cannot be read is an
// error; no match is not.
int search_files(const std::string& pattern, std::vector<found_file>* found);

// ---- Process and clock ----

// The current directory in drive-qualified form ("C:\home\op"). When no
// drive holds it, false, with the reason in *why_not.
bool current_directory(std::string* dos_form, std::string* why_not);

// The value of an environment variable; false when it is not set.
bool env_value(const char* name, std::string* value);

// The standard-time offset west of UTC, in seconds, as the host reads the
// TZ setting.
int64_t host_standard_offset_west();

struct broken_time {
  int year = 0;  // four digits
  int month = 0;  // 1 to 12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};

// The current local date and time, read once.
broken_time local_now();
