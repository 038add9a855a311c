#include "host/cleanup.h"

#include <csignal>
#include <cstring>

#include "host/host.h"
#include "host/system.h"

namespace {
char slot_paths[CLEANUP_SLOTS][CLEANUP_PATH];
volatile std::sig_atomic_t slot_used[CLEANUP_SLOTS];
volatile std::sig_atomic_t waiting = 0;  // interruptions_wait alive
volatile std::sig_atomic_t pending = 0;  // the signal that waits, or 0

void install_once() {
  static bool installed = false;
  if (!installed) {
    installed = true;
    install_interrupt_handler();
  }
}
}  // namespace

bool interruption_may_run(int signal_number) {
  if (!waiting)
    return true;
  pending = signal_number;
  return false;
}

interruptions_wait::interruptions_wait() {
  install_once();
  ++waiting;
}

interruptions_wait::~interruptions_wait() {
  // Waits nest: with two alive, a signal is stored in `pending` and acted on when the second one
  // ends.
  if (--waiting == 0 && pending)
    sys_end_by_interrupt(pending);
}

const char* cleanup_slot(int slot) {
  return slot_used[slot] ? slot_paths[slot] : nullptr;
}

void remove_on_interrupt(const std::string& path) {
  host_path host;
  if (host_path_of(path, &host))
    remove_host_path_on_interrupt(host);
}

void remove_host_path_on_interrupt(const host_path& path) {
  const std::string& host = path.text;
  install_once();
  if (host.size() >= CLEANUP_PATH)
    return;
  for (int i = 0; i < CLEANUP_SLOTS; ++i) {
    if (!slot_used[i]) {
      memcpy(slot_paths[i], host.c_str(), host.size() + 1);
      // Set after the copy, so a handler that runs in between sees a free slot and not half a
      // path.
      slot_used[i] = 1;
      return;
    }
  }
}

void forget_on_interrupt(const std::string& path) {
  host_path host;
  if (host_path_of(path, &host))
    forget_host_path_on_interrupt(host);
}

void forget_host_path_on_interrupt(const host_path& path) {
  const std::string& host = path.text;
  if (host.size() >= CLEANUP_PATH)
    return;
  // The terminating zero compared too: a longer path is another.
  for (int i = 0; i < CLEANUP_SLOTS; ++i)
    if (slot_used[i] && memcmp(slot_paths[i], host.c_str(), host.size() + 1) == 0)
      slot_used[i] = 0;
}
