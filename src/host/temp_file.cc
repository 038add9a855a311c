#include "host/temp_file.h"

#include <cerrno>

#include "host/directory.h"

temp_file::~temp_file() { discard(); }

int temp_file::create(directory& d, const std::string& temp_name,
                      const std::string& like, leftover_policy leftover) {
  discard();
  dir = &d;
  name = temp_name;
  host = entry_path(d, temp_name);
  interruptions_wait one_step;  // made and known to the clean-up at once
  int error = create_temp(d, temp_name, like, &file);
  if (error == EEXIST && leftover == LEFTOVER_REPLACED &&
      remove_file(d, temp_name) == 0)
    error = create_temp(d, temp_name, like, &file);
  if (error)
    return error;
  made = true;
  remove_host_path_on_interrupt(host);
  return 0;
}

int temp_file::finish() {
  if (file.handle == -1)
    return 0;
  int error = sync_file(&file);
  if (int close_error = close_file(&file); !error)
    error = close_error;
  return error;
}

int temp_file::commit(const std::string& target, commit_mode mode) {
  int error = finish();
  if (error) {
    left = discard();
    return error;
  }
  {
    // Renamed and forgotten by the clean-up in one step: it never removes
    // a name that is the target's now.
    interruptions_wait one_step;
    error = mode == COMMIT_REPLACE ? replace_file(*dir, name, target)
                                   : rename_file(*dir, name, *dir, target);
    if (!error) {
      forget_host_path_on_interrupt(host);
      made = false;
      committed = true;
    }
  }
  if (error) {
    left = discard();
    return error;
  }
  // The rename must be on disk before the caller removes what the new file
  // holds: until it is, the old target may be all that a power loss leaves.
  return dir_sync(*dir);
}

int temp_file::discard() {
  if (!made)
    return 0;
  close_file(&file);
  interruptions_wait one_step;
  made = false;
  int error = remove_file(*dir, name);
  forget_host_path_on_interrupt(host);
  return error;
}

void temp_file::keep() {
  if (!made)
    return;
  close_file(&file);
  forget_host_path_on_interrupt(host);
  made = false;
}

void temp_file::adopt() {
  if (made)
    return;
  made = true;
  remove_host_path_on_interrupt(host);
}
