#include "config/nodelist.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "text/ascii.h"

namespace {
uint64_t packed(const nodelist_address& a) {
  return static_cast<uint64_t>(a.zone & 0xffff) << 48 |
         static_cast<uint64_t>(a.net & 0xffff) << 32 |
         static_cast<uint64_t>(a.node & 0xffff) << 16 |
         static_cast<uint64_t>(a.point & 0xffff);
}

nodelist_address unpacked(uint64_t key) {
  return {static_cast<int>(key >> 48 & 0xffff),
          static_cast<int>(key >> 32 & 0xffff),
          static_cast<int>(key >> 16 & 0xffff), static_cast<int>(key & 0xffff)};
}

// The comma-separated fields of a line, the line end and an end-of-file
// mark taken off.
std::vector<std::string> fields_of(std::string line) {
  while (!line.empty() &&
         (line.back() == '\r' || line.back() == '\n' || line.back() == 0x1a))
    line.pop_back();
  std::vector<std::string> fields;
  size_t at = 0;
  while (true) {
    size_t comma = line.find(',', at);
    fields.push_back(line.substr(at, comma == std::string::npos
                                         ? std::string::npos
                                         : comma - at));
    if (comma == std::string::npos)
      break;
    at = comma + 1;
  }
  return fields;
}

// A number of 0 to 65535, digits only.
bool number_of(const std::string& text, int* n) {
  if (text.empty() || text.size() > 5 ||
      text.find_first_not_of("0123456789") != std::string::npos)
    return false;
  *n = atoi(text.c_str());
  return *n <= 65535;
}

// Zone:net/node, as a Boss line names its node.
bool boss_of(const std::string& text, nodelist_address* a) {
  size_t colon = text.find(':'), slash = text.find('/');
  if (colon == std::string::npos || slash == std::string::npos ||
      slash < colon)
    return false;
  nodelist_address b;
  if (!number_of(text.substr(0, colon), &b.zone) ||
      !number_of(text.substr(colon + 1, slash - colon - 1), &b.net) ||
      !number_of(text.substr(slash + 1), &b.node))
    return false;
  *a = b;
  return true;
}

std::string spaced(std::string text) {
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

// What one line says, in the list's running state (the zone and net it is
// in, the node whose points it lists): false for a line that names no
// node (a comment, a blank line, a Boss line) or cannot be read (*bad).
// Only the keyword and the number are read here, in place: the pass over
// a list of tens of thousands of lines costs little more than reading it.
struct reading {
  nodelist_address at;   // zone and net so far
  bool in_net = false;
  bool points = false;   // after a Boss line
  nodelist_address boss;
};

bool number_in(std::string_view text, int* n) {
  if (text.empty() || text.size() > 5)
    return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + (c - '0');
  }
  *n = value;
  return value <= 65535;
}

bool node_of_line(reading* r, std::string_view line, nodelist_address* a,
                  bool* bad) {
  *bad = false;
  while (!line.empty() &&
         (line.back() == '\r' || line.back() == '\n' || line.back() == 0x1a))
    line.remove_suffix(1);
  if (line.empty() || line[0] == ';')
    return false;
  size_t first = line.find(',');
  std::string_view keyword = line.substr(0, first);
  if (first == std::string_view::npos)
    return (*bad = true), false;
  size_t second = line.find(',', first + 1);
  std::string_view number = line.substr(
      first + 1, second == std::string_view::npos ? std::string_view::npos
                                                  : second - first - 1);
  if (ascii_iequal(keyword, "Boss")) {
    if (!boss_of(std::string(number), &r->boss))
      return (*bad = true), false;
    r->points = true;
    return false;
  }
  int n = 0;
  if (!number_in(number, &n))
    return (*bad = true), false;
  if (ascii_iequal(keyword, "Zone")) {
    r->at.zone = r->at.net = n;
    r->in_net = true;
    r->points = false;
    *a = {n, n, 0, 0};
    return true;
  }
  if (ascii_iequal(keyword, "Region") || ascii_iequal(keyword, "Host")) {
    r->at.net = n;
    r->in_net = true;
    r->points = false;
    *a = {r->at.zone, n, 0, 0};
    return true;
  }
  if (r->points) {
    *a = r->boss;
    a->point = n;
    return true;
  }
  if (!keyword.empty() && !ascii_iequal(keyword, "Hub") &&
      !ascii_iequal(keyword, "Pvt") && !ascii_iequal(keyword, "Hold") &&
      !ascii_iequal(keyword, "Down"))
    return (*bad = true), false;
  if (!r->in_net)
    return (*bad = true), false;
  *a = {r->at.zone, r->at.net, n, 0};
  return true;
}

// Reads the file a piece at a time, `each` given each line and its
// offset; memory stays at the buffer and the longest line's start.
template <typename Each>
bool each_line(const std::string& path, std::string* why, Each each) {
  host_file file;
  int error = open_existing(path, OPEN_READ_LINKED, &file);
  std::string carried;  // a line begun in the piece before
  int64_t offset = 0, carried_at = 0;
  static char buffer[1 << 16];
  while (!error) {
    int64_t got = read_file(&file, buffer, sizeof buffer, &error);
    if (got <= 0)
      break;
    std::string_view piece(buffer, static_cast<size_t>(got));
    size_t at = 0;
    while (at < piece.size()) {
      size_t end = piece.find('\n', at);
      if (end == std::string_view::npos) {
        if (carried.empty())
          carried_at = offset + static_cast<int64_t>(at);
        // A line is read as far as a node line can reach.
        if (carried.size() < 4096)
          carried.append(piece.substr(at, 4096 - carried.size()));
        break;
      }
      if (!carried.empty()) {
        if (carried.size() < 4096)
          carried.append(piece.substr(at, std::min(end - at + 1,
                                                   4096 - carried.size())));
        each(std::string_view(carried), carried_at);
        carried.clear();
      } else {
        each(piece.substr(at, end - at + 1), offset + static_cast<int64_t>(at));
      }
      at = end + 1;
    }
    offset += got;
  }
  if (!error && !carried.empty())
    each(std::string_view(carried), carried_at);
  close_file(&file);
  if (error)
    *why = error_text(error);
  return !error;
}

std::string base_of(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

bool read_nodelist(const std::string& path, nodelist* list, std::string* why) {
  *list = nodelist();
  list->path = path;
  list->name = base_of(path);
  reading r;
  // About one node line in every 60 bytes: the vector grows once or twice.
  {
    host_file file;
    int64_t length = 0;
    if (open_existing(path, OPEN_READ_LINKED, &file) == 0 &&
        file_length(&file, &length) == 0 && length > 0)
      list->lines.reserve(static_cast<size_t>(std::min<int64_t>(
          length / 60, int64_t{1} << 22)));
    close_file(&file);
  }
  bool ok = each_line(path, why, [&](std::string_view line, int64_t at) {
    nodelist_address a;
    bool bad = false;
    if (node_of_line(&r, line, &a, &bad))
      list->lines.emplace_back(packed(a), at);
    else if (bad)
      ++list->unreadable_lines;
  });
  // The first line of a node wins, as in the order of the list. A list is
  // written in the order of its nodes: it is sorted only when it is not.
  auto before = [](const std::pair<uint64_t, int64_t>& x,
                   const std::pair<uint64_t, int64_t>& y) {
    return x.first < y.first;
  };
  if (!std::is_sorted(list->lines.begin(), list->lines.end(), before))
    std::stable_sort(list->lines.begin(), list->lines.end(), before);
  return ok;
}

std::string newest_nodelist(const std::string& directory) {
  std::vector<dir_entry> entries;
  if (directory.empty() || list_directory(directory, &entries) != 0)
    return "";
  const dir_entry* newest = nullptr;
  for (const dir_entry& e : entries) {
    std::string upper = upper_copy(e.name);
    if (e.kind == ENTRY_DIRECTORY || upper.size() != 12 ||
        upper.compare(0, 9, "NODELIST.") != 0 ||
        upper.find_first_not_of("0123456789", 9) != std::string::npos)
      continue;
    if (!newest || e.written > newest->written)
      newest = &e;
  }
  return newest ? directory + "/" + newest->name : "";
}

bool find_in_nodelist(const nodelist& list, const nodelist_address& a,
                      nodelist_entry* entry) {
  uint64_t key = packed(a);
  auto at = std::lower_bound(
      list.lines.begin(), list.lines.end(), key,
      [](const std::pair<uint64_t, int64_t>& x, uint64_t k) { return x.first < k; });
  // An address without a zone: the node of that net in any zone.
  if (a.zone == 0)
    at = std::find_if(list.lines.begin(), list.lines.end(),
                      [&](const std::pair<uint64_t, int64_t>& x) {
                        return (x.first & 0xffffffffffffull) == key;
                      });
  if (at == list.lines.end() ||
      (at->first & 0xffffffffffffull) != (key & 0xffffffffffffull))
    return false;
  host_file file;
  char text[4096];
  int error = open_existing(list.path, OPEN_READ_LINKED, &file);
  if (!error)
    error = seek_file(&file, at->second);
  int64_t got = error ? -1 : read_file(&file, text, sizeof text, &error);
  close_file(&file);
  if (got <= 0)
    return false;
  std::string line(text, static_cast<size_t>(got));
  line = line.substr(0, line.find('\n'));
  std::vector<std::string> f = fields_of(line);
  while (f.size() < 8)
    f.emplace_back();
  *entry = nodelist_entry();
  std::string keyword = f[0];
  if (!keyword.empty())
    for (size_t i = 0; i < keyword.size(); ++i)
      entry->status += i ? ascii_lower(keyword[i]) : ascii_upper(keyword[i]);
  if (entry->status == "Point")
    entry->status = "";
  entry->name = spaced(f[2]);
  entry->location = spaced(f[3]);
  entry->sysop = spaced(f[4]);
  for (size_t i = 7; i < f.size(); ++i) {
    std::string flag = f[i], upper = upper_copy(flag);
    std::string value = flag.find(':') == std::string::npos
                            ? ""
                            : flag.substr(flag.find(':') + 1);
    bool port = !value.empty() &&
                value.find_first_not_of("0123456789") == std::string::npos;
    if ((upper.compare(0, 4, "INA:") == 0 || upper.compare(0, 4, "IBN:") == 0) &&
        !port && entry->host.empty())
      entry->host = value.substr(0, value.find(':'));
  }
  return true;
}

std::vector<nodelist_address> nodes_of_net(const nodelist& list, int zone,
                                           int net) {
  std::vector<nodelist_address> nodes;
  for (const auto& [key, offset] : list.lines) {
    nodelist_address a = unpacked(key);
    if (a.net == net && (zone == 0 || a.zone == zone) && a.point == 0 &&
        (nodes.empty() || nodes.back().node != a.node ||
         nodes.back().zone != a.zone))
      nodes.push_back(a);
  }
  return nodes;
}
