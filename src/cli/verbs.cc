#include "cli/verbs.h"

#include "text/ascii.h"

namespace {
const verb verbs[] = {
    // word, prefix, flavour, params, operation, check, per file, one node
    {"poll",   0, 'D', {0, "", false}, poll_destinations, nullptr, false, false},
    {"get",    0, 'D', {0, "", false}, request_file, nullptr, true, false},
    {"send",   0, 'D', {0, "", false}, send_files, check_attachment, true, false},
    {"stop",   0, '$', {0, "", false}, stop_destinations, nullptr, false, false},
    {"hold",   0, 'H', {'H', "", false}, reflavour_outbound, nullptr, false, false},
    {"crash",  0, 'C', {'C', "", false}, reflavour_outbound, nullptr, false, false},
    {"norm",   4, 'D', {'D', "", false}, reflavour_outbound, nullptr, false, false},
    {"dir",    3, 'D', {'D', "", false}, reflavour_outbound, nullptr, false, false},
    {"trunc",  5, 'D', {0, "#", false}, send_files, check_attachment, true, true},
    {"kill",   4, 'D', {0, "^", false}, send_files, check_attachment, true, true},
    {"update", 4, 'D', {0, "", true}, request_file, nullptr, true, false},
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
