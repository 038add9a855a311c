#include "cli/usage.h"
#include "ops/ops.h"
#include "outbound/names.h"
#include "platform/host.h"

// Opening a flow file for appending creates it empty when it is absent and
// leaves the lines of an existing one alone.
void poll_destinations(const run_state& run) {
  for (int i = 0; i < run.destination_count; ++i) {
    const destination& d = run.destination_table[i];
    std::string name = flow_file_name(run.outbound_path, d, d.flavour);
    host_file file;
    if (open_text_append(name, &file) != 0) {
      console_print("Can't open FLO file (%s)\r\n", name.c_str());
      show_usage();
    }
    close_file(&file);
    out_print("Creating %cLO file for %d/%d\n", d.flavour, d.net, d.node);
  }
}
