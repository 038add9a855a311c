#include <cstdlib>
#include <vector>

#include "cli/usage.h"
#include "ops/line_write.h"
#include "ops/ops.h"
#include "outbound/find.h"
#include "outbound/names.h"
#include "platform/host.h"

static constexpr size_t MAX_NAMES = 30;

// The text that turns a found name into the path written to the flow file:
// the pattern up to its last backslash, else up to its first colon, else
// the current directory; always ending in a backslash. A slash is not a
// separator here.
static bool directory_part(const std::string& pattern, std::string* dir,
                           std::string* why_not) {
  size_t backslash = pattern.rfind('\\');
  size_t colon = pattern.find(':');
  if (backslash != std::string::npos)
    *dir = pattern.substr(0, backslash + 1);
  else if (colon != std::string::npos)
    *dir = pattern.substr(0, colon + 1);
  else if (!current_directory(dir, why_not))
    return false;
  if (dir->empty() || dir->back() != '\\')
    *dir += '\\';
  return true;
}

static const char* line_prefix(uint16_t run_kind) {
  if (run_kind == RUN_TRUNC)
    return "#";
  if (run_kind == RUN_KILL)
    return "^";
  return "";
}

void send_files(const run_state& run, const std::string& pattern) {
  std::string dir, why_not;
  if (!directory_part(pattern, &dir, &why_not)) {
    console_print("Can't attach '%s': %s.\r\n", pattern.c_str(),
                  why_not.c_str());
    std::exit(1);
  }

  std::vector<std::string> names;
  find_record found;
  for (int r = find_first(pattern, 0, &found);
       r == 0 && names.size() < MAX_NAMES; r = find_next(&found))
    names.push_back(found.name);
  if (names.empty()) {
    console_print("No files: '%s' \n\n", pattern.c_str());
    return;
  }

  const char* prefix = line_prefix(run.run_kind);
  for (int i = 0; i < run.destination_count; ++i) {
    const destination& d = run.destination_table[i];
    std::string path = flow_file_name(run.outbound_path, d, d.flavour);
    host_file flow;
    if (open_text_append(path, &flow) != 0) {
      console_print("Can't open FLO file (%s)\r\n", path.c_str());
      show_usage();
    }
    for (const std::string& name : names) {
      int error = write_text(&flow, prefix + dir + name + "\n");
      out_print("%s%s to %d/%d\n", dir.c_str(), name.c_str(), d.net, d.node);
      if (error)
        fail_line_write(&flow, path, error);
    }
    if (int error = close_file(&flow))
      fail_line_write(&flow, path, error);
  }
}
