#include "cli/configuration.h"

#include <cerrno>

#include "cli/verbs.h"
#include "host/drives.h"
#include "outbound/mailer.h"
#include "host/host.h"
#include "text/ascii.h"

namespace {
// A rule that turns "X:\" into a host directory gives drive X its root.
void take_drive_roots(const binkd_config& config) {
  for (const ftrans_rule& rule : config.ftrans) {
    const std::string& from = rule.from;
    bool drive_root = from.size() == 3 && from[1] == ':' &&
                      (from[2] == '\\' || from[2] == '/') &&
                      ascii_upper(from[0]) >= 'A' && ascii_upper(from[0]) <= 'Z';
    if (!drive_root || rule.to.empty() || rule.to[0] != '/')
      continue;
    // Trailing slashes go, but a lone "/" stays: "/srv/dos/" becomes "/srv/dos".
    std::string root = rule.to;
    while (root.size() > 1 && root.back() == '/')
      root.pop_back();
    set_drive_fallback(ascii_upper(from[0]), root);
  }
}

}  // namespace

void outbound_of(const command_line& line, const destination& d,
                 std::string* outbound, default_zone* zone) {
  *outbound = line.outbound_path;
  *zone = line.zone;
  // The run's values are already in place, so an early return leaves a usable answer. A bare
  // 5020/1, with neither zone nor domain, ends here.
  if (!line.configured || (d.domain.empty() && !d.zone))
    return;
  // A zone without a domain lies in the domain binkd gives that zone.
  const config_domain* domain =
      d.domain.empty() ? domain_of_zone(line.config, d.zone)
                       : find_domain(line.config, d.domain);
  if (!domain || domain == default_domain(line.config))
    return;  // the default domain's outbound is the run's (-P wins)
  *outbound = domain->outbound;
  // Outbound and zone change together, since zone directories are worked out from the pair.
  zone->set = true;
  zone->zone = domain->zone;
}

bool apply_configuration(command_line* line) {
  // --config=, else KAVRI_CONFIG (empty: none), else the mailer's own
  // configuration at its default place, when it is there.
  if (line->config_path.empty() &&
      !env_value("KAVRI_CONFIG", &line->config_path)) {
    std::string fallback = default_config_path();
    if (!fallback.empty() && entry_exists(fallback))
      line->config_path = fallback;
  }
  if (line->config_path.empty())
    return true;
  // What binkd's service may see and change, where systemd runs it: a
  // concern only of a run that works an outbound binkd's configuration
  // names.
  read_binkd_service(service_unit_directories(), &line->service);
  std::string error;
  if (!read_binkd_config(line->config_path, &line->config, &error)) {
    console_line("Can't use the binkd configuration %s.", error.c_str());
    line->refusal = "can't use the binkd configuration " + error;
    // The usual cause on a check: a monitoring account that may not read
    // what binkd's own user may (binkd.inc 0600).
    if (error.find(error_text(EACCES)) != std::string::npos)
      line->refusal += "; run the check as binkd's user: sudo -u ftn kavri "
                       "list --check";
    return false;
  }
  line->configured = true;
  const binkd_config& config = line->config;
  for (const std::string& note : config.notes)
    console_line("%s.", note.c_str());
  if (const config_domain* d = default_domain(config)) {
    if (!line->outbound_given)
      line->outbound_path = d->outbound;
    if (!line->zone.set)
      line->zone = default_zone{true, d->zone};
  }
  for (const destination& d : line->destinations) {
    if (!d.domain.empty() && !find_domain(config, d.domain)) {
      console_line("The domain of '%s' is not in %s.",
                   address_text(d).c_str(), config.file.c_str());
      return false;
    }
  }
  take_drive_roots(config);
  int zone = line->zone.set ? line->zone.zone : 0;
  // move's TO would strand the mail moved to it: refused. Every other
  // destination is named and worked.
  bool moves = has_flag(*line->run_verb, VERB_TARGET_KNOWN);
  for (size_t i = 0; i < line->destinations.size(); ++i) {
    const destination& d = line->destinations[i];
    if (binkd_knows_node(config, d, zone))
      continue;
    if (moves && i == 1) {
      console_line("Can't move mail to %s: binkd knows no node %s (%s has "
                   "no node line for it and no defnode), so binkd would "
                   "neither call it nor send it anything; add its node line "
                   "first (node %s HOST PASSWORD), then move.",
                   address_text(d).c_str(), address_text(d).c_str(),
                   config.file.c_str(), address_text(d).c_str());
      return false;
    }
    console_line("binkd knows no node %s: %s has no node line for it and "
                 "no defnode, so binkd will neither call it nor send it "
                 "anything.",
                 address_text(d).c_str(), config.file.c_str());
  }
  return true;
}

bool apply_nodelist(command_line* line) {
  std::string path = line->nodelist_path;
  if (!line->nodelist_given && !env_value("KAVRI_NODELIST", &path))
    path = newest_nodelist(default_nodelist_directory());
  if (path.empty())
    return true;
  std::string why;
  if (!read_nodelist(path, &line->nodes, &why)) {
    console_line("Can't read the nodelist %s (%s); no address is checked "
                 "against it.",
                 path.c_str(), why.c_str());
    line->nodes = nodelist();
    return true;
  }
  const verb& v = *line->run_verb;
  if (!has_flag(v, VERB_QUEUES_MAIL) && !has_flag(v, VERB_TARGET_KNOWN))
    return true;
  int zone = line->zone.set ? line->zone.zone : 0;
  for (size_t i = 0; i < line->destinations.size(); ++i) {
    destination d = line->destinations[i];
    if (!d.zone)
      d.zone = zone;
    nodelist_entry entry;
    bool listed =
        find_in_nodelist(line->nodes, {d.zone, d.net, d.node, d.point}, &entry);
    if (listed && entry.status != "Down")
      continue;
    std::string said = address_text(d) +
                       (listed ? " is Down in " : " is not in ") +
                       line->nodes.name;
    if (has_flag(v, VERB_TARGET_KNOWN) && i == 1) {
      console_line("Can't move mail to %s: %s, and mail moved there would "
                   "wait for a node that does not answer.",
                   address_text(d).c_str(), said.c_str());
      return false;
    }
    if (has_flag(v, VERB_QUEUES_MAIL))
      console_line("%s.", said.c_str());
  }
  return true;
}
