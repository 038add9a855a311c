/*
 * Carries out file and directory operations on a queue directory through its handle. An operation
 * first asks record_of for the directory's record, which is looked up on first need and then kept
 * in the handle, and passes it with the base name to the matching host call. What a missing record
 * means depends on the operation: usually its error goes back to the caller, but a few queries
 * take it as a plain "no". A node_file holds only a pointer to its node_dir, so the handle must
 * outlive the files named through it.
 */
#include "outbound/node_dir.h"

#include <cerrno>

#include "host/directory.h"
#include "outbound/names.h"

node_dir node_dir_at(const std::string& dos_dir) {
  node_dir d;
  d.text = dos_dir;
  d.head = outbound_file(dos_dir, "");
  return d;
}

// Only a found record is kept. A failed lookup leaves the handle's record null, so the next call
// asks again and can find a directory made in the meantime.
int record_of(const node_dir& d, directory** record) {
  int error = 0;
  if (!d.record)
    d.record = directory_named(d.text, &error);
  *record = d.record;
  if (d.record)
    return 0;
  // A null record without an error code still has to come back as a failure, since callers use the
  // record whenever they get 0.
  return error ? error : ENOENT;
}

int open_existing(const node_file& f, open_mode mode, host_file* file) {
  directory* r = nullptr;
  if (int error = record_of(*f.dir, &r))
    return error;
  return open_existing(*r, f.name, mode, file);
}

int open_text_append(const node_file& f, host_file* file) {
  directory* r = nullptr;
  if (int error = record_of(*f.dir, &r))
    return error;
  return open_text_append(*r, f.name, file);
}

int create_exclusive(const node_file& f, host_file* file) {
  directory* r = nullptr;
  if (int error = record_of(*f.dir, &r))
    return error;
  return create_exclusive(*r, f.name, file);
}

int regular_file_error(const node_file& f) {
  directory* r = nullptr;
  if (int error = record_of(*f.dir, &r))
    return error;
  return regular_file_error(*r, f.name);
}

int remove_file(const node_file& f) {
  directory* r = nullptr;
  if (int error = record_of(*f.dir, &r))
    return error;
  return remove_file(*r, f.name);
}

int rename_file(const node_file& from, const node_file& to) {
  directory *a = nullptr, *b = nullptr;
  if (int error = record_of(*from.dir, &a))
    return error;
  if (int error = record_of(*to.dir, &b))
    return error;
  return rename_file(*a, from.name, *b, to.name);
}

// Only the record of `to` is looked up, and both names are resolved in it; the directory of `from`
// is not consulted.
int replace_file(const node_file& from, const node_file& to) {
  directory* r = nullptr;
  if (int error = record_of(*to.dir, &r))
    return error;
  return replace_file(*r, from.name, to.name);
}

int same_file(const node_file& a, const node_file& b, bool* same) {
  *same = false;
  directory *x = nullptr, *y = nullptr;
  // Any failure to get a record, not just ENOENT, counts as "not the same" and returns 0.
  if (record_of(*a.dir, &x) != 0 || record_of(*b.dir, &y) != 0)
    return 0;  // one of them is absent
  return same_file(*x, a.name, *y, b.name, same);
}

int identity_of(const node_file& f, file_identity* id) {
  *id = file_identity{};
  directory* r = nullptr;
  if (int error = record_of(*f.dir, &r))
    return error;
  return identity_of(*r, f.name, id);
}

int name_any_case(const node_file& f, std::string* spelt) {
  directory* r = nullptr;
  if (int error = record_of(*f.dir, &r))
    return error;
  return name_any_case_in(*r, f.name, spelt);
}

int exact_name(const node_file& f, bool* present) {
  *present = false;
  directory* r = nullptr;
  // A missing directory answers the question: the name is not present, which is success. Other
  // errors are returned, as they leave the answer unknown.
  if (int error = record_of(*f.dir, &r))
    return error == ENOENT || error == ENOTDIR ? 0 : error;
  return exact_name_in(*r, f.name, present);
}

int create_temp_file(temp_file* temp, const node_file& f,
                     const std::string& like, leftover_policy leftover) {
  directory* r = nullptr;
  if (int error = record_of(*f.dir, &r))
    return error;
  return temp->create(*r, f.name, like, leftover);
}

// Without a record nothing is registered. The path is formed from record and name just as
// forget_on_interrupt forms it, so the two calls name the same entry.
void remove_on_interrupt(const node_file& f) {
  directory* r = nullptr;
  if (record_of(*f.dir, &r) == 0)
    remove_host_path_on_interrupt(entry_path(*r, f.name));
}

void forget_on_interrupt(const node_file& f) {
  directory* r = nullptr;
  if (record_of(*f.dir, &r) == 0)
    forget_host_path_on_interrupt(entry_path(*r, f.name));
}

int directory_error(const node_dir& d) {
  directory* r = nullptr;
  if (record_of(d, &r) == 0)
    return 0;
  // With no record to ask, the directory's DOS text is examined instead, and that result replaces
  // record_of's error.
  return directory_error(d.text);
}

int may_change_names(const node_dir& d) {
  directory* r = nullptr;
  if (int error = record_of(d, &r))
    return error;
  return may_change_names(*r);
}

int sync_directory(const node_dir& d) {
  directory* r = nullptr;
  if (int error = record_of(d, &r))
    return error;
  return dir_sync(*r);
}

int search_files(const node_dir& d, const std::string& pattern, search_kind kind,
                 std::vector<found_file>* found) {
  // Cleared before the lookup, so that a missing directory leaves no results of an earlier search
  // behind.
  found->clear();
  directory* r = nullptr;
  if (int error = record_of(d, &r))
    return error;
  return search_files(*r, pattern, kind, found);
}

int search_named_files(const node_dir& d, const std::string& pattern,
                       const std::vector<std::string>& names, search_kind kind,
                       std::vector<found_file>* found) {
  found->clear();
  directory* r = nullptr;
  if (int error = record_of(d, &r))
    return error;
  return search_named_files(*r, pattern, names, kind, found);
}
