#include "cli/dispatch.h"

#include "ops/ops.h"

void dispatch(const run_state& run) {
  if (run.run_kind & (RUN_GET | RUN_SEND)) {
    for (const std::string& arg : run.file_args) {
      if (run.run_kind & RUN_GET)
        request_file(run, arg);
      else
        send_files(run, arg);
    }
    return;
  }
  switch (run.run_kind) {
    case RUN_STOP: stop_destinations(run); break;
    case RUN_POLL: poll_destinations(run); break;
    case RUN_HOLD: reflavour_outbound(run, 'H'); break;
    case RUN_CRASH: reflavour_outbound(run, 'C'); break;
    case RUN_DIRECT: reflavour_outbound(run, 'D'); break;
    default: break;
  }
}
