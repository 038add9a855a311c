// A file built beside its target and put in the target's place whole.
// Both are named by their names in one directory, relative to its record
// (host/directory.h).
//
// Calling sequence:
//
//   temp_file temp;
//   if (int error = temp.create(dir, temp_name, target, LEFTOVER_REPLACED)) ...
//   write_file(&temp.file, ...) ...                        // the new bytes
//   int error = temp.finish();                             // optional
//   int error = temp.commit(target, COMMIT_REPLACE);
//
// create makes `temp_name` exclusively (a leftover of a killed run of the
// same name is removed first, or refused), with the permission bits of the file it
// replaces, and registers it to be removed if the process is interrupted.
// finish makes its data durable and closes it (so that a caller can close
// the files it read before the rename, as a host may refuse to replace an
// open file); commit finishes it if that was not done, renames it over the
// target (or to a new name), and makes the directory durable: at every instant the
// target's name holds either the old file or the new one, and once commit
// has renamed, `committed` is true even if the directory's sync then
// fails. Every other path (a failed write, a failed commit, leaving scope)
// removes the temporary file; discard does it at once and says whether it
// could. The temporary file's name must be one that no search and no
// mailer ever matches (outbound/names.h).
#pragma once

#include <string>

#include "host/host.h"

// What create does with a file already at the temporary name.
enum leftover_policy {
  LEFTOVER_REPLACED,  // a killed run's, of no use to anyone: removed first
  LEFTOVER_REFUSED,   // it may tell the next run something: EEXIST
};

enum commit_mode {
  COMMIT_REPLACE,  // over the existing target
  COMMIT_NEW,      // to a name that does not exist yet (EEXIST if it does)
};

struct temp_file {
  host_file file;
  directory* dir = nullptr;  // the directory of the file and its target
  std::string name;          // the temporary file's name there
  host_path host;            // and its host path, for the clean-up
  bool made = false;       // it exists and is this object's to remove
  bool committed = false;  // it has been renamed to its target
  int left = 0;  // a failed commit could not remove it: why (it is there)

  temp_file() = default;
  temp_file(const temp_file&) = delete;
  temp_file& operator=(const temp_file&) = delete;
  ~temp_file();

  // `like`: the file in `d` whose permission bits the new one takes, when
  // it exists ("" for none).
  int create(directory& d, const std::string& temp_name,
             const std::string& like, leftover_policy leftover);
  int finish();
  // `target`: its name in the same directory.
  int commit(const std::string& target, commit_mode mode);
  // Closes and removes the temporary file now: 0, or why it is still there.
  int discard();
  // The file (finished) stays where it is whatever happens next, the
  // interrupt clean-up included: the caller answers for it now. adopt()
  // takes it back.
  void keep();
  void adopt();
};
