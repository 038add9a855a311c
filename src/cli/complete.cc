#include "cli/complete.h"

#include <algorithm>
#include <set>

#include "cli/configuration.h"
#include "cli/verbs.h"
#include "host/host.h"
#include "outbound/queue.h"
#include "text/ascii.h"

namespace {
// The options every verb takes after it.
const char* const RUN_WIDE[] = {"--config=", "--nodelist=", "--dry-run",
                                "--wait",    "--wait=",     "--help"};
// The flavour switches, as the command line reads them (-P aside).
const char* const SWITCHES[] = {"-C", "-H", "-D", "-F", "-N", "-O", "-Q", "-S",
                                "-c", "-h", "-d", "-f", "-n", "-o", "-q", "-s"};

bool begins(const std::string& word, const std::string& start) {
  return word.compare(0, start.size(), start) == 0;
}

// The addresses to offer: those of binkd's node lines (the configuration
// the command line names, else KAVRI_CONFIG, else binkd's own, includes
// and all, as every verb reads it), and every node the outbound holds mail
// for. The words' --config and -P count; nothing is said on the console
// that the completion would show.
std::set<std::string> addresses(const std::vector<std::string>& words,
                                const verb* v, const std::string& typed) {
  command_line line;
  line.run_verb = v ? v : find_verb("list");
  for (size_t i = 2; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (begins(w, "--config="))
      line.config_path = w.substr(9);
    else if (w == "--config" && i + 1 < words.size())
      line.config_path = words[i + 1];
    else if (begins(w, "--nodelist=")) {
      line.nodelist_path = w.substr(11);
      line.nodelist_given = true;
    } else if (w.size() > 2 && (begins(w, "-P") || begins(w, "-p"))) {
      line.outbound_path = w.substr(2);
      line.outbound_given = true;
    }
  }
  std::set<std::string> found;
  if (apply_configuration(&line) && line.configured)
    for (std::string node : line.config.nodes) {
      node = node.substr(0, node.find('@'));
      if (!node.empty() && node.find_first_not_of("0123456789:/.") ==
                               std::string::npos)
        found.insert(node);
    }
  std::vector<std::string> unreadable;
  scan_outbound(line.outbound_path, line.zone,
                [&](queued_node& q) { found.insert(address_text(q.address)); },
                &unreadable);
  // Once a net is typed ("5020/", "2:5020/1"), the nodelist's nodes of it.
  size_t slash = typed.find('/');
  if (slash != std::string::npos && apply_nodelist(&line) &&
      !line.nodes.path.empty()) {
    size_t colon = typed.find(':');
    std::string zone_text = colon < slash ? typed.substr(0, colon) : "";
    std::string net_text =
        typed.substr(colon < slash ? colon + 1 : 0,
                     slash - (colon < slash ? colon + 1 : 0));
    if (!net_text.empty() &&
        net_text.find_first_not_of("0123456789") == std::string::npos &&
        net_text.size() <= 5 &&
        zone_text.find_first_not_of("0123456789") == std::string::npos &&
        zone_text.size() <= 5) {
      int zone = zone_text.empty() ? 0 : std::stoi(zone_text);
      for (const nodelist_address& a :
           nodes_of_net(line.nodes, zone, std::stoi(net_text))) {
        std::string node = std::to_string(a.net) + "/" + std::to_string(a.node);
        found.insert(zone_text.empty() ? node
                                       : std::to_string(a.zone) + ":" + node);
      }
    }
  }
  return found;
}
}  // namespace

int answer_completion(const std::vector<std::string>& words, size_t cword) {
  std::string cur = cword < words.size() ? words[cword] : "";
  std::vector<std::string> offered;
  auto offer = [&](const std::string& word) {
    if (begins(word, cur))
      offered.push_back(word);
  };
  const verb* v = words.size() > 1 ? find_verb(words[1]) : nullptr;
  if (cword <= 1) {
    for (const verb& each : all_verbs())
      offer(each.word);
    offer("--help");
    offer("--version");
  } else if (begins(cur, "--")) {
    // The verb's own options, then those of every run.
    if (v)
      for (const verb_option& o : v->options)
        offer(o.word);
    for (const char* o : RUN_WIDE)
      // A verb that takes no busy flag has nothing to wait for.
      if (!(v && has_flag(*v, VERB_READS_ONLY) && begins(o, "--wait")))
        offer(o);
  } else if (cur.size() >= 2 && cur[0] == '-' && flavour_of_switch(cur[1])) {
    // After a flavour switch, its address written on.
    for (const std::string& a : addresses(words, v, cur.substr(2)))
      offer(cur.substr(0, 2) + a);
  } else if (begins(cur, "-")) {
    for (const char* s : SWITCHES)
      offer(s);
    offer("-P");
  } else {
    for (const std::string& a : addresses(words, v, cur))
      offer(a);
  }
  std::string text;
  for (const std::string& word : offered)
    text += word + "\n";
  out_write(text);
  return 0;
}
