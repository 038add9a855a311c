/*
 * Builds the wording shared by the verbs: two functions return text and leave the run untouched,
 * while the three that report a failure print it, set run.failed and return, so the caller decides
 * whether to go on.
 */
#include "ops/messages.h"

#include "host/host.h"
#include "text/dos_path.h"
#include "text/format.h"

std::string shown_name(const file_arg& arg) {
  // On a host that keeps case, "mail/a.pkt" is shown as typed, but one backslash or a drive is
  // enough to switch to arg.upper.
  bool dos_form = has_drive(arg.given) ||
                  arg.given.find('\\') != std::string::npos;
  return dos_form || !names_keep_case() ? arg.upper : arg.given;
}

void say_left_alone(op_run& run, const std::string& path,
                    const std::string& why) {
  console_line("Leaving %s alone (%s).", path.c_str(), why.c_str());
  run.failed = true;
}

std::string empty_packet_text(int64_t size) {
  return " as it is: a packet of " + bytes_text(size) + " carries no mail";
}

void say_search_failed(op_run& run, const std::string& dir, int error) {
  console_line("Can't search the outbound directory %s (%s).", dir.c_str(),
               error_text(error).c_str());
  run.failed = true;
}

void say_rename_failed(op_run& run, const std::string& from,
                       const std::string& to, int error) {
  console_line("Can't rename %s to %s (%s); it stays as it is.", from.c_str(),
               to.c_str(), error_text(error).c_str());
  run.failed = true;
}
