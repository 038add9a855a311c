#include "cli/verbs.h"

#include "outbound/names.h"
#include "text/ascii.h"

namespace {
const verb verbs[] = {
    // word, prefix, flavour, params, operation, check, per file,
    // after sending, makes directories, reads only, own option, searches,
    // arguments, help, own option's help
    {"poll", 0, 'D', {0, "", false}, poll_destinations, nullptr, false,
     AFTER_SEND_KEEP, true, false, nullptr, false, "DESTINATION...",
     "queue a call to each destination (an empty flow file)", nullptr},
    {"get", 0, 'D', {0, "", false}, request_file, check_request, true,
     AFTER_SEND_KEEP, true, false, nullptr, false,
     "FILE... DESTINATION... ['!PASSWORD']",
     "request files from each destination, and call it", nullptr},
    {"send", 0, 'D', {0, "", false}, send_files, check_attachment, true,
     AFTER_SEND_KEEP, true, false, nullptr, false, "FILE... DESTINATION...",
     "attach files for each destination", nullptr},
    {"stop", 0, '$', {0, "", false}, stop_destinations, nullptr, false,
     AFTER_SEND_KEEP, true, false, "--until=", true, "DESTINATION...",
     "stop calls to each destination (a stop marker and binkd's hold)",
     "hold binkd until then: +30m, +2h, +3d or 2026-12-24T06:00"},
    {"hold", 0, 'H', {'H', "", false}, reflavour_outbound, nullptr, false,
     AFTER_SEND_KEEP, false, false, nullptr, true, "DESTINATION...",
     "turn the mail queued for each destination to hold", nullptr},
    {"crash", 0, 'C', {'C', "", false}, reflavour_outbound, nullptr, false,
     AFTER_SEND_KEEP, false, false, nullptr, true, "DESTINATION...",
     "turn the mail queued for each destination to crash", nullptr},
    {"norm", 4, 'D', {'D', "", false}, reflavour_outbound, nullptr, false,
     AFTER_SEND_KEEP, false, false, nullptr, true, "DESTINATION...",
     "turn the mail queued for each destination to direct", nullptr},
    {"dir", 3, 'D', {'D', "", false}, reflavour_outbound, nullptr, false,
     AFTER_SEND_KEEP, false, false, nullptr, true, "DESTINATION...",
     "the same as norm (any word beginning with dir)", nullptr},
    {"trunc", 5, 'D', {0, flow_mark(FLOW_SEND_TRUNCATE), false}, send_files,
     check_attachment, true, AFTER_SEND_TRUNCATE, true, false, nullptr, false,
     "FILE... DESTINATION", "attach files, cut to nothing once sent",
     nullptr},
    {"kill", 4, 'D', {0, flow_mark(FLOW_SEND_DELETE), false}, send_files,
     check_attachment, true, AFTER_SEND_DELETE, true, false, nullptr, false,
     "FILE... DESTINATION", "attach files, deleted once sent", nullptr},
    {"update", 4, 'D', {0, "", true}, request_file, check_request, true,
     AFTER_SEND_KEEP, true, false, nullptr, false,
     "FILE... DESTINATION... ['!PASSWORD']",
     "request newer copies of your files (give their full paths)", nullptr},
    {"list", 0, 'D', {0, "", false}, list_queue, nullptr, false,
     AFTER_SEND_KEEP, false, true, "--json", false, "[DESTINATION...]",
     "show what is queued, and what will go wrong (changes nothing)",
     "one JSON object per node per line, for scripts"},
    {"release", 0, 'D', {'F', "", false}, reflavour_outbound, nullptr, false,
     AFTER_SEND_KEEP, false, false, nullptr, true, "DESTINATION...",
     "turn the mail queued for each destination to normal (FLO, OUT)",
     nullptr},
    {"resume", 0, 'D', {0, "", false}, resume_destinations, nullptr, false,
     AFTER_SEND_KEEP, false, false, nullptr, true, "DESTINATION...",
     "undo a stop: its markers, binkd's hold and its count of failed calls",
     nullptr},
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

verb_list all_verbs() { return {verbs, sizeof verbs / sizeof verbs[0]}; }
