#include "outbound/queue.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <tuple>

#include "outbound/names.h"
#include "text/ascii.h"
#include "text/dos_path.h"

namespace {
using node_key = std::tuple<int, int, int, int>;  // zone, net, node, point

struct scan {
  std::map<node_key, queued_node> nodes;
  std::vector<std::string> unreadable;
};

// The entries of a zone or point directory; false, with the directory
// named, when it cannot be read.
bool read_directory(scan* s, const std::string& dir,
                    std::vector<dir_entry>* entries) {
  int error = list_directory(dir, entries);
  if (error)
    s->unreadable.push_back(dir + " (" + error_text(error) + ")");
  return error == 0;
}

// Adds the files of one directory: a zone's own (point < 0), or a point
// directory of net/node.
void add_directory(scan* s, const std::string& dir,
                   const std::vector<dir_entry>& entries, int zone, int net,
                   int node, bool points) {
  host_path host_dir;
  if (!host_path_of(dir, &host_dir))
    return;
  for (const dir_entry& e : entries) {
    if (e.kind == ENTRY_DIRECTORY)
      continue;
    queued_file f;
    long high, low;
    if (!read_outbound_name(e.name, &high, &low, &f.kind, &f.flavour))
      continue;
    destination d;
    d.zone = zone;
    if (points) {
      d.net = net;
      d.node = node;
      d.point = static_cast<int>(low);
      if (high != 0)
        continue;  // a point directory holds 0000pppp names only
    } else {
      d.net = static_cast<int>(high);
      d.node = static_cast<int>(low);
    }
    f.entry = e;
    queued_node& n = s->nodes[node_key{zone, d.net, d.node, d.point}];
    n.address = d;
    n.directory = dir;
    n.host_directory = host_dir;
    n.files.push_back(f);
  }
}

// One zone's directory and the point directories in it.
void scan_zone(scan* s, const std::string& dir, int zone,
               const std::vector<dir_entry>& entries) {
  add_directory(s, dir, entries, zone, 0, 0, false);
  for (const dir_entry& e : entries) {
    int net, node;
    if (e.kind != ENTRY_DIRECTORY || !read_point_directory_name(e.name, &net, &node))
      continue;
    std::string point_dir = outbound_file(dir, e.name);
    std::vector<dir_entry> inside;
    if (read_directory(s, point_dir, &inside))
      add_directory(s, point_dir, inside, zone, net, node, true);
  }
}
}  // namespace

int scan_outbound(const std::string& outbound, const default_zone& zone,
                  std::vector<queued_node>* nodes,
                  std::vector<std::string>* unreadable) {
  scan s;
  std::vector<dir_entry> entries;
  if (int error = list_directory(outbound, &entries))
    return error;
  scan_zone(&s, outbound, zone.set ? zone.zone : 0, entries);
  // Other zones live beside the outbound, as "<outbound>.zzz"; only with a
  // known zone of its own can they be told apart from it.
  search_split split = split_search_pattern(outbound);
  if (zone.set && !split.name.empty()) {
    std::string above = split.directory.empty() ? "." : split.directory;
    std::vector<dir_entry> siblings;
    if (list_directory(above, &siblings) == 0) {
      for (const dir_entry& e : siblings) {
        int z;
        if (e.kind != ENTRY_DIRECTORY ||
            !read_zone_directory_name(split.name, e.name, &z) ||
            z == zone.zone)
          continue;
        std::string dir = split.directory + e.name;
        std::vector<dir_entry> inside;
        if (read_directory(&s, dir, &inside))
          scan_zone(&s, dir, z, inside);
      }
    }
  }
  for (auto& [key, n] : s.nodes) {
    std::sort(n.files.begin(), n.files.end(),
              [](const queued_file& a, const queued_file& b) {
                std::string x = upper_copy(a.entry.name);
                std::string y = upper_copy(b.entry.name);
                return x != y ? x < y : a.entry.name < b.entry.name;
              });
    nodes->push_back(std::move(n));
  }
  *unreadable = std::move(s.unreadable);
  return 0;
}
