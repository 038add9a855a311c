// The environment, the arguments and processes, as every host reports
// them.
#include "host/host.h"
#include "host/system.h"

// Hands questions about the environment, processes and the host's conventions to the sys_ calls,
// and builds a directory watch on them. The watch starts in its constructor, keeps its handle
// across waits and ends in its destructor. A watch for changes that gets no handle compares
// directory times instead.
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

namespace {
std::vector<int64_t> written_times(const std::vector<host_path>& dirs) {
  std::vector<int64_t> times;
  for (const host_path& dir : dirs) {
    file_status status;
    // A failed status gives -1, so each directory keeps its slot and one that vanishes between two
    // looks shows as a change.
    times.push_back(sys_stat(dir, FOLLOW, &status) == 0 ? status.written : -1);
  }
  return times;
}
}  // namespace

removal_watch::removal_watch(const std::vector<std::string>& named,
                             watch_for kind)
    : what(kind) {
  for (const std::string& dir : named) {
    host_path host;
    if (directory_host_path(dir, &host))
      dirs.push_back(host);
  }
  sys_watch watch;
  sys_watch_start(&watch, dirs, what == WATCH_CHANGES);
  handle = watch.handle;
  if (handle < 0 && what == WATCH_CHANGES)
    times = written_times(dirs);
}

removal_watch::~removal_watch() {
  sys_watch watch;
  watch.handle = handle;
  sys_watch_end(&watch);
}

bool removal_watch::wait(int64_t milliseconds) {
  sys_watch watch;
  watch.handle = handle;
  if (handle >= 0 || what == WATCH_REMOVALS)
    return sys_watch_wait(&watch, milliseconds);
  // No notification: the directories' times, twice a second.
  for (int64_t left = milliseconds; left > 0; left -= 500) {
    // The last sleep is cut to what is left: 1200 ms is waited as 500, 500 and 200.
    sys_watch_wait(&watch, std::min<int64_t>(left, 500));
    std::vector<int64_t> now = written_times(dirs);
    if (now != times) {
      // The new times become the baseline, so the next wait does not report this change again.
      times = now;
      return true;
    }
  }
  return false;
}

int64_t monotonic_ms() { return sys_monotonic_ms(); }
