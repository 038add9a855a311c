#include "outbound/queue.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "outbound/names.h"
#include "text/ascii.h"
#include "text/dos_path.h"

namespace {
// One name of a directory as the scan orders them: a node's file, or a
// point directory (whose points follow the node's own files). Twelve
// bytes an entry, whatever the entry's name: a large outbound is ordered
// without a second copy of its names.
struct ordered {
  uint16_t high, low;  // net and node; 0 and the point in a point directory
  uint8_t point_directory;
  uint8_t kind;
  char flavour;
  uint32_t index;  // into the directory's entries
};

bool before(const std::vector<dir_entry>& entries, const ordered& a,
            const ordered& b) {
  if (a.high != b.high)
    return a.high < b.high;
  if (a.low != b.low)
    return a.low < b.low;
  if (a.point_directory != b.point_directory)
    return a.point_directory < b.point_directory;
  return name_before(entries[a.index].name, entries[b.index].name);
}

struct scanner {
  const std::function<void(queued_node&)>& each;
  std::vector<std::string>* unreadable;
};

// The entries of a zone or point directory; false, with the directory
// named, when it cannot be read.
bool read_directory(scanner& s, const std::string& dir,
                    std::vector<dir_entry>* entries) {
  int error = list_directory(dir, entries);
  if (error)
    s.unreadable->push_back(dir + " (" + error_text(error) + ")");
  return error == 0;
}

// The names of a directory that the scan reads, in its order.
std::vector<ordered> order_of(const std::vector<dir_entry>& entries,
                              bool points_inside) {
  std::vector<ordered> order;
  for (size_t i = 0; i < entries.size(); ++i) {
    const dir_entry& e = entries[i];
    ordered o{};
    o.index = static_cast<uint32_t>(i);
    if (e.kind == ENTRY_DIRECTORY) {
      int net, node;
      if (points_inside || !read_point_directory_name(e.name, &net, &node))
        continue;
      o.high = static_cast<uint16_t>(net);
      o.low = static_cast<uint16_t>(node);
      o.point_directory = 1;
    } else {
      long high, low;
      queued_kind kind;
      if (!read_outbound_name(e.name, &high, &low, &kind, &o.flavour))
        continue;
      if (points_inside && high != 0)
        continue;  // a point directory holds 0000pppp names only
      o.high = static_cast<uint16_t>(high);
      o.low = static_cast<uint16_t>(low);
      o.kind = static_cast<uint8_t>(kind);
    }
    order.push_back(o);
  }
  std::sort(order.begin(), order.end(),
            [&](const ordered& a, const ordered& b) {
              return before(entries, a, b);
            });
  return order;
}

void scan_directory(scanner& s, const std::string& dir, int zone,
                    const std::vector<dir_entry>& entries, int net, int node,
                    bool points_inside);

// Hands over one node: the entries order[from, to) of its directory.
void emit(scanner& s, const std::string& dir, const host_path& host_dir,
          const std::vector<dir_entry>& entries,
          const std::vector<ordered>& order, size_t from, size_t to,
          const destination& d) {
  queued_node n;
  n.address = d;
  n.dir = node_dir_at(dir);
  n.host_directory = host_dir;
  n.files.reserve(to - from);
  for (size_t i = from; i < to; ++i) {
    queued_file f;
    f.kind = static_cast<queued_kind>(order[i].kind);
    f.flavour = order[i].flavour;
    f.entry = entries[order[i].index];
    n.files.push_back(std::move(f));
  }
  s.each(n);
}

// One zone's directory (with the point directories in it, each after its
// node's own files), or one point directory of net/node.
void scan_directory(scanner& s, const std::string& dir, int zone,
                    const std::vector<dir_entry>& entries, int net, int node,
                    bool points_inside) {
  host_path host_dir;
  if (!host_path_of(dir, &host_dir))
    return;
  std::vector<ordered> order = order_of(entries, points_inside);
  for (size_t at = 0; at < order.size();) {
    size_t end = at;
    while (end < order.size() && order[end].high == order[at].high &&
           order[end].low == order[at].low && !order[end].point_directory)
      ++end;
    destination d;
    d.zone = zone;
    if (points_inside) {
      d.net = net;
      d.node = node;
      d.point = order[at].low;
    } else {
      d.net = order[at].high;
      d.node = order[at].low;
    }
    if (end > at) {
      emit(s, dir, host_dir, entries, order, at, end, d);
      at = end;
      continue;
    }
    // A point directory: its points, in order.
    const dir_entry& e = entries[order[at].index];
    std::string point_dir = outbound_file(dir, e.name);
    std::vector<dir_entry> inside;
    if (read_directory(s, point_dir, &inside))
      scan_directory(s, point_dir, zone, inside, d.net, d.node, true);
    ++at;
  }
}
}  // namespace

int scan_outbound(const std::string& outbound, const default_zone& zone,
                  const std::function<void(queued_node&)>& each,
                  std::vector<std::string>* unreadable) {
  scanner s{each, unreadable};
  std::vector<dir_entry> entries;
  if (int error = list_directory(outbound, &entries))
    return error;
  int own_zone = zone.set ? zone.zone : 0;
  // Other zones live beside the outbound, as "<outbound>.zzz"; only with a
  // known zone of its own can they be told apart from it. Zones in order,
  // the outbound's own among them.
  std::vector<std::pair<int, std::string>> zones{{own_zone, outbound}};
  search_split split = split_search_pattern(outbound);
  if (zone.set && !split.name.empty()) {
    std::string above = split.directory.empty() ? "." : split.directory;
    std::vector<dir_entry> siblings;
    if (list_directory(above, &siblings) == 0) {
      for (const dir_entry& e : siblings) {
        int z;
        if (e.kind == ENTRY_DIRECTORY &&
            read_zone_directory_name(split.name, e.name, &z) &&
            z != zone.zone)
          zones.emplace_back(z, split.directory + e.name);
      }
    }
  }
  std::sort(zones.begin(), zones.end());
  for (const auto& [z, dir] : zones) {
    if (dir == outbound) {
      scan_directory(s, dir, z, entries, 0, 0, false);
      entries = std::vector<dir_entry>();
      continue;
    }
    std::vector<dir_entry> inside;
    if (read_directory(s, dir, &inside))
      scan_directory(s, dir, z, inside, 0, 0, false);
  }
  return 0;
}
