// How a DOS path becomes a host path, written once for every host: drive
// roots, "..", the case-blind lookup of each component (the directory
// index where names keep their case, the host itself where they do not),
// and the caches that make a run ask each directory once. Used by the
// other units of this folder; everything above the host layer sees only
// host.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/dir_index.h"
#include "host/host.h"

// The root of drive `drive` on the host: its KAVRI_DRIVE_<X> setting made
// absolute, else the host's own root for the letter; none when the drive
// does not exist here.
const std::optional<host_path>& drive_root(char drive);

// `dir` and a name in it.
host_path join(const host_path& dir, std::string_view name);


struct directory;

struct resolved_path {
  host_path host;       // the host path to use
  bool exists = false;  // it names an existing entry
  // The directory that holds it, when the run has its record already
  // (host/directory.h), and its name there: calls are made relative to it.
  directory* in = nullptr;
  std::string name;
};

// Maps a DOS path onto the host. Each component is matched against its
// directory exactly first, then whatever the case of its letters; a
// component that matches nothing, and all after it, stay as written, so a
// new file gets its name exactly as Kavri formed it. 0, ENOENT for a drive
// that does not exist, or the error that kept the host from telling
// whether a component exists in another case.
int resolve(const std::string& dos_path, resolved_path* out);

// The same for entry `name` of a directory the run has the record of:
// only the name is looked up, by the directory's own strategy.
int resolve_entry(directory& d, std::string name, resolved_path* out);

// The same for a directory; one that exists is remembered for the run
// (Kavri never removes or renames a directory).
int resolve_directory(const std::string& dos_path, resolved_path* out);

// Whether a DOS path is a directory this run resolved already.
bool known_directory(const std::string& dos_path);

// The name that host directory `dir` holds for `name` whatever its case
// (`which` says whether the name itself answers). When the directory had
// to be listed and could not be, *error says why.
std::optional<std::string> spelling_of(const host_path& dir,
                                       const std::string& name, int* error,
                                       spelling which = ANY_SPELLING);

// Keep the index in step with a change that Kavri made itself.
void note_created(const host_path& path);
void note_removed(const host_path& path);

// Whether a search of this run found the file regular in a held node's
// directory: under the node's flag it stays so until Kavri itself renames
// or removes it, so its kind is not asked again.
bool known_regular(const host_path& path);
