// A directory that a run works in (an outbound, a zone's or a point's
// directory, an attachment's), resolved once a run: everything the run
// knows of it, and the one handle its entries are named through.
//
// Calling contract:
//   directory* d = directory_named(dos_path, &error);  // once per question is
//                                                   // cheap: one lookup
//   dir_stat(*d, "00010002.clo", ...), dir_open(...), dir_create(...) ...
//   note_made(*d, name) / note_gone(*d, name)  // after each change Kavri
//                                              // makes itself
//
// - A record is made the first time a directory is asked for, by its DOS
//   path or its host path, and lives until the run ends; a directory that
//   does not exist gets none (a verb may make it; a later call finds it).
//   Kavri never removes or renames a directory, so what the record says of
//   its place stays true for the run.
// - Entries are named by their names in the directory ("00010002.clo"):
//   on POSIX every call is relative to the directory's descriptor, opened
//   at the first call (openat, fstatat, renameat2, unlinkat); on Windows
//   the host path and the name are joined. Every call goes through the
//   boundary (host/boundary.h), as calls on whole paths do.
// - How a name is found whatever the case of its letters is chosen once,
//   when the record is made, from the host and the directory's size:
//   by the host itself (names ignore case), from the directory's listing
//   (read once, kept in step with Kavri's own changes), or by asking the
//   host for each spelling (a directory too large to list for a name).
//   No call asks which host or which size again.
// - A node's names are held (hold_prefix) while the run holds its busy
//   flag: what a listing read since says of them answers without asking
//   the host, since no program that keeps to the flags changes them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "host/dir_index.h"
#include "host/system.h"

struct directory;

// One way of finding a name whatever its case, chosen for a directory
// when its record is made.
struct case_strategy {
  // The name the directory holds for `name` (`which`: whether the name
  // itself answers); none, with *error when the host could not tell.
  std::optional<std::string> (*find_spelling)(directory& d,
                                            const std::string& name,
                                            int* error, spelling which);
  // Whether the directory holds `name` spelt exactly so: 0 with *present,
  // or the error that kept the host from telling.
  int (*exact)(directory& d, const std::string& name, bool* present);
  // A search that asks for a node's names in every case rather than
  // reading the listing (host.h, search_named_files).
  bool search_asks;
};

struct directory {
  sys_dir place;        // its host path and, once opened, its handle
  bool opened = false;  // the handle was asked for
  int64_t size = -1;    // the bytes of its entries at the first look
  const case_strategy* strategy = nullptr;
  dir_index index;      // its listing, where names keep their case
  // Names of held nodes that a search found regular: under the node's
  // flag they stay so until Kavri itself renames or removes them.
  std::set<std::string> regular;
  // Its directories that a path through it named, by the name asked for,
  // as the directory holds them: Kavri never renames or removes one.
  std::map<std::string, std::string> subdirectories;
  // Its drive-qualified DOS form, as flow lines name it, once asked for
  // (host.h, qualified_directory).
  std::string qualified;

  explicit directory(host_path path);
  directory(const directory&) = delete;
  directory& operator=(const directory&) = delete;
  ~directory();
};

// The record of a directory this run knows by its DOS path already, or
// null: no question of the host.
directory* known_directory_at(const std::string& dos_path);
// Remembers that a DOS path names the directory of `d` (host/paths.h
// resolves it).
void remember_directory_at(const std::string& dos_path, directory& d);

// The record of an existing host directory, made when first asked for.
directory& directory_of_host(const host_path& path);

// The record of the host directory that holds host path `path`, and the
// entry's name in it; null when that directory has no record yet.
directory* known_directory_holding(const host_path& path, std::string* name);

// The directory's handle, opened at the first call (host/system.h).
const sys_dir& place_of(directory& d);

// The host path of entry `name`.
host_path entry_path(const directory& d, const std::string& name);

// The calls of the boundary, for entry `name`.
int dir_stat(directory& d, const std::string& name, follow_links follow,
             file_status* status);
int dir_open(directory& d, const std::string& name, sys_access access,
             host_file* file);
int dir_create(directory& d, const std::string& name, sys_access access,
               int mode, host_file* file);
int dir_rename(directory& from_dir, const std::string& from,
               directory& to_dir, const std::string& to, rename_mode mode);
int dir_remove(directory& d, const std::string& name);
int dir_sync(directory& d);

// Keeps what the record knows in step with a change Kavri made itself.
void note_made(directory& d, const std::string& name);
void note_gone(directory& d, const std::string& name);

// Whether a search should ask rather than list in this directory.
bool ask_rather_than_list(const directory& d);
