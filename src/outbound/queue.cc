#include "outbound/queue.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <tuple>

#include "outbound/names.h"
#include "text/ascii.h"
#include "text/dos_path.h"

namespace {
int hex_value(char c) {
  c = ascii_upper(c);
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// The number that `count` hexadecimal digits at `text` spell, or -1.
long hex_number(const std::string& text, size_t at, size_t count) {
  if (text.size() < at + count)
    return -1;
  long value = 0;
  for (size_t i = at; i < at + count; ++i) {
    int digit = hex_value(text[i]);
    if (digit < 0)
      return -1;
    value = value * 16 + digit;
  }
  return value;
}

// What a name in a node directory is: its eight digits (high and low
// four) and its kind; false for a name that is none of Kavri's kinds.
bool read_name(const std::string& name, long* high, long* low,
               queued_file* file) {
  std::string upper = upper_copy(name);
  if (upper.compare(0, 7, ".KAVRI-") == 0 && upper.size() == 19 &&
      upper.compare(15, 4, ".TMP") == 0) {
    *high = hex_number(upper, 7, 4);
    *low = hex_number(upper, 11, 4);
    file->kind = QUEUED_TEMP;
    return *high >= 0 && *low >= 0;
  }
  if (upper.size() != 12 || upper[8] != '.')
    return false;
  *high = hex_number(upper, 0, 4);
  *low = hex_number(upper, 4, 4);
  if (*high < 0 || *low < 0)
    return false;
  std::string ext = upper.substr(9);
  file->flavour = ext[0];
  if (ext.compare(1, 2, "LO") == 0)
    file->kind = QUEUED_FLOW;
  else if (ext.compare(1, 2, "UT") == 0)
    file->kind = QUEUED_PACKET;
  else if (ext == "REQ")
    file->kind = QUEUED_REQUEST;
  else if (ext == "BSY")
    file->kind = QUEUED_BUSY;
  else if (ext == "CSY")
    file->kind = QUEUED_CALLING;
  else if (ext == "HLD")
    file->kind = QUEUED_HOLD;
  else if (ext == "TRY")
    file->kind = QUEUED_TRY;
  else if (ext.compare(0, 2, "$$") == 0)
    file->kind = QUEUED_STOP;
  else
    return false;
  if (file->kind != QUEUED_FLOW && file->kind != QUEUED_PACKET)
    file->flavour = 0;
  return true;
}

using node_key = std::tuple<int, int, int, int>;  // zone, net, node, point

struct scan {
  std::map<node_key, queued_node> nodes;
};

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
    if (!read_name(e.name, &high, &low, &f))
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
    std::string upper = upper_copy(e.name);
    if (e.kind != ENTRY_DIRECTORY || upper.size() != 12 ||
        upper.compare(8, 4, ".PNT") != 0)
      continue;
    long net = hex_number(upper, 0, 4), node = hex_number(upper, 4, 4);
    if (net < 0 || node < 0)
      continue;
    std::string point_dir = outbound_file(dir, e.name);
    std::vector<dir_entry> inside;
    if (list_directory(point_dir, &inside) == 0)
      add_directory(s, point_dir, inside, zone, static_cast<int>(net),
                    static_cast<int>(node), true);
  }
}
}  // namespace

int scan_outbound(const std::string& outbound, const default_zone& zone,
                  std::vector<queued_node>* nodes) {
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
      std::string base = upper_copy(split.name) + ".";
      for (const dir_entry& e : siblings) {
        std::string upper = upper_copy(e.name);
        if (e.kind != ENTRY_DIRECTORY || upper.size() < base.size() + 3 ||
            upper.size() > base.size() + 4 ||
            upper.compare(0, base.size(), base) != 0)
          continue;
        long z = hex_number(upper, base.size(), upper.size() - base.size());
        if (z < 1 || z > 65535 || z == zone.zone)
          continue;
        std::string dir = split.directory + e.name;
        std::vector<dir_entry> inside;
        if (list_directory(dir, &inside) == 0)
          scan_zone(&s, dir, static_cast<int>(z), inside);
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
  return 0;
}
