#include "ops/effect.h"
#include "ops/line_write.h"
#include "ops/ops.h"
#include "outbound/names.h"
#include "host/host.h"

// Opening a flow file for appending creates it empty when it is absent and
// leaves the lines of an existing one alone. Each node's line is said
// once its file is there, or, with `echo`, added to it.
op_status poll_nodes(op_run& run, std::string* echo) {
  for (const run_node* n : free_nodes(run)) {
    const destination& d = n->address;
    append_outcome done;
    if (fx_append(run, file_in(n->dir, flow_file_name(d, d.flavour)), "",
                  refuse_flow_file, &done) != OP_DONE)
      return OP_STOP;
    if (!done.written)
      continue;
    std::string line = std::string("Creating ") + d.flavour +
                       "LO file for " + address_text(d) + "\n";
    std::string would = done.created
                            ? "create " + text_of(done.spelt) + " for " +
                                  address_text(d)
                            : "keep " + text_of(done.spelt) + " for " +
                                  address_text(d) + " as it is";
    // The progress line that the caller repeats goes to `echo`; the dry
    // run's is said once.
    if (echo) {
      fx_say(run, "", would);
      *echo += line;
    } else {
      fx_say(run, line, would);
    }
  }
  return OP_DONE;
}

op_status poll_destinations(op_run& run, const op_params&) {
  return poll_nodes(run, nullptr);
}
