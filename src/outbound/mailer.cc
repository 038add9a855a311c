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

// The node an address names, as binkd tells nodes apart: its domain (the
// one it names, else its zone's) and its zone, net, node and point.
static node_line_index::node_key key_of(const binkd_config& config,
                                      const destination& d,
                                      int default_zone) {
  const config_domain* domain = domain_of(config, d, default_zone);
  int zone = zone_of(d, d.domain.empty() ? nullptr : domain, default_zone);
  return {domain, zone, d.net, d.node, d.point};
}

// The node a node line's address names; false for one that names none.
static bool line_key(const binkd_config& config, const std::string& text,
                     int default_zone, node_line_index::node_key* key) {
  destination n;
  std::string ignored;
  if (parse_destination(text, nullptr, 'D', &n, &ignored) != DEST_ACCEPTED)
    return false;
  *key = key_of(config, n, default_zone);
  return true;
}

// Whether a node line's address names the destination, in its domain.
static bool line_names(const binkd_config& config, const std::string& text,
                       const destination& d, int default_zone) {
  node_line_index::node_key key;
  return line_key(config, text, default_zone, &key) &&
         key == key_of(config, d, default_zone);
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

node_line_index index_node_lines(const binkd_config& config,
                                 int default_zone) {
  node_line_index index;
  index.config = &config;
  index.default_zone = default_zone;
  node_line_index::node_key key;
  for (const std::string& text : config.nodes)
    if (line_key(config, text, default_zone, &key))
      index.known.insert(key);
  for (const config_filebox& box : config.fileboxes)
    if (line_key(config, box.address, default_zone, &key))
      index.fileboxes.emplace(key, &box);
  return index;
}

bool indexed_knows_node(const node_line_index& index, const destination& d) {
  return index.config->defnode ||
         index.known.count(key_of(*index.config, d, index.default_zone));
}

const config_filebox* indexed_filebox(const node_line_index& index,
                                      const destination& d) {
  auto at =
      index.fileboxes.find(key_of(*index.config, d, index.default_zone));
  return at == index.fileboxes.end() ? nullptr : at->second;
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
