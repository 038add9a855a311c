#include "ops/line_write.h"

#include <cstdlib>

void fail_line_write(host_file* file, const std::string& path, int error) {
  bool empty_and_new = file->created && file_length(file) == 0;
  close_file(file);
  if (empty_and_new)
    remove_file(path);
  console_print("Error %d. Writing %s\n", error, path.c_str());
  std::exit(1);
}
