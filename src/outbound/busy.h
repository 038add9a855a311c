// Busy flags: how Kavri and a mailer keep out of each other's way.
//
// A node's busy flag is the file "nnnnmmmm.bsy" in its outbound directory
// (lower-case hexadecimal digits, as the mailer names it); a point's is
// "0000pppp.bsy" in its point directory. While it exists,
// the program that made it is working on that node's files, and no other
// program may change them; ".csy" means the same while the mailer calls.
//
// Calling sequence:
//   busy_flags flags;                        // one set for the run
//   take_busy_flag(outbound, d, &flags, &held_by, &error)      // each node
//   confirm_busy_flag(outbound, d, &flags, &held_by, &error)   // each node
//   ... create, append, rename and remove the node's files ...
//   // `flags` going out of scope removes every flag it took.
//
// - take_busy_flag creates the flag by its exact name; confirm_busy_flag,
//   called once every flag of the run is taken, looks for another
//   program's flag in another case and for the mailer's call flag, and
//   gives ours back when it finds one. Looking after ours exists means
//   that a mailer that makes its flag meanwhile either sees ours or is
//   seen; looking once all are taken means that one listing read then
//   answers for every node, and (as no program that keeps to the flags
//   changes a held node's names) answers the run's later questions about
//   them too (host.h, hold_names_in).
//
// - A flag is created exclusively (it is never taken over from another
//   program, and a stale one is never removed: the caller names it to the
//   user, with the process that holds it) and holds the process id on one
//   line. Only an existing flag makes a node busy; a flag that cannot be
//   made (or whose process id cannot be written) leaves the node alone
//   too, so that no file of a node is changed without its flag.
// - A flag taken is removed by release(), or when the set is destroyed: at
//   the end of the run, on every early return, and (through the host's interrupt clean-up)
//   when the process is interrupted by SIGINT, SIGTERM or SIGHUP. A kill
//   that cannot be caught leaves it, as it leaves the mailer's own.
// - Once a node's flag is confirmed, no other run can be at work on it:
//   the caller settles what a killed run left of a join there (ops/join.h)
//   before any verb works the node, and gives the flag back (release_one)
//   when that cannot be done.
// - Asking again for a node whose flag the set already holds is answered
//   from the set.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "outbound/destination.h"

struct busy_flag;

struct busy_flags {
  std::vector<std::unique_ptr<busy_flag>> held;
  // Removes every flag taken, reporting on the console each that cannot
  // be removed; false when one could not.
  bool release();
  busy_flags();
  busy_flags(const busy_flags&) = delete;
  busy_flags& operator=(const busy_flags&) = delete;
  ~busy_flags();
};

enum busy_result {
  BUSY_TAKEN,     // the flag is ours (or already was)
  BUSY_NODE,      // another program's flag exists: leave the node alone
  BUSY_FAILED,    // the flag could not be made, or its process id not
                  // written (no space, no inode, an I/O error): leave the
                  // node alone; nothing of ours is left
  BUSY_UNTAKEN,   // the node's directory is missing: the work meets its
                  // own failure there
};

// Takes the busy flag of `d` in `outbound`, the directory that holds its
// files (outbound/places.h). *flag_path is the flag: ours for BUSY_TAKEN
// and BUSY_FAILED, and for BUSY_NODE the one that exists, spelt as the
// directory holds it. For BUSY_FAILED, *error says why.
busy_result take_busy_flag(const std::string& outbound, const destination& d,
                           busy_flags* flags, std::string* flag_path,
                           int* error);

// After every flag of the run is taken: BUSY_TAKEN when no other flag of
// the node exists, with *place the directory that holds the flag, else
// BUSY_NODE or BUSY_FAILED as above, with our flag given back.
// BUSY_UNTAKEN for a node whose flag the set does not hold.
busy_result confirm_busy_flag(const std::string& outbound, const destination& d,
                              busy_flags* flags, std::string* flag_path,
                              int* error, directory** place);

// Gives back the flag of `d` that the set holds, as if it had never been
// taken; false (said on the console) when it could not be removed.
bool release_busy_flag(const std::string& outbound, const destination& d,
                       busy_flags* flags);

// For a dry run: whether the node is busy, looking at its flags without
// taking one. BUSY_NODE (with *flag_path the flag there, spelt as the
// directory holds it) when another program's flag or call flag exists, in
// any case; BUSY_FAILED with *error when the directory cannot tell;
// BUSY_UNTAKEN when the directory is missing; else BUSY_TAKEN: the real run
// would take the flag.
busy_result look_for_busy_flags(const std::string& outbound,
                                const destination& d, std::string* flag_path,
                                int* error);

// The process id that an existing flag holds on its first line, or -1
// when none can be read from it.
long flag_process_id(const std::string& flag_path);
// The same for a flag known by its host path.
long flag_process_id(const host_path& flag);
