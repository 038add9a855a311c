// The injected failures of the test build; see fault.h. The plan is read
// here for every host; the host file kills or interrupts the process.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/fault.h"
#include "text/dos_path.h"
#include "text/wildcard.h"

namespace {
// The actions fall into two groups: FAIL to HUP take effect inside fire, before the host makes the
// call, while the four with _AFTER are only noted there and carried out by fault_done once the
// call has returned.
enum fault_action {
  FAIL, END_OF_FILE, KILL, TERM, INT, HUP,
  KILL_AFTER, TERM_AFTER, INT_AFTER, HUP_AFTER,
};

// An "-after" action chosen for the call in progress: fired by fault_done.
fault_action pending_after = FAIL;
// Tells whether pending_after holds anything, since FAIL there is just a filler. There is one
// slot: when two such actions come due on the same call, the later item of the plan takes it.
bool after_pending = false;

struct planned_fault {
  call_class kind = call_class::write;
  std::string pattern;  // empty: every file
  long call = 1;        // the n-th call that the item covers
  fault_action action = FAIL;
  // Raised by fault_at for each call that passes the kind and the pattern; the item fires when it
  // equals `call`, so at most once a run.
  long seen = 0;        // calls covered so far
};

// The words of the plan, one per call_class, in its order.
const char* const class_words[] = {"write",  "read",     "open",  "create",
                                   "close",  "sync",     "rename", "remove",
                                   "truncate", "stat",   "seek",  "list"};
// Checks the number of words, not their order: read_class casts a word's index straight to
// call_class, so a new kind goes at the same place in both lists. The sum counts on `list` staying
// the last enumerator.
static_assert(sizeof class_words / sizeof class_words[0] ==
                  static_cast<size_t>(call_class::list) + 1,
              "one word for each call class");

[[noreturn]] void bad_plan(const std::string& item, const char* why) {
  fprintf(stderr, "KAVRI_FAULT: can't read '%s': %s\n", item.c_str(), why);
  abort();
}

bool read_class(const std::string& word, call_class* kind) {
  for (size_t i = 0; i < sizeof class_words / sizeof class_words[0]; ++i)
    if (word == class_words[i]) {
      *kind = static_cast<call_class>(i);
      return true;
    }
  return false;
}

bool read_action(const std::string& word, fault_action* action) {
  static const std::map<std::string, fault_action> actions = {
      {"fail", FAIL}, {"eof", END_OF_FILE}, {"kill", KILL},
      {"term", TERM}, {"int", INT},         {"hup", HUP},
      {"kill-after", KILL_AFTER}, {"term-after", TERM_AFTER},
      {"int-after", INT_AFTER},   {"hup-after", HUP_AFTER}};
  auto found = actions.find(word);
  if (found == actions.end())
    return false;
  *action = found->second;
  return true;
}

// Cuts the item at its colons first, so a pattern can hold none. "remove@*.$$1:2:kill" gives the
// kind remove, the pattern "*.$$1", call 2 and the action KILL.
planned_fault read_item(const std::string& item) {
  std::vector<std::string> parts;
  std::stringstream fields(item);
  std::string field;
  while (std::getline(fields, field, ':'))
    parts.push_back(field);
  if (parts.empty())
    bad_plan(item, "it is empty");
  planned_fault f;
  size_t at = parts[0].find('@');
  if (at != std::string::npos)
    f.pattern = parts[0].substr(at + 1);
  // Without an "@", `at` is npos and substr takes the whole field as the class word.
  if (!read_class(parts[0].substr(0, at), &f.kind))
    bad_plan(item, "no such call class");
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    // A number counts only as the first field after the class. In "write:kill:2" the 2 is looked
    // up as an action, and the plan is refused.
    if (!p.empty() && p.find_first_not_of("0123456789") == std::string::npos &&
        i == 1) {
      f.call = strtol(p.c_str(), nullptr, 10);
      if (f.call < 1)
        bad_plan(item, "calls count from 1");
    } else if (!read_action(p, &f.action)) {
      bad_plan(item, "no such action");
    }
  }
  if (f.action == END_OF_FILE && f.kind != call_class::read)
    bad_plan(item, "only a read can meet the end of its file");
  return f;
}

std::vector<planned_fault> read_plan() {
  std::vector<planned_fault> plan;
  const char* wanted = getenv("KAVRI_FAULT");
  if (!wanted || !*wanted)
    return plan;
  std::stringstream items(wanted);
  std::string item;
  while (std::getline(items, item, ','))
    plan.push_back(read_item(item));
  return plan;
}

// Returns what fault_at hands to its caller: an error number, FAULT_EOF, or 0 to let the call go
// ahead. The mark is made first, because a killed process could not make it afterwards.
int fire(const planned_fault& f) {
  if (const char* mark = getenv("KAVRI_FAULT_MARK"))
    if (FILE* file = fopen(mark, "w"))
      fclose(file);
  switch (f.action) {
    case FAIL:
      return EIO;
    case END_OF_FILE:
      return FAULT_EOF;
    case KILL:
      fault_kill();
      return EIO;
    // An interrupt that the run holds back for a moment (one_step) lets
    // the call go on as the host makes it, as a real signal would.
    case TERM:
      fault_interrupt(15);
      return 0;
    case INT:
      fault_interrupt(2);
      return 0;
    case HUP:
      fault_interrupt(1);
      return 0;
    case KILL_AFTER:
    case TERM_AFTER:
    case INT_AFTER:
    case HUP_AFTER:
      pending_after = f.action;
      after_pending = true;
      return 0;
  }
  return EIO;
}
}  // namespace

// Appends one line of six tab-separated fields, empty ones included, so a field's place tells its
// meaning. The file is opened once, at the first call. A byte of value 31 is written as "1f"; with
// a count of 0, `bytes` is not read and may be null.
void trace_call(const char* call, intptr_t handle, const std::string& path,
                const std::string& other, int64_t number, const void* bytes,
                size_t count) {
  static FILE* trace = [] {
    const char* name = getenv("KAVRI_TRACE");
    return name && *name ? fopen(name, "a") : nullptr;
  }();
  if (!trace)
    return;
  static const char hex[] = "0123456789abcdef";
  std::string line = std::string(call) + "\t" + std::to_string(handle) +
                     "\t" + path + "\t" + other + "\t" +
                     std::to_string(number) + "\t";
  const unsigned char* b = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < count; ++i) {
    line += hex[b[i] >> 4];
    line += hex[b[i] & 15];
  }
  line += "\n";
  // Written out at once: a killed run's trace ends at its last call.
  fputs(line.c_str(), trace);
  fflush(trace);
}

void fault_done() {
  if (!after_pending)
    return;
  // Cleared before the action runs, so that calls made by an interrupt's clean-up do not set it
  // off again.
  after_pending = false;
  switch (pending_after) {
    case KILL_AFTER:
      fault_kill();
      break;
    case TERM_AFTER:
      fault_interrupt(15);
      break;
    case INT_AFTER:
      fault_interrupt(2);
      break;
    case HUP_AFTER:
      fault_interrupt(1);
      break;
    default:
      break;
  }
}

// Reads the plan at the first call and keeps its counts for the life of the process.
int fault_at(call_class kind, const std::string& path) {
  static std::vector<planned_fault> plan = read_plan();
  int result = 0;
  for (planned_fault& f : plan) {
    if (f.kind != kind)
      continue;
    if (!f.pattern.empty() && !wildcard_match(f.pattern, base_name(path)))
      continue;
    // Every covering item counts the call, even when an earlier item has already made it fail:
    // with "write:1,write:2" the first write fails through the first item, and the second write
    // through the second. An item that comes due on a call already failed is passed over for good.
    if (++f.seen == f.call && !result)
      result = fire(f);
  }
  return result;
}
