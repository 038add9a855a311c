// Settings of the build: sizes that the test build of the host makes
// small, so that small fixtures reach the paths that large files take, and
// the default place of the mailer's configuration.
#include "host/host.h"
#include "text/format.h"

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
#ifndef KAVRI_UNIT_DIRS
#define KAVRI_UNIT_DIRS ""
#endif

std::string default_config_path() {
#ifdef KAVRI_FAULTS
  std::string test;
  if (env_value("KAVRI_TEST_DEFAULT_CONFIG", &test))
    return test;
#endif
  return KAVRI_DEFAULT_CONFIG;
}

std::vector<std::string> service_unit_directories() {
#ifdef KAVRI_FAULTS
  // The test build's own units: never the machine's.
  std::string test;
  if (env_value("KAVRI_TEST_UNIT_DIRS", &test))
    return split_lines(test);
#endif
  std::vector<std::string> dirs;
  std::string all = KAVRI_UNIT_DIRS;
  for (size_t at = 0; at < all.size();) {
    size_t end = all.find(':', at);
    if (end == std::string::npos)
      end = all.size();
    if (end > at)
      dirs.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return dirs;
}
