#include "outbound/busy.h"

#include <cerrno>
#include <vector>

#include "outbound/names.h"
#include "text/dos_path.h"
#include "host/host.h"

struct busy_flag {
  std::string path;       // as messages name it
  host_path host;         // as it was created
  directory* place;       // the node's directory
  std::string name;       // the flag's name there
  std::string prefixes[2];  // the node's names, upper-cased
  bool confirmed = false;  // no other program's flag was found
  bool remove() {
    for (const std::string& prefix : prefixes)
      release_names_in(*place, prefix);
    // The flag is this run's own, made exclusively: it is removed by the
    // name it was made with, without asking what it is first, and then
    // forgotten by the clean-up, in one step.
    interruptions_wait one_step;
    int error = remove_own_file_in(*place, name);
    forget_host_path_on_interrupt(host);
    if (error && error != ENOENT) {
      console_line("Can't remove the busy flag %s (%s).", path.c_str(),
                   error_text(error).c_str());
      return false;
    }
    return true;
  }
};

busy_flags::busy_flags() = default;

bool busy_flags::release() {
  bool all = true;
  while (!held.empty()) {
    all = held.back()->remove() && all;
    held.pop_back();
  }
  return all;
}

busy_flags::~busy_flags() { release(); }

// The process id in an open flag, or -1.
static long process_id_in(host_file& file) {
  char text[32];
  int error;
  int64_t got = read_file(&file, text, sizeof text - 1, &error);
  if (got <= 0)
    return -1;
  long pid = 0;
  int64_t i = 0;
  while (i < got && (text[i] == ' ' || text[i] == '\t'))
    ++i;
  int64_t first = i;
  for (; i < got && text[i] >= '0' && text[i] <= '9' && pid < 100000000; ++i)
    pid = pid * 10 + (text[i] - '0');
  bool ends = i == got || text[i] == '\r' || text[i] == '\n' ||
              text[i] == ' ' || text[i] == '\t';
  return i > first && ends && pid > 0 ? pid : -1;
}

long flag_process_id(const std::string& flag_path) {
  host_file file;
  if (open_existing(flag_path, OPEN_READ, &file) != 0)
    return -1;
  return process_id_in(file);
}

long flag_process_id(const host_path& flag) {
  host_file file;
  if (open_host_file(flag, &file) != 0)
    return -1;
  return process_id_in(file);
}

// The flag named `name` in `place` that the set holds, or null.
static busy_flag* held_flag(busy_flags* flags, const directory* place,
                            const std::string& name) {
  for (const auto& flag : flags->held)
    if (flag->place == place && flag->name == name)
      return flag.get();
  return nullptr;
}

// Takes a flag of the set away again and forgets it; false when it could
// not be removed.
static bool give_back(busy_flags* flags, const busy_flag* flag) {
  for (auto it = flags->held.begin(); it != flags->held.end(); ++it)
    if (it->get() == flag) {
      bool removed = (*it)->remove();
      flags->held.erase(it);
      return removed;
    }
  return true;
}

bool release_busy_flag(const std::string& outbound, const destination& d,
                       busy_flags* flags) {
  int error = 0;
  directory* place = directory_named(outbound, &error);
  busy_flag* flag =
      place ? held_flag(flags, place, busy_flag_base(d, BUSY_BSY)) : nullptr;
  return !flag || give_back(flags, flag);
}

busy_result look_for_busy_flags(const std::string& outbound,
                                const destination& d, std::string* flag_path,
                                int* error) {
  *error = 0;
  *flag_path = busy_flag_name(outbound, d, BUSY_BSY);
  if (directory_error(outbound) == ENOENT)
    return BUSY_UNTAKEN;
  for (busy_kind kind : {BUSY_BSY, BUSY_CSY}) {
    std::string spelt;
    int e = name_any_case(outbound, busy_flag_base(d, kind), &spelt);
    if (e == 0) {
      *flag_path = outbound_file(outbound, spelt);
      return BUSY_NODE;
    }
    if (e != ENOENT) {
      *error = e;
      return BUSY_FAILED;
    }
  }
  return BUSY_TAKEN;
}

busy_result take_busy_flag(const std::string& outbound, const destination& d,
                           busy_flags* flags, std::string* flag_path,
                           int* error_out) {
  *error_out = 0;
  std::string name = busy_flag_base(d, BUSY_BSY);
  std::string path = outbound_file(outbound, name);
  *flag_path = path;
  int error = 0;
  directory* place = directory_named(outbound, &error);
  if (!place)
    return error == ENOENT || error == ENOTDIR ? BUSY_UNTAKEN
                                               : (*error_out = error,
                                                  BUSY_FAILED);
  if (held_flag(flags, place, name))
    return BUSY_TAKEN;
  // A call in progress is seen before our flag is made, so that our flag
  // can neither fail nor be left behind beside it. The mailer names it in
  // lower case; other spellings are looked for when the flag is confirmed.
  bool calling = false;
  std::string calling_flag = busy_flag_base(d, BUSY_CSY);
  if ((error = exact_name_in(*place, calling_flag, &calling)) != 0) {
    *error_out = error;
    return BUSY_FAILED;
  }
  if (calling) {
    *flag_path = outbound_file(outbound, calling_flag);
    return BUSY_NODE;
  }
  host_file file;
  // Made and known to the clean-up in one step.
  interruptions_wait one_step;
  error = create_flag_in(*place, name, &file);
  if (!error)
    remove_host_path_on_interrupt(file.path);
  if (error == EEXIST) {
    // Named as the directory holds it: a host that ignores case refuses
    // our name for a flag spelt otherwise.
    std::string spelt;
    if (name_any_case_in(*place, name, &spelt) == 0)
      *flag_path = outbound_file(outbound, spelt);
    return BUSY_NODE;
  }
  if (error == ENOENT)
    return BUSY_UNTAKEN;
  if (error) {
    // No space, no inode, an I/O error: a mailer that starts a session
    // would see no flag, so the node is not worked.
    *error_out = error;
    return BUSY_FAILED;
  }
  auto flag = std::make_unique<busy_flag>();
  flag->path = path;
  flag->host = file.path;
  flag->place = place;
  flag->name = std::move(name);
  flag->prefixes[0] = node_name_prefix(d);
  flag->prefixes[1] = temp_name_prefix(d);
  // A flag without its process id would look stale to the sysop, who might
  // remove it while Kavri works: it is taken away again.
  std::string pid = std::to_string(process_id()) + "\n";
  error = write_file(&file, pid.data(), pid.size());
  if (int close_error = close_file(&file); !error)
    error = close_error;
  busy_flag* taken = flag.get();
  flags->held.push_back(std::move(flag));
  if (error) {
    give_back(flags, taken);
    *error_out = error;
    return BUSY_FAILED;
  }
  for (const std::string& prefix : taken->prefixes)
    hold_names_in(*place, prefix);
  return BUSY_TAKEN;
}

busy_result confirm_busy_flag(const std::string& outbound, const destination& d,
                              busy_flags* flags, std::string* flag_path,
                              int* error_out, directory** held_in) {
  *error_out = 0;
  int error = 0;
  directory* place = directory_named(outbound, &error);
  busy_flag* flag =
      place ? held_flag(flags, place, busy_flag_base(d, BUSY_BSY)) : nullptr;
  if (!flag) {
    *flag_path = busy_flag_name(outbound, d, BUSY_BSY);
    return BUSY_UNTAKEN;
  }
  *flag_path = flag->path;
  if (flag->confirmed) {
    *held_in = place;
    return BUSY_TAKEN;
  }
  // Another program's flag in another case, or the mailer's call flag in
  // any case: asked now, after ours exists, so that a mailer that makes
  // its flag meanwhile sees ours, or is seen.
  std::string spelt;
  error = other_spelling_in(*place, flag->name, &spelt);
  if (error == ENOENT)
    error = name_any_case_in(*place, busy_flag_base(d, BUSY_CSY), &spelt);
  if (error != ENOENT) {
    give_back(flags, flag);
    if (error) {
      // Unknown whether a flag is there: the node is not worked.
      *error_out = error;
      return BUSY_FAILED;
    }
    *flag_path = outbound_file(outbound, spelt);
    return BUSY_NODE;
  }
  flag->confirmed = true;
  *held_in = place;
  return BUSY_TAKEN;
}
