// The file services of host.h on every host: each resolves its DOS path
// (host/paths.h), then makes one system call through the boundary
// (host/boundary.h), and keeps the directory index in step.
#include <cerrno>

#include "host/accounts.h"
#include "host/boundary.h"
#include "host/directory.h"
#include "host/host.h"
#include "host/paths.h"
#include "text/dos_path.h"
#include "text/format.h"

// Closes whatever handle the object still holds, so the functions below can return early from a
// failed step without leaking the local `opened`. Once take has moved a handle to the caller's
// file, the local one holds -1.
host_file::~host_file() { sys_close(this); }

// ---- Whom new files belong to ----

namespace {
// The owner that new files are given, when the run is root's and the
// outbound another user's; none otherwise.
struct new_owner {
  // Set in one place, give_new_files_to_owner_of, and together with the fields below; while it is
  // false, hand_over leaves new entries as the host made them.
  bool set = false;
  long user = -1, group = -1;
  int directory_mode = -1;
};
new_owner& owner_of_new_files() {
  static new_owner owner;
  return owner;
}

// The user the mailer works as: the outbound's owner, where the host has
// owners; whoever runs Kavri.
// Its name and groups are read from the system's lists once a run, when
// first wanted: most runs, as the outbound's owner, want neither.
struct mailer_account {
  // Set together with user, group and is_me. While it is false there is no mailer's user to ask
  // about, and mailer_may and mailer_may_at answer yes.
  bool known = false;
  long user = -1, group = -1;
  bool is_me = false;         // the run acts as that user
  bool read = false;          // name and groups read
  std::string name;           // as messages name the user
  std::vector<long> groups;   // its own group and those it is a member of
};
mailer_account& mailer_user() {
  static mailer_account mailer;
  return mailer;
}

// Fills in the name and groups at the first call after the user is known; before that it returns
// the record as it stands, with an empty name.
const mailer_account& mailer_read() {
  mailer_account& mailer = mailer_user();
  if (mailer.known && !mailer.read) {
    // Set before the lookups, so that a user the system's lists do not name is not looked up
    // again. Such a user gets a name made from the number, "user 1001" for 1001.
    mailer.read = true;
    mailer.name = user_name(mailer.user);
    if (mailer.name.empty())
      mailer.name = "user " + std::to_string(mailer.user);
    mailer.groups = user_groups(mailer.user, mailer.group);
  }
  return mailer;
}

// Gives a file or directory just made to the mailer's user; `like`, when
// it has an owner, is the file it replaces. On failure the new entry is
// the caller's to take back.
int hand_over(const host_path& made, const file_status* like, bool directory) {
  const new_owner& owner = owner_of_new_files();
  if (!owner.set)
    return 0;
  // A file that replaces another keeps that one's owner, group and mode, even where its owner is
  // not the outbound's.
  if (like && like->owner >= 0)
    return sys_give(made, like->owner, like->group,
                    static_cast<int>(like->mode));
  // A new directory takes the mode of the outbound directory itself; a new file has no mode of its
  // own to pass on, hence -1.
  return sys_give(made, owner.user, owner.group,
                  directory ? owner.directory_mode : -1);
}

// Takes back a file that could not be handed over: the mailer could not
// work it.
int taken_back(host_file* opened, const host_path& path, int error) {
  // Closed before it is removed, as a host may refuse to delete an open file. The callers have
  // already noted the entry as made, so the index must be told that it is gone. The error returned
  // is the one that stopped the handing over, whatever the removal says.
  sys_close(opened);
  sys_remove(path);
  note_removed(path);
  return error;
}
}  // namespace

bool mailer_user_known() { return mailer_user().known; }

// Falls back to the path as given when the host cannot resolve it; mailer_may_at then sees no
// difference and asks no second question.
host_path links_resolved(const host_path& path) {
  host_path real;
  return sys_real_path(path, &real) ? real : path;
}

// *can is meaningful only when the result is 0, as it starts out true. *user is filled in on a
// refusal or an error and otherwise left alone.
int mailer_may_at(const host_path& path, access_wanted wanted, bool* can,
                  std::string* user) {
  *can = true;
  if (!mailer_user().known)
    return 0;
  // Run as that user, the host answers for it in one question; the
  // user's name is read only for a refusal.
  auto ask = [&](const host_path& p) {
    if (mailer_user().is_me)
      return sys_may_access(p, wanted == ACCESS_TO_WRITE, can);
    const mailer_account& mailer = mailer_read();
    return user_may(p, mailer.user, mailer.groups, wanted == ACCESS_TO_WRITE,
                    can);
  };
  int error = ask(path);
  if (!error && *can) {
    // A path that leads through a link is asked about twice, as given and at its real place, and
    // both must allow the access. The second question is skipped when the first already refused or
    // failed.
    host_path real = links_resolved(path);
    if (real.text != path.text)
      error = ask(real);
  }
  if (!*can || error)
    *user = mailer_read().name;
  return error;
}

// Answers yes without resolving the path when no mailer's user is known. When the path cannot be
// resolved, *can is still true, so a caller must look at the result first.
int mailer_may(const std::string& path, access_wanted wanted, bool* can,
               std::string* user) {
  *can = true;
  if (!mailer_user().known)
    return 0;
  resolved_path where;
  if (int error = resolve(path, &where))
    return error;
  return mailer_may_at(where.host, wanted, can, user);
}

// Returns false, with *refusal filled in, in one case: a run that is neither root's nor the
// outbound owner's. It returns true without recording anything when the host gives no user or
// owner, or the outbound cannot be found. With an outbound owned by 1001, a run by 1001 goes on
// unchanged, one by 1002 is refused, and one by root goes on and hands its new files to 1001.
bool give_new_files_to_owner_of(const std::string& outbound,
                                std::string* refusal) {
  resolved_path where;
  file_status status;
  long me = sys_effective_user();
  if (me < 0 || resolve_directory(outbound, &where) != 0 || !where.exists ||
      sys_stat(where.host, FOLLOW, &status) != 0 || status.owner < 0)
    return true;
  // Its name and groups are read once a run, not once a question.
  mailer_account& mailer = mailer_user();
  // Recorded before the tests below, since mailer_read gives no name for the refusal until the
  // user is known, and the access questions need it in a run as the owner too.
  mailer.known = true;
  mailer.user = status.owner;
  mailer.group = status.group;
  mailer.is_me = status.owner == me;
  if (status.owner == me)
    return true;
  if (me != 0) {
    const std::string& name = mailer_read().name;
    std::string mine = user_name(me);
    if (mine.empty())
      mine = "user " + std::to_string(me);
    // Root may change whatever another user made; any other owner may not.
    *refusal = "The outbound directory " + outbound + " belongs to " + name +
               ": what Kavri made there would be " + mine + "'s, not the " +
               "mailer's user's" +
               (status.owner == 0 ? std::string(".")
                                  : ", and the mailer, which works as " +
                                        name + ", could not change it.") +
               " Run Kavri as " + name + ".";
    return false;
  }
  // Reached by root alone, and with an outbound that is not root's: equal users and other users
  // have returned above.
  new_owner& owner = owner_of_new_files();
  owner.set = true;
  owner.user = status.owner;
  owner.group = status.group;
  owner.directory_mode = static_cast<int>(status.mode);
  return true;
}

// ---- Calls on a resolved entry ----

// Relative to the record of its directory where the run has one
// (host/directory.h), else by the whole host path.
static int open_entry(const resolved_path& e, sys_access access,
                      host_file* file) {
  return e.in ? dir_open(*e.in, e.name, access, file)
              : io_open(e.host, access, file);
}

static int create_entry(const resolved_path& e, sys_access access, int mode,
                        host_file* file) {
  return e.in ? dir_create(*e.in, e.name, access, mode, file)
              : io_create(e.host, access, mode, file);
}

static int stat_entry(const resolved_path& e, follow_links follow,
                      file_status* status) {
  return e.in ? dir_stat(*e.in, e.name, follow, status)
              : sys_stat(e.host, follow, status);
}

static int remove_entry(const resolved_path& e) {
  return e.in ? dir_remove(*e.in, e.name) : io_remove(e.host);
}

static int rename_entry(const resolved_path& from, const resolved_path& to,
                        rename_mode mode) {
  // A rename by entry names needs a record on both sides; if either is missing, both names go as
  // whole host paths.
  if (from.in && to.in)
    return dir_rename(*from.in, from.name, *to.in, to.name, mode);
  return io_rename(from.host, to.host, mode);
}

// To be called once the host has made the entry, never before: a failed create would otherwise
// leave a name in the index that the directory does not hold.
static void note_entry_made(const resolved_path& e) {
  if (e.in)
    note_made(*e.in, e.name);
  else
    note_created(e.host);
}

static void note_entry_gone(const resolved_path& e) {
  if (e.in)
    note_gone(*e.in, e.name);
  else
    note_removed(e.host);
}

// True spares regular_at a question to the host. False means only that nothing is known yet, not
// that the entry is something else.
static bool entry_known_regular(const resolved_path& e) {
  if (!e.in)
    return known_regular(e.host);
  return !e.in->regular.empty() && e.in->regular.count(e.name) != 0;
}

// Hands what `opened` holds over to `file`, which closes what it held;
// so a failed open leaves the caller's file as it was.
static void take(host_file* file, host_file* opened, const host_path& path,
                 bool created) {
  close_file(file);
  file->handle = opened->handle;
  file->length = opened->length;
  file->appending = opened->appending;
  // Ends the ownership of `opened`: its destructor would otherwise close the handle that `file`
  // now uses.
  opened->handle = -1;
  file->path = path;
  file->created = created;
}

// ---- Opening ----

static int open_text_append_at(const resolved_path& where, host_file* file) {
  host_file opened;
  opened.path = where.host;
  // Creates first when the lookup found nothing, so that *file can say whether this run made it
  // (`created`).
  if (!where.exists) {
    int error = create_entry(where, ACCESS_APPEND, -1, &opened);
    if (!error) {
      note_entry_made(where);
      if (int e = hand_over(where.host, nullptr, false))
        return taken_back(&opened, where.host, e);
      take(file, &opened, where.host, true);
      return 0;
    }
    // EEXIST means the file appeared between the lookup and the create. It is then opened like one
    // that was there all along, with `created` false; any other error ends the call.
    if (error != EEXIST)
      return error;
  }
  if (int error = open_entry(where, ACCESS_APPEND, &opened))
    return error;
  take(file, &opened, where.host, false);
  return 0;
}

int open_text_append(const std::string& path, host_file* file) {
  resolved_path where;
  if (int error = resolve(path, &where))
    return error;
  return open_text_append_at(where, file);
}

int open_text_append(directory& d, const std::string& name, host_file* file) {
  resolved_path where;
  if (int error = resolve_entry(d, name, &where))
    return error;
  return open_text_append_at(where, file);
}

static int open_existing_at(const resolved_path& where, open_mode mode,
                            host_file* file) {
  if (!where.exists)
    return ENOENT;
  host_file opened;
  opened.path = where.host;
  // Whatever is neither of the two reading modes is opened to read and write. No mode creates the
  // file: a missing one has already given ENOENT.
  if (int error = open_entry(where,
                             mode == OPEN_READ          ? ACCESS_READ
                             : mode == OPEN_READ_LINKED ? ACCESS_READ_LINKED
                                                        : ACCESS_READ_WRITE,
                             &opened))
    return error;
  take(file, &opened, where.host, false);
  return 0;
}

int open_existing(const std::string& path, open_mode mode, host_file* file) {
  resolved_path where;
  if (int error = resolve(path, &where))
    return error;
  return open_existing_at(where, mode, file);
}

int open_existing(directory& d, const std::string& name, open_mode mode,
                  host_file* file) {
  resolved_path where;
  if (int error = resolve_entry(d, name, &where))
    return error;
  return open_existing_at(where, mode, file);
}

// Takes a host path as it stands, with no DOS path to resolve and no search for other spellings.
int open_host_file(const host_path& path, host_file* file) {
  host_file opened;
  opened.path = path;
  if (int error = io_open(path, ACCESS_READ, &opened))
    return error;
  take(file, &opened, path, false);
  return 0;
}

// Makes the new entry `where` names, open to read and write, and hands it
// over to the mailer's user.
static int create_new_at(const resolved_path& where, host_file* file) {
  host_file opened;
  opened.path = where.host;
  // Unlike open_text_append_at, this gives EEXIST back to the caller: a file that turned up
  // meanwhile is somebody else's. The caller has dealt with where.exists beforehand, since it is
  // not looked at here.
  if (int error = create_entry(where, ACCESS_READ_WRITE, -1, &opened))
    return error;
  note_entry_made(where);
  if (int e = hand_over(where.host, nullptr, false))
    return taken_back(&opened, where.host, e);
  take(file, &opened, where.host, true);
  return 0;
}

int create_exclusive(const std::string& path, host_file* file,
                     case_check check) {
  resolved_path where;
  // A caller that has already looked for the name in other spellings spares the lookup: `where` is
  // put together by hand from the directory's record and the name exactly as given. A clash is
  // then found by the create itself.
  if (check == CHECKED_BY_CALLER) {
    search_split split = split_search_pattern(path);
    int error = 0;
    where.in = directory_named(split.directory, &error);
    // A directory part that is not a directory is reported as ENOENT, like one that is missing.
    if (!where.in)
      return error == ENOTDIR ? ENOENT : error;
    where.name = split.name;
    where.host = entry_path(*where.in, where.name);
  } else {
    if (int error = resolve(path, &where))
      return error;
    if (where.exists)
      return EEXIST;
  }
  return create_new_at(where, file);
}

int create_exclusive(directory& d, const std::string& name, host_file* file) {
  resolved_path where;
  if (int error = resolve_entry(d, name, &where))
    return error;
  if (where.exists)
    return EEXIST;
  return create_new_at(where, file);
}

// Makes no lookup for other spellings: the name is used as given, and the create's own answer
// tells whether it was already there.
int create_flag_in(directory& d, const std::string& name, host_file* file) {
  resolved_path where;
  where.in = &d;
  where.name = name;
  where.host = entry_path(d, name);
  return create_new_at(where, file);
}

// Skips the lookup and the check of the kind that remove_file makes, so the name must be spelt as
// the directory holds it and be a file the run made. The index changes after the host has removed
// it.
int remove_own_file_in(directory& d, const std::string& name) {
  if (int error = dir_remove(d, name))
    return error;
  note_gone(d, name);
  return 0;
}

int create_temp(directory& d, const std::string& name,
                const std::string& like, host_file* file) {
  resolved_path where, old;
  if (int error = resolve_entry(d, name, &where))
    return error;
  // A new file gets the mode the umask gives, as the mailer's own files
  // do; one that replaces another keeps that one's.
  int mode = -1;
  file_status status;
  // `like` names the file that the temporary one will replace. If it is empty, missing or cannot
  // be asked about, the file is treated as new. `status` is filled in only when `replaces` is
  // true, which is why hand_over gets a null pointer otherwise.
  bool replaces = !like.empty() && resolve_entry(d, like, &old) == 0 &&
                  old.exists && stat_entry(old, FOLLOW, &status) == 0;
  // The mode is given at creation already: in place of a file with mode 0640, the temporary one
  // starts with 0640, not with what the umask leaves.
  if (replaces)
    mode = static_cast<int>(status.mode);
  host_file opened;
  opened.path = where.host;
  if (int error = create_entry(where, ACCESS_READ_WRITE, mode, &opened))
    return error;
  note_entry_made(where);
  if (int e = hand_over(where.host, replaces ? &status : nullptr, false))
    return taken_back(&opened, where.host, e);
  take(file, &opened, where.host, true);
  return 0;
}

int close_file(host_file* file) {
  // Closing a file that holds no handle is no error, so take can close the caller's file whether
  // or not it was ever opened.
  if (file->handle == -1)
    return 0;
  return io_close(file);
}

// ---- Reading and writing ----

int64_t read_file(host_file* file, void* buffer, size_t count, int* error) {
  int64_t got = 0;
  *error = io_read(file, buffer, count, &got);
  // A result of 0 with no error is the end of the file; -1 comes only with *error set.
  return *error ? -1 : got;
}

int write_file(host_file* file, const void* buffer, size_t count) {
  file->length = -1;  // written where the offset was: asked again
  return io_write(file, buffer, count);
}

int seek_file(host_file* file, int64_t offset) { return io_seek(file, offset); }

int file_length(host_file* file, int64_t* length) {
  return io_length(file, length);
}

int truncate_file(host_file* file, int64_t length) {
  int error = io_truncate(file, length);
  // After a failure the length is unknown, and -1 makes the next user of it ask the host.
  file->length = error ? -1 : length;
  return error;
}

int sync_file(host_file* file) { return io_sync(file); }

// Appends the text with its line ends converted, all of it or nothing: when the write fails, the
// file is cut back to its former length. *undo_error is 0 unless that cut failed too, and then
// part of the text may remain. The file must be open for appending, as the new length is worked
// out on the footing that the bytes land at the end.
int write_text(host_file* file, std::string_view text, int* undo_error) {
  *undo_error = 0;
  std::string crlf;
  append_crlf(&crlf, text);
  int64_t before = file->length;
  // The length must be known before the write, since it is where a failed write is cut back to.
  if (before < 0) {
    if (int error = sys_length(file, &before))
      return error;
  }
  int error = io_write(file, crlf.data(), crlf.size());
  // Counts the converted bytes, not those of `text`: 100 bytes before and 12 written make 112.
  // Keeping the sum spares a question before the next write.
  file->length = error ? -1 : before + static_cast<int64_t>(crlf.size());
  if (error) {
    *undo_error = io_truncate(file, before);
    if (!*undo_error)
      file->length = before;
  }
  return error;
}

// *last stays -1 for an empty file, which is no error; otherwise it is the byte's value, 0 to 255.
int last_byte(host_file* file, int* last) {
  *last = -1;
  if (file->length == 0)
    return 0;
  // Asked of the host again: the byte is read where the file ends now.
  int64_t length = 0;
  if (int error = sys_length(file, &length))
    return error;
  file->length = length;
  if (length == 0)
    return 0;
  unsigned char byte = 0;
  int64_t got = 0;
  // Offsets count from 0, so in a file of 10 bytes the last one is at 9. The test for an empty
  // file above keeps the offset from going below 0.
  if (int error = io_read_at(file, length - 1, &byte, 1, &got))
    return error;
  if (got != 1)
    return EIO;  // cut short since its length was asked
  *last = byte;
  return 0;
}

// ---- Directories ----

int sync_directory(const std::string& dos_dir) {
  int error = 0;
  if (directory* d = directory_named(dos_dir, &error))
    return dir_sync(*d);
  // ENOTDIR alone does not end the call: the path is then resolved like any other entry and synced
  // by its host path.
  if (error != ENOTDIR)
    return error;
  resolved_path where;
  if ((error = resolve(dos_dir, &where)) != 0)
    return error;
  return io_sync_directory(where.host);
}

int make_directory(const std::string& path) {
  resolved_path where;
  if (int error = resolve(path, &where))
    return error;
  if (where.exists)
    return EEXIST;
  // The index is told as soon as the directory exists, before it is handed over, because it is
  // there even if the handing over fails.
  if (int error = io_make_directory(where.host))
    return error;
  note_created(where.host);
  return hand_over(where.host, nullptr, true);
}

int may_change_names(directory& d) {
  return sys_may_change_names(d.place.path);
}

int may_change_names(const std::string& directory) {
  resolved_path where;
  if (int error = resolve_directory(directory, &where))
    return error;
  if (!where.exists)
    return ENOENT;
  return sys_may_change_names(where.host);
}

// Gives 0 for a directory and for a link that leads to one; own_directory_error tells the two
// apart.
int directory_error(const std::string& path) {
  if (known_directory(path))
    return 0;
  resolved_path where;
  if (int error = resolve_directory(path, &where))
    return error;
  if (!where.exists)
    return ENOENT;
  // Asked a second time because resolving the path may have recorded the directory, which spares
  // the question below.
  if (known_directory(path))
    return 0;
  file_status status;
  if (int error = sys_stat(where.host, FOLLOW, &status))
    return error;
  return status.kind == ENTRY_DIRECTORY ? 0 : ENOTDIR;
}

// Gives 0 only for a real directory. A link to a directory gives ELOOP, and anything else that
// exists, a broken link included, gives ENOTDIR.
int own_directory_error(const std::string& path) {
  resolved_path where;
  if (int error = resolve(path, &where))
    return error;
  if (!where.exists)
    return ENOENT;
  file_status status;
  if (int error = sys_stat(where.host, NO_FOLLOW, &status))
    return error;
  if (status.kind == ENTRY_DIRECTORY)
    return 0;
  // Asked again through the link, just to choose between the two errors; if this question fails,
  // ENOTDIR is the answer.
  if (sys_stat(where.host, FOLLOW, &status) == 0 &&
      status.kind == ENTRY_DIRECTORY)
    return ELOOP;
  return ENOTDIR;
}

// A path that cannot be resolved counts as absent, so false does not prove that nothing is there.
bool entry_exists(const std::string& path) {
  resolved_path where;
  return resolve(path, &where) == 0 && where.exists;
}

// ---- Removing and renaming ----

static int kind_error(entry_kind kind) {
  // Called only for what is not a regular file, so ENOTREG covers every kind that is neither a
  // file nor a directory, links among them.
  return kind == ENTRY_DIRECTORY ? EISDIR : ENOTREG;
}

// An existing regular file, resolved, or the error to report.
static int regular_at(resolved_path* where) {
  if (!where->exists)
    return ENOENT;
  if (!entry_known_regular(*where)) {
    file_status status;
    // The link itself is looked at, not its target, so a link to a regular file is refused rather
    // than renamed or replaced.
    if (int error = stat_entry(*where, NO_FOLLOW, &status))
      return error;
    if (status.kind != ENTRY_FILE)
      return kind_error(status.kind);
  }
  return 0;
}

static int existing_regular(const std::string& path, resolved_path* where) {
  if (int error = resolve(path, where))
    return error;
  return regular_at(where);
}

static int existing_regular(directory& d, const std::string& name,
                            resolved_path* where) {
  if (int error = resolve_entry(d, name, where))
    return error;
  return regular_at(where);
}

int regular_file_error(const std::string& path) {
  resolved_path where;
  return existing_regular(path, &where);
}

int regular_file_error(directory& d, const std::string& name) {
  resolved_path where;
  return existing_regular(d, name, &where);
}

int remove_own_file(const host_path& path) {
  if (int error = io_remove(path))
    return error;
  note_removed(path);
  return 0;
}

static int remove_at(const resolved_path& where) {
  if (!where.exists)
    return ENOENT;
  file_status status;
  // The host is asked even when the record already holds the name as regular: what is removed is
  // checked at that moment, and a link or a directory is refused.
  if (int error = stat_entry(where, NO_FOLLOW, &status))
    return error;
  if (status.kind != ENTRY_FILE)
    return kind_error(status.kind);
  if (int error = remove_entry(where))
    return error;
  note_entry_gone(where);
  return 0;
}

int remove_file(const std::string& path) {
  resolved_path where;
  if (int error = resolve(path, &where))
    return error;
  return remove_at(where);
}

int remove_file(directory& d, const std::string& name) {
  resolved_path where;
  if (int error = resolve_entry(d, name, &where))
    return error;
  return remove_at(where);
}

// Both callers have shown the source to be a regular file. The two notes follow the host's
// success, and each goes to the directory of its own entry, which may differ.
static int rename_at(const resolved_path& source, const resolved_path& target) {
  if (target.exists)
    return EEXIST;
  if (int error = rename_entry(source, target, RENAME_KEEP))
    return error;
  note_entry_gone(source);
  note_entry_made(target);
  return 0;
}

int rename_file(const std::string& from, const std::string& to) {
  resolved_path source, target;
  if (int error = existing_regular(from, &source))
    return error;
  if (int error = resolve(to, &target))
    return error;
  return rename_at(source, target);
}

int rename_file(directory& from_dir, const std::string& from,
                directory& to_dir, const std::string& to) {
  resolved_path source, target;
  if (int error = existing_regular(from_dir, from, &source))
    return error;
  if (int error = resolve_entry(to_dir, to, &target))
    return error;
  return rename_at(source, target);
}

int replace_file(directory& d, const std::string& from,
                 const std::string& to) {
  resolved_path source, target;
  if (int error = existing_regular(d, from, &source))
    return error;
  // The target must exist and be regular as well; rename_file is the call for a name not yet
  // taken.
  if (int error = existing_regular(d, to, &target))
    return error;
  if (int error = rename_entry(source, target, RENAME_REPLACE))
    return error;
  // Only the source's name leaves the directory. The target's name was there before and still is,
  // now with the new contents, so the index needs no note of it.
  note_entry_gone(source);
  return 0;
}

// ---- Status ----

int same_file(const std::string& a, const std::string& b, bool* same) {
  *same = false;
  resolved_path x, y;
  if (int error = resolve(a, &x))
    return error;
  if (int error = resolve(b, &y))
    return error;
  // A missing file is no error here: the two are simply not the same, and the result is 0 with
  // *same false.
  if (!x.exists || !y.exists)
    return 0;
  return io_same_file(x.host, y.host, same);
}

// The identity is asked by whole host path, also for an entry found through a directory's record.
// Both forms of identity_of clear *id first, so a failure leaves no earlier file's identity in it.
static int identity_at(const resolved_path& where, file_identity* id) {
  if (!where.exists)
    return ENOENT;
  return sys_identity(where.host, id);
}

int identity_of(const std::string& path, file_identity* id) {
  *id = file_identity{};
  resolved_path where;
  if (int error = resolve(path, &where))
    return error;
  return identity_at(where, id);
}

int same_file(directory& da, const std::string& a, directory& db,
              const std::string& b, bool* same) {
  *same = false;
  resolved_path x, y;
  if (int error = resolve_entry(da, a, &x))
    return error;
  if (int error = resolve_entry(db, b, &y))
    return error;
  if (!x.exists || !y.exists)
    return 0;
  return io_same_file(x.host, y.host, same);
}

int identity_of(directory& d, const std::string& name, file_identity* id) {
  *id = file_identity{};
  resolved_path where;
  if (int error = resolve_entry(d, name, &where))
    return error;
  return identity_at(where, id);
}

// Follows a link to the file's own times. Neither output is written unless the result is 0.
int file_times(const std::string& path, int64_t* accessed, int64_t* written) {
  resolved_path where;
  if (int error = resolve(path, &where))
    return error;
  file_status status;
  if (int error = io_stat(where.host, FOLLOW, &status))
    return error;
  *accessed = status.accessed;
  *written = status.written;
  return 0;
}

// A link to a regular file gives that file's size; a directory gives EISDIR. *size is left as it
// was on any error.
int exact_file_size(const host_path& path, int64_t* size) {
  file_status status;
  if (int error = io_stat(path, FOLLOW, &status))
    return error;
  if (status.kind != ENTRY_FILE)
    return kind_error(status.kind);
  *size = status.size;
  return 0;
}
