#include "ops/line_write.h"

int needs_line_end(host_file* file, bool* needs) {
  int last = -1;
  int error = last_byte(file, &last);
  *needs = !error && last >= 0 && last != '\n';
  return error;
}

int append_line(host_file* file, const std::string& line, bool* line_end_done,
                int* undo_error) {
  *undo_error = 0;
  if (!*line_end_done) {
    *line_end_done = true;
    bool needs = false;
    if (int error = needs_line_end(file, &needs))
      return error;
    if (needs)
      if (int error = write_text(file, "\n", undo_error))
        return error;
  }
  return write_text(file, line, undo_error);
}

op_status fail_line_write(host_file* file, const std::string& path, int error,
                          int undo_error) {
  int64_t length = -1;
  bool empty_and_new =
      file->created && file_length(file, &length) == 0 && length == 0;
  close_file(file);
  if (empty_and_new) {
    if (int e = remove_file(path))
      console_line("Can't remove the empty %s (%s).", path.c_str(),
                   error_text(e).c_str());
  }
  console_print("Error %d. Writing %s\n", error, path.c_str());
  if (undo_error)
    console_line("Can't cut %s back to its length before the failed write "
                 "(%s): its last line may be incomplete.",
                 path.c_str(), error_text(undo_error).c_str());
  return OP_STOP;
}
