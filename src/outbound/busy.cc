#include "outbound/busy.h"

#include <cerrno>

#include "outbound/names.h"
#include "text/dos_path.h"
#include "host/host.h"

struct busy_flag {
  std::string path;       // as messages name it
  std::string host_path;  // as it was created
  bool remove() {
    forget_host_path_on_interrupt(host_path);
    int error = remove_host_file(host_path);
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

// Whether a flag of that kind of the node exists, whatever its case: 0 when
// it does, ENOENT when not, or the error that kept the host from telling.
static int existing_flag(const std::string& outbound, const destination& d,
                         busy_kind kind, std::string* flag_path) {
  std::string spelt;
  int error = name_any_case(outbound, busy_flag_base(d, kind), &spelt);
  if (!error)
    *flag_path = outbound_file(outbound, spelt);
  return error;
}

long flag_process_id(const std::string& flag_path) {
  host_file file;
  if (open_existing(flag_path, OPEN_READ, &file) != 0)
    return -1;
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

busy_result take_busy_flag(const std::string& outbound, const destination& d,
                           busy_flags* flags, std::string* flag_path,
                           int* error_out) {
  *error_out = 0;
  std::string path = busy_flag_name(outbound, d, BUSY_BSY);
  for (const auto& flag : flags->held)
    if (flag->path == path) {
      *flag_path = path;
      return BUSY_TAKEN;
    }
  for (busy_kind kind : {BUSY_BSY, BUSY_CSY}) {
    int error = existing_flag(outbound, d, kind, flag_path);
    if (!error)
      return BUSY_NODE;
    if (error != ENOENT && directory_error(outbound) == 0) {
      // Unknown whether a flag is there: the node is not worked.
      *error_out = error;
      *flag_path = path;
      return BUSY_FAILED;
    }
  }
  host_file file;
  int error = create_exclusive(path, &file, CHECKED_BY_CALLER);
  if (error == EEXIST) {
    *flag_path = path;
    return BUSY_NODE;
  }
  if (error == ENOENT)
    return BUSY_UNTAKEN;
  if (error) {
    // No space, no inode, an I/O error: a mailer that starts a session
    // would see no flag, so the node is not worked.
    *error_out = error;
    *flag_path = path;
    return BUSY_FAILED;
  }
  auto flag = std::make_unique<busy_flag>();
  flag->path = path;
  flag->host_path = file.path;
  remove_host_path_on_interrupt(file.path);
  flags->held.push_back(std::move(flag));
  // A flag without its process id would look stale to the sysop, who might
  // remove it while Kavri works: it is taken away again.
  std::string pid = std::to_string(process_id()) + "\n";
  error = write_file(&file, pid.data(), pid.size());
  if (int close_error = close_file(&file); !error)
    error = close_error;
  if (error) {
    flags->held.back()->remove();
    flags->held.pop_back();
    *error_out = error;
    *flag_path = path;
    return BUSY_FAILED;
  }
  // The mailer may have begun to call the node meanwhile: it makes its
  // flag as the lower-case name, which is all that is asked for now (any
  // case was asked for before).
  std::string host_dir;
  bool have_host_dir = host_path_of(outbound, &host_dir);
  int64_t size = 0;
  std::string calling = busy_flag_base(d, BUSY_CSY);
  if (have_host_dir &&
      exact_file_size(host_dir + "/" + calling, &size) != ENOENT) {
    flags->held.back()->remove();
    flags->held.pop_back();
    *flag_path = outbound_file(outbound, calling);
    return BUSY_NODE;
  }
  *flag_path = path;
  // A temporary file of this node is a killed run's: nobody else writes it.
  // Kavri names it exactly so, so only that name is asked for: no listing
  // of a large outbound for a file that is almost never there.
  std::string leftover = temp_file_name(outbound, d);
  if (have_host_dir &&
      exact_file_size(host_dir + "/" + base_name(leftover), &size) == ENOENT)
    return BUSY_TAKEN;
  if (int e = remove_file(leftover); e && e != ENOENT) {
    console_line("Can't remove the leftover %s (%s).", leftover.c_str(),
                 error_text(e).c_str());
    flags->failed = true;
  }
  return BUSY_TAKEN;
}
