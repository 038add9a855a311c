// A directory of the queue as a run works in it (a node's directory, or a
// filebox): one handle, made once when the run finds the directory, and
// every file in it named by the handle and its base name.
//
// - The host is asked through the directory's record (host/directory.h):
//   a file's name is looked up in that one directory, whatever its case,
//   and nothing resolves a whole DOS path again.
// - The DOS text of a file (`text_of`) is formed only for what people and
//   the mailer read: messages, the change log and flow lines.
// - A directory that does not exist yet (a point's, before a verb makes
//   it; any, in a dry run) has no record: `record_of` finds it once it is
//   there, and says ENOENT until then.
#pragma once

#include <string>
#include <vector>

#include "host/host.h"
#include "host/temp_file.h"

struct node_dir {
  std::string text;  // its DOS path, as the run was given or formed it
  std::string head;  // `text` and its separator: a file is head + name
  // Found at the first call that needs it, and kept: a directory is never
  // removed or renamed while a run works in it.
  mutable directory* record = nullptr;
};

// The handle of the directory at DOS path `dos_dir` (no record yet).
node_dir node_dir_at(const std::string& dos_dir);

// The directory's record: 0, or ENOENT (or ENOTDIR, or the error that kept
// the host from telling) while it is not there.
int record_of(const node_dir& d, directory** record);

// A file of the queue: its directory's handle and its base name, as the
// directory spells it or as Kavri forms it for a new file.
struct node_file {
  const node_dir* dir = nullptr;
  std::string name;
};

inline node_file file_in(const node_dir& d, std::string name) {
  return node_file{&d, std::move(name)};
}

// Whether two handles are of one directory, and two files one name.
inline bool same_dir(const node_dir& a, const node_dir& b) {
  return &a == &b || a.text == b.text;
}
inline bool same_name(const node_file& a, const node_file& b) {
  return a.name == b.name && same_dir(*a.dir, *b.dir);
}

// The file's DOS path, for messages and flow lines.
inline std::string text_of(const node_file& f) { return f.dir->head + f.name; }

// The host's file calls (host/host.h) for a file of the queue, named
// relative to its directory's record; ENOENT where the directory is not
// there (exact_name: not present).
int open_existing(const node_file& f, open_mode mode, host_file* file);
int open_text_append(const node_file& f, host_file* file);
int create_exclusive(const node_file& f, host_file* file);
int regular_file_error(const node_file& f);
int remove_file(const node_file& f);
int rename_file(const node_file& from, const node_file& to);
// `from` and `to` in one directory.
int replace_file(const node_file& from, const node_file& to);
int same_file(const node_file& a, const node_file& b, bool* same);
int identity_of(const node_file& f, file_identity* id);
// The name the directory holds for `f` whatever its case (*spelt, a base
// name), or ENOENT.
int name_any_case(const node_file& f, std::string* spelt);
int exact_name(const node_file& f, bool* present);
int create_temp_file(temp_file* temp, const node_file& f,
                     const std::string& like, leftover_policy leftover);

// The interrupt clean-up's registry (host.h) for a file of the queue.
void remove_on_interrupt(const node_file& f);
void forget_on_interrupt(const node_file& f);

// The same for the directory itself.
int directory_error(const node_dir& d);
int may_change_names(const node_dir& d);
int sync_directory(const node_dir& d);
int search_files(const node_dir& d, const std::string& pattern, search_kind kind,
                 std::vector<found_file>* found);
int search_named_files(const node_dir& d, const std::string& pattern,
                       const std::vector<std::string>& names, search_kind kind,
                       std::vector<found_file>* found);
