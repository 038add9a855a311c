/* The least work that poll, send and hold must do beside a mailer, busy
 * flags included: for each node, check the mailer's .bsy and .csy in any
 * case, take the node's flag exclusively with the process id, do the job,
 * remove the flag. In two forms: one listing of the outbound answering
 * every case-blind question ("list"), or a question to the host for each
 * spelling of each name ("ask", fstatat relative to the outbound).
 *   floor poll-list|poll-ask OUTBOUND DESTINATIONS
 *   floor send-list|send-ask OUTBOUND FILELIST DESTINATIONS
 *   floor hold-list|hold-ask OUTBOUND DESTINATIONS
 *   floor merge SOURCE TARGET
 * Destinations are 1/1 to 1/N; names are 0001nnnn.*. hold-ask asks for
 * the flow file and packet of every flavour letter (C, D, F, H, I, O, Q,
 * $) in every case, as a hold must in a directory too large to read.
 * A send's lines are durable before it ends: each flow file synced, and
 * the directory once when a flow file was made.
 * merge is the least a join of one packet onto another must do, in one
 * process: the target's and the source's bytes into a new file beside the
 * target, synced, renamed over the target, the directory synced, the
 * source removed.
 */
#include <ctype.h>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

/* The names of the listing that begin with "0001", upper-cased. */
static char** names;
static size_t name_count;

static void list_once(const char* outbound) {
  DIR* dir = opendir(outbound);
  struct dirent* e;
  while (dir && (e = readdir(dir))) {
    if (strncmp(e->d_name, "0001", 4) != 0)
      continue;
    names = realloc(names, (name_count + 1) * sizeof *names);
    char* upper = strdup(e->d_name);
    for (char* c = upper; *c; ++c)
      *c = (char)toupper((unsigned char)*c);
    names[name_count++] = upper;
  }
  if (dir)
    closedir(dir);
}

static int listed(const char* name) {
  for (size_t i = 0; i < name_count; ++i)
    if (strcasecmp(names[i], name) == 0)
      return 1;
  return 0;
}

/* Whether any spelling of `name` exists, asked relative to `dirfd`. */
static int asked(int dirfd, const char* name) {
  int letters[16], k = 0;
  for (int i = 0; name[i]; ++i)
    if (isalpha((unsigned char)name[i]))
      letters[k++] = i;
  char v[64];
  for (unsigned mask = 0; mask < (1u << k); ++mask) {
    strcpy(v, name);
    for (int b = 0; b < k; ++b)
      v[letters[b]] = (char)((mask >> b) & 1 ? tolower(v[letters[b]])
                                             : toupper(v[letters[b]]));
    struct stat st;
    if (fstatat(dirfd, v, &st, AT_SYMLINK_NOFOLLOW) == 0)
      return 1;
  }
  return 0;
}

static int exists(int ask, int dirfd, const char* name) {
  return ask ? asked(dirfd, name) : listed(name);
}

/* Takes node n's flag; 0 when another program holds the node. */
static int take_flag(int ask, int dirfd, unsigned n, char* flag) {
  char name[32];
  snprintf(name, sizeof name, "0001%04x.bsy", n);
  if (exists(ask, dirfd, name))
    return 0;
  snprintf(name, sizeof name, "0001%04x.csy", n);
  if (exists(ask, dirfd, name))
    return 0;
  snprintf(flag, 32, "0001%04x.bsy", n);
  int fd = openat(dirfd, flag, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd < 0)
    return 0;
  char pid[24];
  int len = snprintf(pid, sizeof pid, "%ld\n", (long)getpid());
  int ok = write(fd, pid, (size_t)len) == len;
  close(fd);
  return ok;
}

static int run(const char* what, const char* outbound, const char* list,
               int destinations) {
  int ask = strstr(what, "-ask") != NULL;
  int dirfd = open(outbound, O_RDONLY | O_DIRECTORY);
  if (dirfd < 0)
    return 1;
  if (!ask)
    list_once(outbound);
  char lines[65536];
  int made = 0;  /* a flow file was made: the directory is synced */
  size_t n = 0;
  if (list) {
    FILE* f = fopen(list, "r");
    if (!f)
      return 1;
    n = fread(lines, 1, sizeof lines, f);
    fclose(f);
  }
  for (unsigned d = 1; d <= (unsigned)destinations; ++d) {
    char flag[32], name[32];
    if (!take_flag(ask, dirfd, d, flag))
      return 1;
    if (strncmp(what, "hold", 4) == 0) {
      char to[32];
      snprintf(name, sizeof name, "0001%04X.CLO", d);
      snprintf(to, sizeof to, "0001%04X.HLO", d);
      int there = 0;
      if (ask) {
        for (const char* f = "CDFHIOQ$"; *f; ++f)
          for (int packets = 0; packets < 2; ++packets) {
            char other[32];
            snprintf(other, sizeof other, "0001%04X.%c%s", d, *f,
                     packets ? "UT" : "LO");
            if (asked(dirfd, other) && *f == 'C' && !packets)
              there = 1;
          }
      } else {
        there = listed(name);
      }
      if (there && renameat(dirfd, name, dirfd, to) != 0)
        return 1;
    } else {
      snprintf(name, sizeof name, "0001%04X.DLO", d);
      if (!exists(ask, dirfd, name))  /* the flow file in any case */
        made = 1;
      int fd = openat(dirfd, name, O_WRONLY | O_APPEND | O_CREAT, 0666);
      if (fd < 0 || (n && write(fd, lines, n) != (ssize_t)n) ||
          (n && fsync(fd) != 0))
        return 1;
      close(fd);
    }
    if (unlinkat(dirfd, flag, 0) != 0)
      return 1;
  }
  if (made && fsync(dirfd) != 0)
    return 1;
  close(dirfd);
  return 0;
}

static int merge(const char* source, const char* target) {
  char temp[4096];
  snprintf(temp, sizeof temp, "%s.tmp", target);
  int out = open(temp, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (out < 0)
    return 1;
  static char buffer[1 << 20];
  const char* from[2] = {target, source};
  for (int i = 0; i < 2; ++i) {
    int in = open(from[i], O_RDONLY);
    if (in < 0)
      return 1;
    ssize_t got;
    while ((got = read(in, buffer, sizeof buffer)) > 0)
      if (write(out, buffer, (size_t)got) != got)
        return 1;
    close(in);
  }
  if (fsync(out) != 0 || close(out) != 0 || rename(temp, target) != 0)
    return 1;
  char dir[4096];
  snprintf(dir, sizeof dir, "%s", target);
  char* slash = strrchr(dir, '/');
  if (slash)
    *slash = '\0';
  int dirfd = open(slash ? dir : ".", O_RDONLY | O_DIRECTORY);
  if (dirfd < 0 || fsync(dirfd) != 0)
    return 1;
  close(dirfd);
  return unlink(source) != 0;
}

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "merge") == 0)
    return merge(argv[2], argv[3]);
  if (argc == 4 && (strcmp(argv[1], "poll-list") == 0 ||
                    strcmp(argv[1], "poll-ask") == 0 ||
                    strcmp(argv[1], "hold-list") == 0 ||
                    strcmp(argv[1], "hold-ask") == 0))
    return run(argv[1], argv[2], NULL, atoi(argv[3]));
  if (argc == 5 && (strcmp(argv[1], "send-list") == 0 ||
                    strcmp(argv[1], "send-ask") == 0))
    return run(argv[1], argv[2], argv[3], atoi(argv[4]));
  fprintf(stderr, "usage: floor poll-list|poll-ask|send-list|send-ask|"
                  "hold-list|hold-ask ... | merge SOURCE TARGET\n");
  return 2;
}
