// The records that the host layer's two faces share: host.h, which the
// rest of Kavri calls, and system.h, which each host implements.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

// The error number of an operation refused because the file is not a
// regular file (a FIFO, a device, a symbolic link) where Kavri needs one.
// Directories give EISDIR.
constexpr int ENOTREG = 10001;

// A path on the host, as its own system calls take it ("/srv/ftn/outb",
// "C:\\ftn\\outb"): made only by the host layer, from a DOS path or from
// the host itself, so that a DOS path is never handed where a host path
// belongs.
struct host_path {
  std::string text;
  host_path() = default;
  explicit host_path(std::string path) : text(std::move(path)) {}
  bool empty() const { return text.empty(); }
  const char* c_str() const { return text.c_str(); }
  friend bool operator==(const host_path& a, const host_path& b) {
    return a.text == b.text;
  }
  friend bool operator!=(const host_path& a, const host_path& b) {
    return a.text != b.text;
  }
  friend bool operator<(const host_path& a, const host_path& b) {
    return a.text < b.text;
  }
};

// An open file. It closes itself when it goes out of scope; close_file
// closes it earlier and reports what the host says of the close.
struct host_file {
  intptr_t handle = -1;
  bool created = false;  // the open created the file
  host_path path;        // the host path it was opened by
  // The file's length as this handle knows it (from its create, from the
  // host, or from its own appends), or -1: a host may keep it so as not to
  // ask again for what it was told. No other program changes a file of a
  // node whose flag the run holds.
  int64_t length = -1;
  bool appending = false;  // every write goes at the end

  host_file() = default;
  host_file(const host_file&) = delete;
  host_file& operator=(const host_file&) = delete;
  ~host_file();
};

// Which file a name leads to: two names of one identity are one file (a
// hard link). `known` is false where the host cannot tell.
struct file_identity {
  uint64_t volume = 0, index = 0;
  bool known = false;
  friend bool operator==(const file_identity& a, const file_identity& b) {
    return a.known && b.known && a.volume == b.volume && a.index == b.index;
  }
};

enum entry_kind { ENTRY_FILE, ENTRY_DIRECTORY, ENTRY_OTHER };

struct dir_entry {
  std::string name;      // as the directory holds it
  entry_kind kind = ENTRY_OTHER;  // a link is ENTRY_OTHER
  int64_t size = 0;
  int64_t written = 0;   // last-write time, seconds since 1970 (UTC)
};

enum process_state {
  PROCESS_RUNNING,      // a process of that id runs on this host
  PROCESS_NOT_RUNNING,  // none does
  PROCESS_UNKNOWN,      // the host cannot tell
};

struct broken_time {
  int year = 0;  // four digits
  int month = 0;  // 1 to 12
  int day = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
};
