/* The least work that each benchmarked verb must do, as one plain C
 * program: the yardstick that Kavri's times are divided by.
 *   yardstick send OUTBOUND FILELIST DESTINATIONS
 *     appends one line per listed file to each destination's flow file
 *   yardstick hold OUTBOUND DESTINATIONS
 *     lists the outbound once and renames each destination's CLO to HLO
 *   yardstick measure COMMAND ARGS...
 *     runs the command and prints its wall time in nanoseconds and its
 *     peak resident memory in KiB (a small parent, so that the figure is
 *     the command's own)
 */
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int send_files(const char* outbound, const char* list,
                      int destinations) {
  char lines[65536];
  FILE* f = fopen(list, "r");
  if (!f)
    return 1;
  size_t n = fread(lines, 1, sizeof lines - 1, f);
  fclose(f);
  for (int d = 1; d <= destinations; ++d) {
    char path[4096];
    snprintf(path, sizeof path, "%s/0001%04X.DLO", outbound, d);
    int fd = open(path, O_WRONLY | O_APPEND | O_CREAT, 0666);
    if (fd < 0)
      return 1;
    /* One write per line, as a flow file is written line by line. */
    for (char *p = lines, *end = lines + n; p < end;) {
      char* nl = memchr(p, '\n', (size_t)(end - p));
      size_t len = nl ? (size_t)(nl - p + 1) : (size_t)(end - p);
      if (write(fd, p, len) != (ssize_t)len)
        return 1;
      p += len;
    }
    close(fd);
  }
  return 0;
}

static int hold(const char* outbound, int destinations) {
  DIR* dir = opendir(outbound);
  if (!dir)
    return 1;
  struct dirent* e;
  while ((e = readdir(dir))) {
    unsigned node;
    if (sscanf(e->d_name, "0001%4X.CLO", &node) == 1 && node >= 1 &&
        node <= (unsigned)destinations) {
      char from[4096], to[4096];
      snprintf(from, sizeof from, "%s/%s", outbound, e->d_name);
      snprintf(to, sizeof to, "%s/0001%04X.HLO", outbound, node);
      if (rename(from, to) != 0)
        return 1;
    }
  }
  closedir(dir);
  return 0;
}

static int measure(char** argv) {
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execvp(argv[0], argv);
    _exit(127);
  }
  int status;
  struct rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid)
    return 1;
  clock_gettime(CLOCK_MONOTONIC, &end);
  long long ns = (end.tv_sec - start.tv_sec) * 1000000000LL +
                 (end.tv_nsec - start.tv_nsec);
  printf("%lld %ld\n", ns, usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int main(int argc, char** argv) {
  if (argc >= 3 && strcmp(argv[1], "measure") == 0)
    return measure(argv + 2);
  if (argc == 5 && strcmp(argv[1], "send") == 0)
    return send_files(argv[2], argv[3], atoi(argv[4]));
  if (argc == 4 && strcmp(argv[1], "hold") == 0)
    return hold(argv[2], atoi(argv[3]));
  fprintf(stderr, "usage: yardstick send|hold ...\n");
  return 2;
}
