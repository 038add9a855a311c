#include <cerrno>
#include <cstring>

#include "ops/file_copy.h"
#include "ops/ops.h"
#include "outbound/find.h"
#include "outbound/names.h"
#include "platform/host.h"
#include "platform/wildcard.h"

// A packet of 60 bytes or less is a header and a terminator: no mail.
static constexpr int64_t EMPTY_PACKET_SIZE = 60;

// Appends a flow file to the one of the new flavour, byte for byte, and
// deletes it once all of it is there. A copy that fails is undone: the
// target gets back its former length, so that the mailer never sees half
// a list, and the source stays queued.
static void append_flow_file(const std::string& source,
                             const std::string& target, int64_t size) {
  out_print("Appending: %s\nTo:        %s\n", source.c_str(), target.c_str());
  host_file from, to;
  int error = open_existing(source, OPEN_READ, &from);
  if (!error)
    error = open_existing(target, OPEN_APPEND, &to);
  int64_t before = error ? 0 : file_length(&to);
  if (!error && before < 0)
    error = EIO;
  if (!error) {
    error = copy_bytes(&from, &to, -1, size);
    if (error)
      truncate_file(&to, before);
  }
  close_file(&from);
  if (int close_error = close_file(&to); close_error && !error)
    error = close_error;
  if (error) {
    console_print("Can't append %s to %s (%s); it stays as it is.\r\n",
                  source.c_str(), target.c_str(), strerror(error));
    return;
  }
  remove_file(source);
}

// The skip test: the found file already has the new flavour (it may be
// one that this run has just renamed).
static bool has_flavour(const std::string& upper_name, char flavour) {
  size_t dot = upper_name.find('.');
  return dot != std::string::npos && dot + 1 < upper_name.size() &&
         upper_name[dot + 1] == flavour;
}

static void reflavour_files(const run_state& run, const std::string& pattern,
                            const std::string& target, char flavour,
                            bool packets) {
  find_record found;
  for (int r = find_first(pattern, 0, &found); r == 0; r = find_next(&found)) {
    std::string name = found.name;
    for (char& c : name)
      c = ascii_upper(c);
    if (has_flavour(name, flavour))
      continue;
    std::string source = outbound_file(run.outbound_path, name);
    if (rename_file(source, target) == 0) {
      out_print("Renaming:  %s\nTo:        %s\n", source.c_str(),
                target.c_str());
    } else if (!packets) {
      append_flow_file(source, target, found.size);
    } else if (found.size > EMPTY_PACKET_SIZE) {
      merge_packet(source, target, found.size);
    }
  }
}

void reflavour_outbound(const run_state& run, char flavour) {
  for (int i = 0; i < run.destination_count; ++i) {
    const destination& d = run.destination_table[i];
    reflavour_files(run, flow_file_pattern(run.outbound_path, d),
                    flow_file_name(run.outbound_path, d, flavour), flavour,
                    false);
    reflavour_files(run, packet_pattern(run.outbound_path, d),
                    packet_name(run.outbound_path, d, flavour), flavour, true);
  }
}
