#include "cli/dispatch.h"

#include "outbound/busy.h"
#include "platform/host.h"

// Finds each destination's directory, and makes the zone and point
// directories that a verb which writes will need.
static void find_places(op_run* run, const default_zone& zone, bool creates) {
  for (const destination& d : run->destinations) {
    run->places.push_back(place_of(run->outbound, zone, d));
    const node_place& place = run->places.back();
    if (creates && !place.own)
      if (int error = make_place(place))
        console_print("Can't make the directory %s (%s).\r\n",
                      place.directory.c_str(), error_text(error).c_str());
  }
}

// Marks each destination whose node another program holds busy, with one
// message per node, and takes the flags of the others.
static void take_flags(op_run* run, busy_flags* flags) {
  run->busy.assign(run->destinations.size(), false);
  for (size_t i = 0; i < run->destinations.size(); ++i) {
    const destination& d = run->destinations[i];
    const std::string& dir = run->places[i].directory;
    bool seen = false;
    for (size_t j = 0; j < i && !seen; ++j) {
      if (run->places[j].directory == dir &&
          run->destinations[j].point == d.point &&
          (d.point || (run->destinations[j].net == d.net &&
                       run->destinations[j].node == d.node))) {
        seen = true;
        run->busy[i] = run->busy[j];
      }
    }
    if (seen)
      continue;
    std::string flag;
    if (take_busy_flag(dir, d, flags, &flag) == BUSY_NODE) {
      console_print("Skipping %s: it is busy (%s exists).\r\n",
                    address_text(d).c_str(), flag.c_str());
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
  // Every argument is checked before the first is worked, so that a
  // refused one leaves nothing half done.
  for (size_t i = 0; v.check && i < line.file_args.size(); ++i) {
    outcome.status = v.check(file_arg{line.given_args[i], line.file_args[i]});
    if (outcome.status != OP_DONE)
      return outcome;
  }
  find_places(&run, line.zone, v.params.new_flavour == 0);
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
