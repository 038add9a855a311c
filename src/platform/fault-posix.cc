// The injected failures of the test build; see fault.h.
#include "platform/fault.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <sstream>
#include <string>

namespace {
struct planned_fault {
  long call = 0;
  bool kill = false;
  bool term = false;
};

// KAVRI_FAULT as class to planned faults, read once.
std::multimap<std::string, planned_fault> read_plan() {
  std::multimap<std::string, planned_fault> plan;
  const char* spec = getenv("KAVRI_FAULT");
  if (!spec)
    return plan;
  std::stringstream items(spec);
  std::string item;
  while (std::getline(items, item, ',')) {
    size_t colon = item.find(':');
    if (colon == std::string::npos)
      continue;
    planned_fault f;
    f.call = strtol(item.c_str() + colon + 1, nullptr, 10);
    f.kill = item.size() > 5 && item.compare(item.size() - 5, 5, ":kill") == 0;
    f.term = item.size() > 5 && item.compare(item.size() - 5, 5, ":term") == 0;
    plan.emplace(item.substr(0, colon), f);
  }
  return plan;
}
}  // namespace

int fault_at(const char* call_class) {
  static const std::multimap<std::string, planned_fault> plan = read_plan();
  static std::map<std::string, long> calls;
  if (plan.empty())
    return 0;
  long n = ++calls[call_class];
  auto range = plan.equal_range(call_class);
  for (auto it = range.first; it != range.second; ++it) {
    if (it->second.call != n)
      continue;
    if (const char* mark = getenv("KAVRI_FAULT_MARK")) {
      int fd = ::open(mark, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
      if (fd >= 0)
        ::close(fd);
    }
    if (it->second.kill)
      kill(getpid(), SIGKILL);
    if (it->second.term)
      kill(getpid(), SIGTERM);
    return EIO;
  }
  return 0;
}
