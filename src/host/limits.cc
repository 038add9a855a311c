// Settings of the build: sizes that the test build of the host makes
// small, so that small fixtures reach the paths that large files take, and
// the default place of the mailer's configuration.
#include "host/host.h"

int64_t copy_buffer_limit() {
#ifdef KAVRI_FAULTS
  return 4 << 10;
#else
  return 1 << 20;
#endif
}

#ifndef KAVRI_DEFAULT_CONFIG
#define KAVRI_DEFAULT_CONFIG ""
#endif

std::string default_config_path() {
#ifdef KAVRI_FAULTS
  std::string test;
  if (env_value("KAVRI_TEST_DEFAULT_CONFIG", &test))
    return test;
#endif
  return KAVRI_DEFAULT_CONFIG;
}
