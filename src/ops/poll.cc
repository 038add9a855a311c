#include "ops/dry_run.h"
#include "ops/line_write.h"
#include "ops/ops.h"
#include "outbound/names.h"
#include "host/host.h"

// Opening a flow file for appending creates it empty when it is absent and
// leaves the lines of an existing one alone. Each node's line is printed
// once its file is there, or, with `echo`, added to it.
op_status poll_nodes(op_run& run, std::string* echo) {
  for (const run_node* n : free_nodes(run)) {
    const destination& d = n->address;
    std::string name = flow_file_name(n->place.directory, d, d.flavour);
    if (run.dry_run) {
      std::string spelt;
      bool usable;
      if (look_before_append(run, name, refuse_flow_file, &spelt, &usable) !=
          OP_DONE)
        return OP_STOP;
      if (!usable)
        continue;
      if (spelt.empty())
        would("create %s for %s", name.c_str(), address_text(d).c_str());
      else
        would("keep %s for %s as it is", spelt.c_str(),
              address_text(d).c_str());
      continue;
    }
    host_file file;
    if (int error = open_text_append(name, &file)) {
      if (leave_alone(run, name, error))
        continue;
      refuse_flow_file(name, error);
      return OP_STOP;
    }
    if (int error = close_file(&file)) {
      console_line("Can't close %s (%s).", name.c_str(),
                   error_text(error).c_str());
      run.failed = true;
      continue;
    }
    std::string line = std::string("Creating ") + d.flavour +
                       "LO file for " + address_text(d) + "\n";
    if (echo)
      *echo += line;
    else
      out_write(line);
  }
  return OP_DONE;
}

op_status poll_destinations(op_run& run, const op_params&, const file_arg*) {
  return poll_nodes(run, nullptr);
}
