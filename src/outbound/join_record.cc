#include "outbound/join_record.h"

#include <cerrno>
#include <vector>

#include "host/host.h"
#include "outbound/names.h"
#include "text/dos_path.h"

namespace {
// Whether `path` (a name Kavri forms exactly) is there; false with a
// message when that cannot be told.
bool present(const std::string& dir, const std::string& path, bool* there) {
  if (int e = exact_name(dir, base_name(path), there)) {
    console_line("Can't tell whether %s is there (%s).", path.c_str(),
                 error_text(e).c_str());
    return false;
  }
  return true;
}

bool removed(const std::string& path) {
  int e = remove_file(path);
  if (e && e != ENOENT) {
    console_line("Can't remove the leftover %s (%s).", path.c_str(),
                 error_text(e).c_str());
    return false;
  }
  return true;
}

// The aside that a record names (a join of another node's file), or "".
std::string named_aside(const std::string& record) {
  host_file file;
  if (open_existing(record, OPEN_READ, &file) != 0)
    return "";
  char text[64];
  int error;
  int64_t got = read_file(&file, text, sizeof text, &error);
  if (got <= 0)
    return "";
  std::string name(text, static_cast<size_t>(got));
  name = name.substr(0, name.find('\n'));
  return source_of_aside(name).empty() ? "" : name;
}

// Each source that the killed join set aside: put back, or removed when
// its lines are in the target already.
bool settle_asides(const std::string& dir, const destination& d,
                   const std::string& record, bool joined) {
  std::string pattern = aside_file_name(dir, node_name_prefix(d) + ".*");
  std::vector<found_file> found;
  if (int e = search_files(pattern, SEARCH_OWN, &found)) {
    console_line("Can't search the outbound directory %s (%s).", dir.c_str(),
                 error_text(e).c_str());
    return false;
  }
  std::string named = named_aside(record);
  bool there = false;
  if (!named.empty() && exact_name(dir, named, &there) == 0 && there) {
    found_file f;
    f.name = named;
    found.push_back(f);
  }
  for (const found_file& f : found) {
    std::string source = source_of_aside(f.name);
    if (source.empty())
      continue;  // the temporary file or the record
    std::string aside = outbound_file(dir, f.name);
    if (joined) {
      if (!removed(aside))
        return false;
      continue;
    }
    std::string back = outbound_file(dir, source);
    if (int e = rename_file(aside, back)) {
      console_line("Can't put %s back as %s (%s); the next run tries again.",
                   aside.c_str(), back.c_str(), error_text(e).c_str());
      return false;
    }
    out_print("Put back %s, which a killed run had set aside.\n",
              back.c_str());
  }
  return true;
}
}  // namespace

bool finish_killed_join(const std::string& dir, const destination& d) {
  std::string record = join_record_name(dir, d);
  std::string temp = temp_file_name(dir, d);
  bool has_record = false, has_temp = false;
  if (!present(dir, record, &has_record) || !present(dir, temp, &has_temp))
    return false;
  if (has_record && !settle_asides(dir, d, record, !has_temp))
    return false;
  if (has_temp && !removed(temp))
    return false;
  return !has_record || removed(record);
}
