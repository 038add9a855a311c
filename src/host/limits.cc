// Sizes that the test build of the host makes small, so that small
// fixtures reach the paths that large files take.
#include "host/host.h"

int64_t copy_buffer_limit() {
#ifdef KAVRI_FAULTS
  return 4 << 10;
#else
  return 1 << 20;
#endif
}
