// The system calls of Windows (host/system.h): wide-character Win32
// calls, UTF-8 inside Kavri, binary I/O on every handle (no C runtime text
// mode anywhere), names that ignore case.
#include "host/system.h"

#include <windows.h>
#include <cerrno>

#include "host/cleanup.h"
#include "host/fault.h"
#include "text/ascii.h"

// ---- Text conversion and the errors of the system ----

static std::wstring wide(const std::string& text) {
  if (text.empty())
    return std::wstring();
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(),
                              static_cast<int>(text.size()), nullptr, 0);
  std::wstring result(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      &result[0], n);
  return result;
}

// UTF-8 of a name; false for a name that is not valid UTF-16, which could
// not be opened again by the name Kavri would write.
static bool narrow(const std::wstring& text, std::string* out) {
  out->clear();
  if (text.empty())
    return true;
  // For UTF-8 the call takes no default character and reports none used.
  int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(),
                              static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0)
    return false;
  out->assign(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(),
                      static_cast<int>(text.size()), &(*out)[0], n, nullptr,
                      nullptr);
  return true;
}

static std::string narrow(const std::wstring& text) {
  std::string out;
  narrow(text, &out);
  return out;
}

// The errno value that the messages use for a Win32 error.
static int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND: case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE: case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME: case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_FILE_EXISTS: case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED: case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_SHARING_VIOLATION: case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_NOT_ENOUGH_MEMORY: case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

static int last_errno() { return errno_of(GetLastError()); }

// FILETIME counts 100 ns from 1601; Kavri counts seconds from 1970.
static int64_t unix_seconds(const FILETIME& t) {
  uint64_t ticks = (static_cast<uint64_t>(t.dwHighDateTime) << 32) |
                   t.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

static std::wstring wide_path(const host_path& path) { return wide(path.text); }

// ---- What the host's names are like ----

bool sys_names_ignore_case() { return true; }
char sys_separator() { return '\\'; }
bool sys_is_separator(char c) { return c == '\\' || c == '/'; }
host_path sys_host_root() { return host_path("\\"); }
bool sys_slash_starts_switch() { return true; }
const char* sys_line_end() { return "\r\n"; }

// An unmapped letter is the native drive of that letter.
std::optional<host_path> sys_native_drive_root(char drive) {
  return host_path(std::string(1, drive) + ":\\");
}

static std::wstring strip_separators(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/'))
    path.pop_back();
  return path;
}

const host_path& sys_start_directory() {
  static const host_path at_start = [] {
    DWORD n = GetCurrentDirectoryW(0, nullptr);
    std::wstring s(n, L'\0');
    s.resize(GetCurrentDirectoryW(n, &s[0]));
    return host_path(narrow(strip_separators(s)));
  }();
  return at_start;
}

host_path sys_absolute(const host_path& path) {
  std::wstring given = wide_path(path);
  DWORD n = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
  if (n == 0)
    return path;
  std::wstring result(n, L'\0');
  n = GetFullPathNameW(given.c_str(), n, &result[0], nullptr);
  result.resize(n);
  return host_path(narrow(strip_separators(result)));
}

// Names are compared whatever their case: no other spelling is needed.
bool sys_real_path(const host_path&, host_path*) { return false; }

std::string sys_removal_command(const host_path& path) {
  return "del \"" + path.text + "\"";
}

// The arguments as the command line holds them, in UTF-16, not as the
// ANSI code page would render them.
std::vector<std::string> sys_arguments(int argc, char** argv) {
  int count = 0;
  LPWSTR* wargv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wargv)
    return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i)
    args.push_back(narrow(wargv[i]));
  LocalFree(wargv);
  return args;
}

// ---- Status ----

static const DWORD SHARE_ALL =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A link or junction (a reparse point) is ENTRY_OTHER, even to a
// directory, as a symbolic link is on POSIX.
static entry_kind kind_of(DWORD attributes) {
  if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
    return ENTRY_OTHER;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    return ENTRY_DIRECTORY;
  return ENTRY_FILE;
}

static int64_t size_of(DWORD high, DWORD low) {
  return (static_cast<int64_t>(high) << 32) | low;
}

int sys_stat(const host_path& path, follow_links follow, file_status* status) {
  std::wstring where = wide_path(path);
  if (follow == NO_FOLLOW) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(where.c_str(), GetFileExInfoStandard, &data))
      return last_errno();
    status->kind = kind_of(data.dwFileAttributes);
    status->size = size_of(data.nFileSizeHigh, data.nFileSizeLow);
    status->accessed = unix_seconds(data.ftLastAccessTime);
    status->written = unix_seconds(data.ftLastWriteTime);
    return 0;
  }
  // Opened, so that a link answers for what it points to.
  HANDLE h = CreateFileW(where.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return last_errno();
  BY_HANDLE_FILE_INFORMATION info;
  bool ok = GetFileInformationByHandle(h, &info);
  int error = ok ? 0 : last_errno();
  if (ok && !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
      GetFileType(h) != FILE_TYPE_DISK)
    info.dwFileAttributes |= FILE_ATTRIBUTE_DEVICE;
  CloseHandle(h);
  if (error)
    return error;
  status->kind = kind_of(info.dwFileAttributes & ~FILE_ATTRIBUTE_REPARSE_POINT);
  status->size = size_of(info.nFileSizeHigh, info.nFileSizeLow);
  status->accessed = unix_seconds(info.ftLastAccessTime);
  status->written = unix_seconds(info.ftLastWriteTime);
  return 0;
}

// Files belong to whoever may open them under their access lists: there
// is no owner to hand them to.
int sys_give(const host_path&, long, long, int) { return 0; }
long sys_effective_user() { return -1; }
int sys_may_change_names(const host_path&) { return 0; }
int sys_may_access(const host_path&, bool, bool* can) { return *can = true, 0; }
// Users and groups are the domain's, kept in no list a file holds; the
// event log takes no datagrams.
bool sys_account_lists(std::string* users, std::string* groups) {
  return users->clear(), groups->clear(), false;
}
bool sys_has_system_log() { return false; }
int sys_send_datagram(const host_path&, const std::string&) { return ENOTSUP; }
bool sys_output_is_terminal() {
  DWORD mode;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}
static bool identity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION* info) {
  HANDLE h = CreateFileW(path.c_str(), 0, SHARE_ALL, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return false;
  bool ok = GetFileInformationByHandle(h, info);
  CloseHandle(h);
  return ok;
}

int sys_same_file(const host_path& a, const host_path& b, bool* same) {
  *same = false;
  BY_HANDLE_FILE_INFORMATION x, y;
  if (!identity(wide_path(a), &x) || !identity(wide_path(b), &y))
    return 0;
  *same = x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
          x.nFileIndexHigh == y.nFileIndexHigh &&
          x.nFileIndexLow == y.nFileIndexLow;
  return 0;
}

int sys_identity(const host_path& path, file_identity* id) {
  *id = file_identity{};
  BY_HANDLE_FILE_INFORMATION info;
  if (!identity(wide_path(path), &info))
    return 0;
  id->volume = info.dwVolumeSerialNumber;
  id->index = static_cast<uint64_t>(info.nFileIndexHigh) << 32 |
              info.nFileIndexLow;
  id->known = true;
  return 0;
}

// ---- Directories ----

static std::wstring in_directory(const std::wstring& dir,
                                 const std::wstring& name) {
  std::wstring path = dir;
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/')
    path += L"\\";
  return path + name;
}

// Every entry of a directory but "." and "..", by its long name: the 8.3
// aliases that FindFirstFile also matches are never used, since the
// portable code matches every name by its own rules.
static int find_entries(const host_path& dir,
                        const std::function<void(const WIN32_FIND_DATAW&,
                                                 const std::string&)>& each) {
  std::wstring where = wide_path(dir.empty() ? host_path(".") : dir);
  DWORD attributes = GetFileAttributesW(where.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return last_errno();
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return ENOTDIR;
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileExW(in_directory(where, L"*").c_str(),
                              FindExInfoBasic, &data, FindExSearchNameMatch,
                              nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : errno_of(error);
  }
  do {
    std::string name;
    // A name that is no valid UTF-16 could not be opened again by it.
    if (narrow(data.cFileName, &name) && name != "." && name != "..")
      each(data, name);
  } while (FindNextFileW(h, &data));
  DWORD error = GetLastError();
  FindClose(h);
  return error == ERROR_NO_MORE_FILES ? 0 : errno_of(error);
}

int sys_list_names(const host_path& dir,
                   const std::function<bool(std::string_view)>& keep,
                   std::vector<std::string>* names) {
  return find_entries(dir, [&](const WIN32_FIND_DATAW&, const std::string& n) {
    if (keep(n))
      names->push_back(n);
  });
}

int sys_list_entries(const host_path& dir, std::vector<dir_entry>* entries) {
  return find_entries(dir, [&](const WIN32_FIND_DATAW& data,
                               const std::string& n) {
    dir_entry e;
    e.name = n;
    e.kind = kind_of(data.dwFileAttributes);
    e.size = size_of(data.nFileSizeHigh, data.nFileSizeLow);
    e.written = unix_seconds(data.ftLastWriteTime);
    entries->push_back(e);
  });
}

int sys_find_name(const host_path& dir, const std::string& name,
                  std::string* spelt) {
  if (name.find_first_of("*?") != std::string::npos)
    return ENOTSUP;
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileExW(in_directory(wide_path(dir), wide(name)).c_str(),
                              FindExInfoBasic, &data, FindExSearchNameMatch,
                              nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? ENOENT : errno_of(error);
  }
  FindClose(h);
  std::string found;
  // Found through its 8.3 alias: only a listing tells the long names.
  if (!narrow(data.cFileName, &found) || !ascii_iequal(found, name))
    return ENOTSUP;
  *spelt = found;
  return 0;
}

int sys_make_directory(const host_path& path) {
  return CreateDirectoryW(wide_path(path).c_str(), nullptr) ? 0 : last_errno();
}

// NTFS journals its directory entries; there is no directory handle to
// flush.
int sys_sync_directory(const host_path&) { return 0; }

// ---- Files ----

static HANDLE handle_of(const host_file* file) {
  return reinterpret_cast<HANDLE>(file->handle);
}

static DWORD rights_of(sys_access access) {
  return access == ACCESS_READ ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
}

static int length_of(HANDLE h, int64_t* length) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size))
    return last_errno();
  *length = size.QuadPart;
  return 0;
}

// Never a directory, link or device.
int sys_open(const host_path& path, sys_access access, host_file* file) {
  std::wstring where = wide_path(path);
  bool follow = access == ACCESS_READ_LINKED;
  DWORD attributes = GetFileAttributesW(where.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return EISDIR;
  if (attributes != INVALID_FILE_ATTRIBUTES && !follow &&
      kind_of(attributes) != ENTRY_FILE)
    return ENOTREG;
  HANDLE h = CreateFileW(where.c_str(), rights_of(access), SHARE_ALL, nullptr,
                         OPEN_EXISTING,
                         follow ? FILE_ATTRIBUTE_NORMAL
                                : FILE_FLAG_OPEN_REPARSE_POINT,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return last_errno();
  int64_t length = 0;
  int error = GetFileType(h) != FILE_TYPE_DISK ? ENOTREG : length_of(h, &length);
  if (error) {
    CloseHandle(h);
    return error;
  }
  file->handle = reinterpret_cast<intptr_t>(h);
  file->length = length;
  file->appending = access == ACCESS_APPEND;
  return 0;
}

// A new file takes the permissions that its directory gives it.
int sys_create(const host_path& path, sys_access access, int,
               host_file* file) {
  HANDLE h = CreateFileW(wide_path(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         SHARE_ALL, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return last_errno();
  file->handle = reinterpret_cast<intptr_t>(h);
  file->length = 0;
  file->appending = access == ACCESS_APPEND;
  return 0;
}

int sys_close(host_file* file) {
  if (file->handle == -1)
    return 0;
  int result = CloseHandle(handle_of(file)) ? 0 : last_errno();
  file->handle = -1;
  return result;
}

static DWORD chunk_of(size_t count) {
  return count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
}

int sys_read(host_file* file, void* buffer, size_t count, int64_t* got) {
  DWORD read = 0;
  if (!ReadFile(handle_of(file), buffer, chunk_of(count), &read, nullptr))
    return last_errno();
  *got = read;
  return 0;
}

int sys_read_at(host_file* file, int64_t offset, void* buffer, size_t count,
                int64_t* got) {
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  if (!ReadFile(handle_of(file), buffer, chunk_of(count), &read, &at)) {
    DWORD error = GetLastError();
    if (error != ERROR_HANDLE_EOF)
      return errno_of(error);
  }
  *got = read;
  return 0;
}

static int write_all(HANDLE handle, const char* data, size_t count) {
  while (count > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, data, chunk_of(count), &written, nullptr))
      return last_errno();
    if (written == 0)
      return ENOSPC;
    data += written;
    count -= written;
  }
  return 0;
}

static int seek_to(HANDLE h, int64_t offset, DWORD from) {
  LARGE_INTEGER at;
  at.QuadPart = offset;
  return SetFilePointerEx(h, at, nullptr, from) ? 0 : last_errno();
}

int sys_write(host_file* file, const void* data, size_t count) {
  if (file->appending)
    if (int error = seek_to(handle_of(file), 0, FILE_END))
      return error;
  return write_all(handle_of(file), static_cast<const char*>(data), count);
}

int sys_seek(host_file* file, int64_t offset) {
  return seek_to(handle_of(file), offset, FILE_BEGIN);
}

int sys_length(host_file* file, int64_t* length) {
  return length_of(handle_of(file), length);
}

int sys_truncate(host_file* file, int64_t length) {
  if (int error = seek_to(handle_of(file), length, FILE_BEGIN))
    return error;
  return SetEndOfFile(handle_of(file)) ? 0 : last_errno();
}

int sys_sync(host_file* file) {
  return FlushFileBuffers(handle_of(file)) ? 0 : last_errno();
}

// Without MOVEFILE_REPLACE_EXISTING the move fails when the target exists
// in any case.
int sys_rename(const host_path& from, const host_path& to, rename_mode mode) {
  DWORD flags = mode == RENAME_REPLACE
                    ? MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH
                    : 0;
  return MoveFileExW(wide_path(from).c_str(), wide_path(to).c_str(), flags)
             ? 0
             : last_errno();
}

int sys_remove(const host_path& path) {
  return DeleteFileW(wide_path(path).c_str()) ? 0 : last_errno();
}

// ---- Names relative to an open directory ----

// Win32 names every file by its whole path and gives no directory handles:
// a name relative to a directory is joined to the directory's path.
int sys_open_dir(sys_dir*) { return ENOTSUP; }
void sys_close_dir(sys_dir*) {}
static host_path in(const sys_dir& dir, const char* name) {
  return host_path(narrow(in_directory(wide_path(dir.path), wide(name))));
}
int sys_stat_in(const sys_dir& dir, const char* name, follow_links follow,
                file_status* status) {
  return sys_stat(in(dir, name), follow, status);
}
int sys_open_in(const sys_dir& dir, const char* name, sys_access access,
                host_file* file) {
  return sys_open(in(dir, name), access, file);
}
int sys_create_in(const sys_dir& dir, const char* name, sys_access access,
                  int mode, host_file* file) {
  return sys_create(in(dir, name), access, mode, file);
}
int sys_rename_in(const sys_dir& from_dir, const char* from,
                  const sys_dir& to_dir, const char* to, rename_mode mode) {
  return sys_rename(in(from_dir, from), in(to_dir, to), mode);
}
int sys_remove_in(const sys_dir& dir, const char* name) {
  return sys_remove(in(dir, name));
}
int sys_sync_dir(const sys_dir& dir) { return sys_sync_directory(dir.path); }

// ---- Waiting for a name to go ----

// The waits sleep: a change notification of Win32 would tell of every
// change in the directory, not of a removal alone.
void sys_watch_start(sys_watch* watch, const std::vector<host_path>&, bool) {
  watch->handle = -1;
}
bool sys_watch_wait(sys_watch*, int64_t milliseconds) {
  if (milliseconds > 0)
    Sleep(static_cast<DWORD>(milliseconds));
  return false;
}
void sys_watch_end(sys_watch* watch) { watch->handle = -1; }
int64_t sys_monotonic_ms() { return static_cast<int64_t>(GetTickCount64()); }

// ---- Process, environment and clock ----

bool sys_env(const char* name, std::string* value) {
  std::wstring wname = wide(name);
  SetLastError(ERROR_SUCCESS);
  DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0)
    return GetLastError() != ERROR_ENVVAR_NOT_FOUND && (value->clear(), true);
  std::wstring text(n, L'\0');
  n = GetEnvironmentVariableW(wname.c_str(), &text[0], n);
  text.resize(n);
  *value = narrow(text);
  return true;
}

long sys_process_id() { return static_cast<long>(GetCurrentProcessId()); }

process_state sys_process_state(long pid) {
  if (pid <= 0)
    return PROCESS_NOT_RUNNING;
  HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE,
                         static_cast<DWORD>(pid));
  if (!h)
    return GetLastError() == ERROR_INVALID_PARAMETER ? PROCESS_NOT_RUNNING
                                                     : PROCESS_UNKNOWN;
  DWORD code = 0;
  bool running = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE;
  CloseHandle(h);
  return running ? PROCESS_RUNNING : PROCESS_NOT_RUNNING;
}

int64_t sys_clock() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return unix_seconds(now);
}

// A transition of the zone's information: a weekday of a month
// ("the last Sunday of October", wDay 5 being the last), or, with a year,
// that date alone, taken for every year.
static tz_rule rule_of(const SYSTEMTIME& t) {
  static const int before_month[] = {0,   31,  59,  90,  120, 151,
                                     181, 212, 243, 273, 304, 334};
  tz_rule rule;
  if (t.wYear == 0) {
    rule.month = t.wMonth;
    rule.week = t.wDay;
    rule.weekday = t.wDayOfWeek;
  } else {
    rule.julian = before_month[(t.wMonth - 1) % 12] + t.wDay;
  }
  rule.time = t.wHour * 3600 + t.wMinute * 60 + t.wSecond;
  return rule;
}

// The host's zone with its daylight-saving rules (a TZ value that is no
// POSIX rule, such as a zone name, is the host's business: Wine reads it).
bool sys_zone(const std::string&, zone_rules* zone) {
  TIME_ZONE_INFORMATION info;
  if (GetTimeZoneInformation(&info) == TIME_ZONE_ID_INVALID)
    return false;
  posix_zone rule;
  rule.standard_west = static_cast<int64_t>(info.Bias + info.StandardBias) * 60;
  if (info.StandardDate.wMonth != 0 && info.DaylightDate.wMonth != 0) {
    rule.daylight = true;
    rule.daylight_west =
        static_cast<int64_t>(info.Bias + info.DaylightBias) * 60;
    rule.start = rule_of(info.DaylightDate);
    rule.end = rule_of(info.StandardDate);
  }
  *zone = rules_of(rule);
  return true;
}

// ---- Streams and interruption ----

// The console channel is the standard-error handle, written byte for byte:
// CONOUT$ does not exist without a terminal.
int write_stream(host_stream stream, const char* data, size_t count) {
  return write_all(GetStdHandle(stream == STREAM_OUT ? STD_OUTPUT_HANDLE
                                                     : STD_ERROR_HANDLE),
                   data, count);
}

void sys_end_by_interrupt(int) {
  for (int i = 0; i < CLEANUP_SLOTS; ++i)
    if (const char* path = cleanup_slot(i))
      DeleteFileW(wide(path).c_str());
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

// Runs on a thread of its own when the console is interrupted; while the
// main thread keeps interruptions waiting, it ends the process itself.
static BOOL WINAPI on_interrupt(DWORD) {
  if (interruption_may_run(2))
    sys_end_by_interrupt(2);
  return TRUE;
}

void install_interrupt_handler() { SetConsoleCtrlHandler(on_interrupt, TRUE); }

#ifdef KAVRI_FAULTS
// As a kill -9 would: no clean-up runs. 137 is what a shell reports for it.
void fault_kill() { TerminateProcess(GetCurrentProcess(), 137); }

// Windows has no signal a process can send itself and then run its
// clean-up for in order; the interruption ends the process as a kill.
void fault_interrupt(int) { fault_kill(); }
#endif
