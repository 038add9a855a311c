#include "outbound/mailer.h"

#include <algorithm>

// The domain of an address: the one it names, else the one binkd gives
// its zone (the run's zone for an address without one).
static const config_domain* domain_of(const binkd_config& config,
                               const destination& d, int default_zone) {
  if (!d.domain.empty())
    return find_domain(config, d.domain);
  return domain_of_zone(config, d.zone ? d.zone : default_zone);
}

// The zone of an address: its own, else that of its domain.
static int zone_of(const destination& d, const config_domain* domain,
            int default_zone) {
  if (d.zone)
    return d.zone;
  return domain ? domain->zone : default_zone;
}

// Whether a node line of the configuration names the destination, in the
// same domain.
// Whether a node line's address names the destination, in its domain.
static bool line_names(const binkd_config& config, const std::string& text,
                       const destination& d, int default_zone) {
  const config_domain* wanted_domain = domain_of(config, d, default_zone);
  int wanted = zone_of(d, d.domain.empty() ? nullptr : wanted_domain,
                       default_zone);
  destination n;
  std::string ignored;
  if (parse_destination(text, nullptr, 'D', &n, &ignored) != DEST_ACCEPTED)
    return false;
  const config_domain* domain = domain_of(config, n, default_zone);
  int zone = zone_of(n, n.domain.empty() ? nullptr : domain, default_zone);
  return zone == wanted && domain == wanted_domain && n.net == d.net &&
         n.node == d.node && n.point == d.point;
}

bool binkd_knows_node(const binkd_config& config, const destination& d,
                      int default_zone) {
  if (config.defnode)
    return true;
  for (const std::string& text : config.nodes)
    if (line_names(config, text, d, default_zone))
      return true;
  return false;
}

const config_filebox* binkd_filebox(const binkd_config& config,
                                    const destination& d, int default_zone) {
  for (const config_filebox& box : config.fileboxes)
    if (line_names(config, box.address, d, default_zone))
      return &box;
  return nullptr;
}

int filebox_entries(const config_filebox& box, std::vector<dir_entry>* sent) {
  sent->clear();
  std::vector<dir_entry> entries;
  if (int error = list_directory(box.directory, &entries))
    return error;
  for (dir_entry& e : entries)
    if (e.kind != ENTRY_DIRECTORY && !e.name.empty() && e.name[0] != '.')
      sent->push_back(std::move(e));
  std::sort(sent->begin(), sent->end(),
            [](const dir_entry& a, const dir_entry& b) { return a.name < b.name; });
  return 0;
}

bool binkd_opens(const binkd_config* config, const std::string& path,
                 host_path* host) {
  if (config && !config->ftrans.empty()) {
    *host = host_path(apply_ftrans(*config, path));
    return true;
  }
  if (config) {
    *host = host_path(path);
    return true;
  }
  return host_path_as_written(path, host);
}
