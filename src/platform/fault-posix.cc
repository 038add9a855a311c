// How the test build ends the process at an injected fault on POSIX.
#include <signal.h>
#include <unistd.h>

#include "platform/fault.h"

void fault_kill() { kill(getpid(), SIGKILL); }

void fault_interrupt() { kill(getpid(), SIGTERM); }
