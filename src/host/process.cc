// The environment and processes, as every host reports them.
#include "host/host.h"
#include "host/system.h"

bool env_value(const char* name, std::string* value) {
  return sys_env(name, value);
}

long process_id() { return sys_process_id(); }

process_state process_state_of(long pid) { return sys_process_state(pid); }
