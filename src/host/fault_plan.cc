// The injected failures of the test build; see fault.h. The plan is read
// here for every host; the host file kills or interrupts the process.
#include "host/fault.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

namespace {
enum fault_action { FAIL, KILL, TERM };

struct planned_fault {
  long call = 0;
  fault_action action = FAIL;
};

bool ends_with(const std::string& text, const char* end) {
  std::string e = end;
  return text.size() > e.size() &&
         text.compare(text.size() - e.size(), e.size(), e) == 0;
}

// KAVRI_FAULT as a map from call class to the faults planned for it.
std::multimap<std::string, planned_fault> read_plan() {
  std::multimap<std::string, planned_fault> plan;
  const char* wanted = getenv("KAVRI_FAULT");
  if (!wanted)
    return plan;
  std::stringstream items(wanted);
  std::string item;
  while (std::getline(items, item, ',')) {
    size_t colon = item.find(':');
    if (colon == std::string::npos)
      continue;
    planned_fault f;
    f.call = strtol(item.c_str() + colon + 1, nullptr, 10);
    f.action = ends_with(item, ":kill") ? KILL
               : ends_with(item, ":term") ? TERM
                                          : FAIL;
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
    if (const char* mark = getenv("KAVRI_FAULT_MARK"))
      if (FILE* f = fopen(mark, "w"))
        fclose(f);
    if (it->second.action == KILL)
      fault_kill();
    if (it->second.action == TERM)
      fault_interrupt();
    return EIO;
  }
  return 0;
}
