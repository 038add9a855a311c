#include "cli/dispatch.h"

#include "outbound/busy.h"
#include "platform/host.h"

// Marks each destination whose node another program holds busy, with one
// message per node, and takes the flags of the others.
static void take_flags(op_run* run, busy_flags* flags) {
  run->busy.assign(run->destinations.size(), false);
  for (size_t i = 0; i < run->destinations.size(); ++i) {
    const destination& d = run->destinations[i];
    bool seen = false;
    for (size_t j = 0; j < i && !seen; ++j) {
      if (run->destinations[j].net == d.net &&
          run->destinations[j].node == d.node) {
        seen = true;
        run->busy[i] = run->busy[j];
      }
    }
    if (seen)
      continue;
    std::string flag;
    if (take_busy_flag(run->outbound, d, flags, &flag) == BUSY_NODE) {
      console_print("Skipping %d/%d: it is busy (%s exists).\r\n", d.net,
                    d.node, flag.c_str());
      run->busy[i] = true;
      run->failed = true;
    }
  }
}

run_outcome dispatch(const command_line& line) {
  op_run run;
  run.destinations.assign(line.destination_table.begin(),
                          line.destination_table.begin() +
                              line.destination_count);
  run.outbound = line.outbound_path;
  run.password = line.request_password;
  const verb& v = *line.run_verb;

  run_outcome outcome;
  if (v.per_file && line.file_args.empty())
    return outcome;
  busy_flags flags;
  take_flags(&run, &flags);
  if (!v.per_file) {
    outcome.status = v.run(run, v.params, nullptr);
  } else {
    for (size_t i = 0; i < line.file_args.size(); ++i) {
      file_arg arg{line.given_args[i], line.file_args[i]};
      outcome.status = v.run(run, v.params, &arg);
      if (outcome.status != OP_DONE)
        break;
    }
  }
  bool released = flags.release();
  outcome.failed = run.failed || !released;
  return outcome;
}
