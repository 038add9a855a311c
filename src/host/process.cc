// The environment, the arguments and processes, as every host reports
// them.
#include "host/host.h"
#include "host/system.h"

bool env_value(const char* name, std::string* value) {
  return sys_env(name, value);
}

long process_id() { return sys_process_id(); }

process_state process_state_of(long pid) { return sys_process_state(pid); }

std::vector<std::string> program_arguments(int argc, char** argv) {
  return sys_arguments(argc, argv);
}

bool slash_starts_switch() { return sys_slash_starts_switch(); }

const char* native_line_end() { return sys_line_end(); }

bool names_keep_case() { return !sys_names_ignore_case(); }

std::string removal_command(const host_path& path) {
  return sys_removal_command(path);
}

removal_watch::removal_watch(const std::vector<std::string>& dos_dirs) {
  std::vector<host_path> dirs;
  for (const std::string& dos : dos_dirs) {
    host_path host;
    if (directory_host_path(dos, &host))
      dirs.push_back(host);
  }
  sys_watch watch;
  sys_watch_start(&watch, dirs);
  handle = watch.handle;
}

removal_watch::~removal_watch() {
  sys_watch watch;
  watch.handle = handle;
  sys_watch_end(&watch);
}

void removal_watch::wait(int64_t milliseconds) {
  sys_watch watch;
  watch.handle = handle;
  sys_watch_wait(&watch, milliseconds);
}

int64_t monotonic_ms() { return sys_monotonic_ms(); }
