#include "cli/verbs.h"

#include "outbound/names.h"
#include "text/ascii.h"

namespace {
const verb verbs[] = {
    // word, prefix, flavour, params, operation, check, per file,
    // after sending, makes directories, reads only, own option, searches
    {"poll", 0, 'D', {0, "", false}, poll_destinations, nullptr, false,
     AFTER_SEND_KEEP, true, false, nullptr, false},
    {"get", 0, 'D', {0, "", false}, request_file, nullptr, true,
     AFTER_SEND_KEEP, true, false, nullptr, false},
    {"send", 0, 'D', {0, "", false}, send_files, check_attachment, true,
     AFTER_SEND_KEEP, true, false, nullptr, false},
    {"stop", 0, '$', {0, "", false}, stop_destinations, nullptr, false,
     AFTER_SEND_KEEP, true, false, "--until=", true},
    {"hold", 0, 'H', {'H', "", false}, reflavour_outbound, nullptr, false,
     AFTER_SEND_KEEP, false, false, nullptr, true},
    {"crash", 0, 'C', {'C', "", false}, reflavour_outbound, nullptr, false,
     AFTER_SEND_KEEP, false, false, nullptr, true},
    {"norm", 4, 'D', {'D', "", false}, reflavour_outbound, nullptr, false,
     AFTER_SEND_KEEP, false, false, nullptr, true},
    {"dir", 3, 'D', {'D', "", false}, reflavour_outbound, nullptr, false,
     AFTER_SEND_KEEP, false, false, nullptr, true},
    {"trunc", 5, 'D', {0, flow_mark(FLOW_SEND_TRUNCATE), false}, send_files, check_attachment, true,
     AFTER_SEND_TRUNCATE, true, false, nullptr, false},
    {"kill", 4, 'D', {0, flow_mark(FLOW_SEND_DELETE), false}, send_files, check_attachment, true,
     AFTER_SEND_DELETE, true, false, nullptr, false},
    {"update", 4, 'D', {0, "", true}, request_file, nullptr, true,
     AFTER_SEND_KEEP, true, false, nullptr, false},
    {"list", 0, 'D', {0, "", false}, list_queue, nullptr, false,
     AFTER_SEND_KEEP, false, true, "--json", false},
    {"resume", 0, 'D', {0, "", false}, resume_destinations, nullptr, false,
     AFTER_SEND_KEEP, false, false, nullptr, true},
};
}  // namespace

const verb* find_verb(const std::string& word) {
  for (const verb& v : verbs) {
    std::string name = v.word;
    if (v.prefix == 0 ? ascii_iequal(word, name)
                      : word.size() >= v.prefix &&
                            ascii_iequal(word.substr(0, v.prefix),
                                         name.substr(0, v.prefix)))
      return &v;
  }
  return nullptr;
}
