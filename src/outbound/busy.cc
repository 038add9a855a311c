#include "outbound/busy.h"

#include <cerrno>

#include "outbound/names.h"
#include "host/host.h"

struct busy_flag {
  std::string path;
  bool remove() {
    forget_on_interrupt(path);
    int error = remove_file(path);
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

// An existing flag of that kind of the node, whatever its case.
static bool existing_flag(const std::string& outbound, const destination& d,
                          busy_kind kind, std::string* flag_path) {
  std::string spelt;
  if (!find_name_any_case(outbound, busy_flag_base(d, kind), &spelt))
    return false;
  *flag_path = outbound_file(outbound, spelt);
  return true;
}

busy_result take_busy_flag(const std::string& outbound, const destination& d,
                           busy_flags* flags, std::string* flag_path) {
  std::string path = busy_flag_name(outbound, d, BUSY_BSY);
  for (const auto& flag : flags->held)
    if (flag->path == path) {
      *flag_path = path;
      return BUSY_TAKEN;
    }
  if (existing_flag(outbound, d, BUSY_BSY, flag_path) ||
      existing_flag(outbound, d, BUSY_CSY, flag_path))
    return BUSY_NODE;
  host_file file;
  int error = create_exclusive(path, &file);
  if (error == EEXIST) {
    *flag_path = path;
    return BUSY_NODE;
  }
  if (error)
    return BUSY_UNTAKEN;
  auto flag = std::make_unique<busy_flag>();
  flag->path = path;
  remove_on_interrupt(path);
  // The flag is its existence; the process id in it only tells a sysop
  // who made it, so a flag whose id could not be written still serves.
  std::string pid = std::to_string(process_id()) + "\n";
  if (write_file(&file, pid.data(), pid.size()) != 0 || close_file(&file) != 0)
    console_line("Can't write the process id into %s; the flag holds "
                 "anyway.",
                 path.c_str());
  flags->held.push_back(std::move(flag));
  // The mailer may have begun to call the node meanwhile.
  if (existing_flag(outbound, d, BUSY_CSY, flag_path)) {
    flags->held.back()->remove();
    flags->held.pop_back();
    return BUSY_NODE;
  }
  *flag_path = path;
  // A temporary file of this node is a killed run's: nobody else writes it.
  std::string leftover = temp_file_name(outbound, d);
  if (int e = remove_file(leftover); e && e != ENOENT)
    console_line("Can't remove the leftover %s (%s).", leftover.c_str(),
                 error_text(e).c_str());
  return BUSY_TAKEN;
}
