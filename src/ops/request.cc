#include <cinttypes>
#include <cstdio>

#include "cli/usage.h"
#include "ops/line_write.h"
#include "ops/ops.h"
#include "outbound/find.h"
#include "outbound/names.h"
#include "platform/dos_path.h"
#include "platform/host.h"

// Seconds west of UTC of standard time; no daylight-saving correction.
// Without a TZ setting the zone is taken to be five hours west.
static int64_t standard_offset_west() {
  std::string tz;
  if (!env_value("TZ", &tz) || tz.empty())
    return 18000;
  return host_standard_offset_west();
}

// The name an update request asks for: the argument after its last
// backslash, else after its last colon, else all of it.
static std::string base_name(const std::string& arg) {
  size_t cut = arg.rfind('\\');
  if (cut == std::string::npos)
    cut = arg.rfind(':');
  return cut == std::string::npos ? arg : arg.substr(cut + 1);
}

// The newest last-write time, in local standard time, of the files that
// match `arg`, if it is newer than *newest. The last-write time is the
// time of the local copy's contents; the last-access time would only tell
// when it was last read. A file whose status cannot be read is passed over.
static void newest_match(const std::string& arg, int64_t* newest) {
  int64_t offset = standard_offset_west();
  // Found names go where the search found them: in the directory that the
  // host layer reads from the argument.
  std::string directory = split_search_pattern(arg).directory;
  find_record found;
  for (int r = find_first(arg, 0, &found); r == 0; r = find_next(&found)) {
    int64_t accessed, written;
    if (file_times(directory + found.name, &accessed, &written) != 0)
      continue;
    int64_t value = written - offset;
    if (value > *newest)
      *newest = value;
  }
}

void request_file(const run_state& run, const std::string& name) {
  poll_destinations(run);

  std::string password;
  if (!run.request_password.empty())
    password = " " + run.request_password;
  int64_t newest = 0;  // carried across the destinations of this call
  for (int i = 0; i < run.destination_count; ++i) {
    const destination& d = run.destination_table[i];
    std::string path = request_file_name(run.outbound_path, d);
    host_file request;
    if (open_text_append(path, &request) != 0)
      fatal_error("Unable to open the Request file", nullptr);
    std::string line;
    if (run.run_kind == RUN_UPDATE) {
      newest_match(name, &newest);
      char time_field[32];
      snprintf(time_field, sizeof time_field, " +%09" PRId64, newest);
      line = base_name(name) + password + time_field + "\n";
    } else {
      line = name + password + "\n";
    }
    if (int error = write_text(&request, line))
      fail_line_write(&request, path, error);
    if (int error = close_file(&request))
      fail_line_write(&request, path, error);
  }
}
