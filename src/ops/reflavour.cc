#include <cerrno>

#include "ops/append.h"
#include "ops/ops.h"
#include "outbound/names.h"
#include "platform/host.h"
#include "text/ascii.h"

// A packet of 60 bytes or less is a header and a terminator: no mail.
static constexpr int64_t EMPTY_PACKET_SIZE = 60;

// The skip test: the found file already has the new flavour (it may be
// one that this run has just renamed).
static bool has_flavour(const std::string& upper_name, char flavour) {
  size_t dot = upper_name.find('.');
  return dot != std::string::npos && dot + 1 < upper_name.size() &&
         upper_name[dot + 1] == flavour;
}

// Joins `source` onto `target` and says how it went.
static void append_file(op_run& run, const destination& d,
                        const std::string& source, const std::string& target,
                        const found_file& found, bool packets) {
  append_job job;
  job.source = source;
  job.target = target;
  job.kind = packets ? APPEND_PACKET : APPEND_FLOW;
  job.searched_size = found.size;
  job.tag = node_tag(d);
  if (packets)
    job.now = local_now();
  append_report report = append_onto(job);
  if (report.result == APPENDED || report.result == SOURCE_NOT_REMOVED)
    out_print("Appending: %s\nTo:        %s\n", source.c_str(), target.c_str());
  else if (packets && report.result == NOT_APPENDED)
    out_print("\nError appending %s to %s\n\n", source.c_str(),
              target.c_str());
  switch (report.result) {
    case APPENDED:
      return;
    case NOT_APPENDED:
      console_print("Can't append %s to %s (%s); it stays as it is.\r\n",
                    source.c_str(), target.c_str(), report.reason.c_str());
      break;
    case SAME_FILE:
      console_print("%s and %s are the same file; both are left as they "
                    "are.\r\n",
                    source.c_str(), target.c_str());
      break;
    case SOURCE_NOT_REMOVED:
      console_print("Appended %s to %s, but can't remove it (%s): its "
                    "contents are queued twice.\r\n",
                    source.c_str(), target.c_str(), report.reason.c_str());
      break;
  }
  if (!report.temp_left.empty())
    console_print("Can't remove the temporary file %s (%s).\r\n",
                  report.temp_left.c_str(), report.temp_reason.c_str());
  run.failed = true;
}

static void reflavour_files(op_run& run, const destination& d,
                            const std::string& dir, const std::string& pattern,
                            const std::string& target, char flavour,
                            bool packets) {
  std::vector<found_file> found;
  if (int error = search_files(pattern, SEARCH_OUTBOUND, &found)) {
    console_print("Can't search the outbound directory %s (%s).\r\n",
                  dir.c_str(), error_text(error).c_str());
    run.failed = true;
    return;
  }
  for (const found_file& file : found) {
    std::string name = upper_copy(file.name);
    if (has_flavour(name, flavour))
      continue;
    std::string source = outbound_file(dir, name);
    if (file.status_error || !file.regular) {
      console_print("Leaving %s alone (%s).\r\n", source.c_str(),
                    error_text(file.status_error ? file.status_error
                                                 : ENOTREG)
                        .c_str());
      run.failed = true;
      continue;
    }
    int error = rename_file(source, target);
    if (error == 0) {
      out_print("Renaming:  %s\nTo:        %s\n", source.c_str(),
                target.c_str());
    } else if (error != EEXIST && error != EISDIR && error != ENOTREG) {
      console_print("Can't rename %s to %s (%s); it stays as it is.\r\n",
                    source.c_str(), target.c_str(), error_text(error).c_str());
      run.failed = true;
    } else if (!packets || file.size > EMPTY_PACKET_SIZE) {
      append_file(run, d, source, target, file, packets);
    }
  }
}

op_status reflavour_outbound(op_run& run, const op_params& params,
                             const file_arg*) {
  for (size_t i = 0; i < run.destinations.size(); ++i) {
    if (run.busy[i])
      continue;
    const destination& d = run.destinations[i];
    const node_place& place = run.places[i];
    // A zone or point directory that was never made holds no mail.
    if (!place.own && !directory_exists(place.directory))
      continue;
    const std::string& dir = place.directory;
    reflavour_files(run, d, dir, flow_file_pattern(dir, d),
                    flow_file_name(dir, d, params.new_flavour),
                    params.new_flavour, false);
    reflavour_files(run, d, dir, packet_pattern(dir, d),
                    packet_name(dir, d, params.new_flavour),
                    params.new_flavour, true);
  }
  return OP_DONE;
}
