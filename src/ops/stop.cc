#include "cli/usage.h"
#include "ops/ops.h"
#include "outbound/find.h"
#include "outbound/names.h"
#include "platform/host.h"

void stop_destinations(const run_state& run) {
  for (int i = 0; i < run.destination_count; ++i) {
    const destination& d = run.destination_table[i];
    // Only the first call marker found goes; the others stay.
    find_record found;
    if (find_first(call_marker_pattern(run.outbound_path, d), 0, &found) == 0)
      remove_file(outbound_file(run.outbound_path, found.name));
    std::string marker = stop_marker_name(run.outbound_path, d);
    out_print("Marking %d/%d  as a no-send!\n", d.net, d.node);
    host_file file;
    if (open_text_append(marker, &file) != 0) {
      console_print("Can't open $$5 file (%s)\r\n", marker.c_str());
      show_usage();
    }
    close_file(&file);
  }
}
