#include "ops/dry_run.h"

#include <cerrno>
#include <cstdarg>

#include "text/dos_path.h"
#include "text/format.h"

int look_at(const std::string& path, std::string* spelt) {
  spelt->clear();
  search_split where = split_search_pattern(path);
  std::string directory = where.directory.empty() ? "." : where.directory;
  if (directory_error(directory) == ENOENT)
    return 0;  // the run would make the directory, and the file in it
  std::string name;
  int error = name_any_case(directory, where.name, &name);
  if (error == ENOENT)
    return 0;
  if (error)
    return error;
  *spelt = where.directory + name;
  // Opened only to read, as the real run opens it: the same refusals.
  host_file file;
  if ((error = open_existing(*spelt, OPEN_READ, &file)) != 0)
    return error;
  close_file(&file);
  return 0;
}

void would(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(format, args);
  va_end(args);
  out_write("Would " + text + "\n");
}
