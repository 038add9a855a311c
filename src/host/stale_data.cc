// Whether a power loss in the middle of an append can leave a file's new
// length on disk with stale bytes in it (whatever its blocks held before)
// rather than the bytes written or zeros. ext4 and ext3 mounted with
// data=writeback do that, and so does ext2, which keeps no journal: there
// an append is guarded by a length record (ops/append_record.h). Every other
// file system Linux mounts, and NTFS, gives back zeros or nothing, which
// the cut of a torn end handles without a record. Read from the mount
// table once per mount a run asks about.
#include "host/stale_data.h"

#include <map>

#include "host/host.h"
#include "host/system.h"

namespace {

// A field of the mount table, its octal escapes (\040 for a blank) read.
std::string unescaped(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() && field[i + 1] >= '0' &&
        field[i + 1] <= '3' && field[i + 2] >= '0' && field[i + 2] <= '7' &&
        field[i + 3] >= '0' && field[i + 3] <= '7') {
      out += static_cast<char>((field[i + 1] - '0') * 64 +
                               (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  size_t at = 0;
  while (at < line.size()) {
    size_t end = line.find(' ', at);
    if (end == std::string::npos)
      end = line.size();
    if (end > at)
      fields.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return fields;
}

// Whether `path` lies at or below mount point `point`.
bool lies_below(const std::string& path, const std::string& point) {
  if (point == "/")
    return !path.empty() && path[0] == '/';
  return path.compare(0, point.size(), point) == 0 &&
         (path.size() == point.size() || path[point.size()] == '/');
}

bool has_option(const std::string& options, const std::string& option) {
  size_t at = 0;
  while (at <= options.size()) {
    size_t end = options.find_first_of(",\n ", at);
    if (end == std::string::npos)
      end = options.size();
    if (options.compare(at, end - at, option) == 0)
      return true;
    at = end + 1;
  }
  return false;
}

bool read_small_file(const host_path& path, std::string* text) {
  host_file file;
  if (sys_open(path, ACCESS_READ, &file) != 0)
    return false;
  char buffer[4096];
  int64_t got = 0;
  bool ok = true;
  while (text->size() < (4u << 20)) {
    if (sys_read(&file, buffer, sizeof buffer, &got) != 0) {
      ok = false;
      break;
    }
    if (got <= 0)
      break;
    text->append(buffer, static_cast<size_t>(got));
  }
  sys_close(&file);
  return ok;
}

}  // namespace

mount_facts mount_holding(const std::string& mount_table,
                          const std::string& real_path) {
  mount_facts best;
  size_t best_length = 0;
  size_t at = 0;
  while (at < mount_table.size()) {
    size_t end = mount_table.find('\n', at);
    if (end == std::string::npos)
      end = mount_table.size();
    std::vector<std::string> f = fields_of(mount_table.substr(at, end - at));
    at = end + 1;
    // ID PARENT MAJ:MIN ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-")
      ++dash;
    if (f.size() < 5 || dash + 2 >= f.size())
      continue;
    std::string point = unescaped(f[4]);
    // The last mount of the longest point wins: a later mount over the
    // same point hides the earlier one.
    if (!lies_below(real_path, point) || point.size() < best_length)
      continue;
    best_length = point.size();
    best.found = true;
    best.type = f[dash + 1];
    best.source = unescaped(f[dash + 2]);
    best.options = dash + 3 < f.size() ? f[dash + 3] : "";
  }
  return best;
}

bool may_show_stale_bytes(const mount_facts& m,
                          const std::string& ext4_options) {
  if (!m.found)
    return false;
  if (m.type == "ext2")
    return true;
  if (m.type != "ext3" && m.type != "ext4")
    return false;
  // The mount's own options, or the file system's default, which the
  // mount table leaves out and the driver's own list of options shows.
  return has_option(m.options, "data=writeback") ||
         has_option(ext4_options, "data=writeback");
}

bool appends_may_show_stale_bytes(const host_path& directory) {
#ifdef KAVRI_FAULTS
  // The test build guards every append, wherever its outbound lies, so
  // that a power loss's stale bytes can be played on any file system.
  std::string test;
  if (env_value("KAVRI_TEST_STALE_DATA", &test))
    return test == "1";
#endif
  host_path real;
  if (!sys_real_path(directory, &real))
    real = directory;
  static std::map<std::string, bool> by_mount;
  static std::string table;
  static bool table_read =
      read_small_file(host_path("/proc/self/mountinfo"), &table);
  if (!table_read)
    return false;  // a host without one: no such file system
  mount_facts m = mount_holding(table, real.text);
  std::string key = m.source + "\n" + m.type + "\n" + m.options;
  auto known = by_mount.find(key);
  if (known != by_mount.end())
    return known->second;
  std::string ext4_options;
  if (m.found && (m.type == "ext3" || m.type == "ext4")) {
    size_t slash = m.source.rfind('/');
    std::string device =
        slash == std::string::npos ? m.source : m.source.substr(slash + 1);
    if (!device.empty())
      read_small_file(host_path("/proc/fs/ext4/" + device + "/options"),
                      &ext4_options);
  }
  return by_mount[key] = may_show_stale_bytes(m, ext4_options);
}
