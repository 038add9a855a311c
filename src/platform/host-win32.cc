// The host layer on Windows: wide-character Win32 calls, UTF-8 inside
// Kavri, binary I/O everywhere (no C runtime text mode on any handle).
#include "host/host.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "host/cleanup.h"
#include "host/drives.h"
#include "host/fault.h"
#include "host/system.h"
#include "text/ascii.h"
#include "text/dos_path.h"
#include "text/format.h"
#include "text/posix_tz.h"
#include "text/wildcard.h"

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
  BOOL lossy = FALSE;
  int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(),
                              static_cast<int>(text.size()), nullptr, 0,
                              nullptr, nullptr);
  if (n <= 0)
    return false;
  out->assign(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(),
                      static_cast<int>(text.size()), &(*out)[0], n, nullptr,
                      &lossy);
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
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
      return EACCES;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    default:
      return EIO;
  }
}

static int last_errno() { return errno_of(GetLastError()); }

// ---- Streams and arguments ----

static int write_all(HANDLE handle, const char* data, size_t count) {
  while (count > 0) {
    DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
    DWORD written = 0;
    if (!WriteFile(handle, data, chunk, &written, nullptr))
      return last_errno();
    if (written == 0)
      return ENOSPC;
    data += written;
    count -= written;
  }
  return 0;
}

// The console channel is the standard-error handle, written byte for byte:
// CONOUT$ does not exist without a terminal.
int write_stream(host_stream stream, const char* data, size_t count) {
  return write_all(GetStdHandle(stream == STREAM_OUT ? STD_OUTPUT_HANDLE
                                                     : STD_ERROR_HANDLE),
                   data, count);
}

bool slash_starts_switch() { return true; }

// The arguments as the command line holds them, in UTF-16, not as the
// ANSI code page would render them.
std::vector<std::string> program_arguments(int argc, char** argv) {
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

// ---- Drives and paths ----

static std::wstring full_path(const std::wstring& path) {
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0)
    return path;
  std::wstring result(n, L'\0');
  n = GetFullPathNameW(path.c_str(), n, &result[0], nullptr);
  result.resize(n);
  return result;
}

static std::wstring read_current_directory() {
  DWORD n = GetCurrentDirectoryW(0, nullptr);
  std::wstring s(n, L'\0');
  s.resize(GetCurrentDirectoryW(n, &s[0]));
  return s;
}

// Read once: the directory that the run started in.
static const std::wstring& start_directory() {
  static const std::wstring at_start = read_current_directory();
  return at_start;
}

static std::wstring strip_separators(std::wstring path) {
  while (path.size() > 3 && (path.back() == L'\\' || path.back() == L'/'))
    path.pop_back();
  return path;
}

// The host directory of a drive mapped with KAVRI_DRIVE_<X>, as a full
// Windows path; none when the drive is not mapped (it is then the native
// drive of that letter).
static const std::optional<std::wstring>& mapped_root(char drive) {
  static drive_roots<std::wstring> roots;
  return roots.of(drive, [](char d) {
    const auto mapped = drive_setting(d);
    return mapped ? std::optional<std::wstring>(
                        strip_separators(full_path(wide(*mapped))))
                  : std::nullopt;
  });
}

// The Windows path of a DOS path.
static std::wstring host_path(const std::string& path) {
  dos_path parts = split_dos_path(path);
  std::wstring base;
  if (parts.drive) {
    const std::optional<std::wstring>& root = mapped_root(parts.drive);
    base = root ? *root : std::wstring(1, static_cast<wchar_t>(parts.drive)) +
                              L":";
  } else if (parts.absolute) {
    base = L"";  // the root of the current drive
  } else {
    base = L".";
  }
  std::wstring result = base;
  for (const std::string& c : parts.components)
    result += L"\\" + wide(c);
  if (result.empty() || (result.size() == 2 && result[1] == L':'))
    result += L"\\";
  return result;
}

// ---- Files ----

static HANDLE handle_of(host_file* file) {
  return reinterpret_cast<HANDLE>(file->handle);
}

host_file::~host_file() {
  if (handle != -1)
    CloseHandle(reinterpret_cast<HANDLE>(handle));
}

int close_file(host_file* file) {
  if (file->handle == -1)
    return 0;
  int injected = fault_at("close", file->path);
  int result = CloseHandle(handle_of(file)) ? 0 : last_errno();
  file->handle = -1;
  return injected ? injected : result;
}

static const DWORD SHARE_ALL =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The error for an existing entry that is not a regular file, or 0.
static int kind_error_of(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return 0;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY)
    return EISDIR;
  if (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE))
    return ENOTREG;
  return 0;
}

// Opens an existing regular file; never a directory, link or device.
static int open_regular(const std::wstring& path, DWORD access, HANDLE* out) {
  if (int injected = fault_at("open", narrow(path)))
    return injected;
  if (int error = kind_error_of(path))
    return error;
  HANDLE h = CreateFileW(path.c_str(), access, SHARE_ALL, nullptr,
                         OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return last_errno();
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return ENOTREG;
  }
  *out = h;
  return 0;
}

static int create_new(const std::wstring& path, HANDLE* out) {
  if (int injected = fault_at("create", narrow(path)))
    return injected;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                         SHARE_ALL, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE)
    return last_errno();
  *out = h;
  return 0;
}

static void set_handle(host_file* file, HANDLE h, bool created,
                       const std::wstring& path) {
  close_file(file);
  file->handle = reinterpret_cast<intptr_t>(h);
  file->created = created;
  file->path = narrow(path);
}

int open_text_append(const std::string& path, host_file* file) {
  std::wstring where = host_path(path);
  HANDLE h = INVALID_HANDLE_VALUE;
  int error = open_regular(where, GENERIC_READ | GENERIC_WRITE, &h);
  if (error == ENOENT) {
    error = create_new(where, &h);
    if (!error) {
      set_handle(file, h, true, where);
      return 0;
    }
    if (error == EEXIST)
      error = open_regular(where, GENERIC_READ | GENERIC_WRITE, &h);
  }
  if (error)
    return error;
  set_handle(file, h, false, where);
  return 0;
}

static int length_of(host_file* file, int64_t* length) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handle_of(file), &size))
    return last_errno();
  *length = size.QuadPart;
  return 0;
}

int system_length(host_file* file, int64_t* length) {
  return length_of(file, length);
}

static int seek_to(host_file* file, int64_t offset) {
  LARGE_INTEGER at;
  at.QuadPart = offset;
  return SetFilePointerEx(handle_of(file), at, nullptr, FILE_BEGIN)
             ? 0
             : last_errno();
}

int write_text(host_file* file, std::string_view text, int* undo_error) {
  *undo_error = 0;
  std::string crlf;
  append_crlf(&crlf, text);
  int64_t before = 0;
  int error = length_of(file, &before);
  if (!error)
    error = seek_to(file, before);
  if (!error)
    error = fault_at("write", file->path);
  if (!error)
    error = write_all(handle_of(file), crlf.data(), crlf.size());
  if (error) {
    *undo_error = fault_at("truncate", file->path);
    if (!*undo_error && (seek_to(file, before) != 0 ||
                         !SetEndOfFile(handle_of(file))))
      *undo_error = last_errno();
  }
  return error;
}

int last_byte(host_file* file, int* last) {
  *last = -1;
  if (int injected = fault_at("read", file->path))
    return injected == FAULT_EOF ? 0 : injected;
  int64_t size = 0;
  if (int error = length_of(file, &size))
    return error;
  if (size == 0)
    return 0;
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(size - 1);
  at.OffsetHigh = static_cast<DWORD>((size - 1) >> 32);
  DWORD got = 0;
  unsigned char byte = 0;
  if (!ReadFile(handle_of(file), &byte, 1, &got, &at))
    return last_errno();
  if (got != 1)
    return EIO;
  *last = byte;
  return 0;
}

int open_existing(const std::string& path, open_mode mode, host_file* file) {
  HANDLE h = INVALID_HANDLE_VALUE;
  DWORD access = mode == OPEN_READ ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
  std::wstring where = host_path(path);
  if (int error = open_regular(where, access, &h))
    return error;
  set_handle(file, h, false, where);
  return 0;
}

int open_host_file(const std::string& host_path, host_file* file) {
  HANDLE h = INVALID_HANDLE_VALUE;
  std::wstring where = wide(host_path);
  if (int error = open_regular(where, GENERIC_READ, &h))
    return error;
  set_handle(file, h, false, where);
  return 0;
}

int system_read(host_file* file, void* buffer, size_t count, int64_t* got) {
  DWORD chunk = count > (1u << 30) ? (1u << 30) : static_cast<DWORD>(count);
  DWORD read = 0;
  if (!ReadFile(handle_of(file), buffer, chunk, &read, nullptr))
    return last_errno();
  *got = read;
  return 0;
}

int system_write(host_file* file, const char* data, size_t count) {
  return write_all(handle_of(file), data, count);
}

int system_seek(host_file* file, int64_t offset) {
  return seek_to(file, offset);
}

int system_truncate(host_file* file, int64_t length) {
  if (int error = seek_to(file, length))
    return error;
  return SetEndOfFile(handle_of(file)) ? 0 : last_errno();
}

int system_sync(host_file* file) {
  return FlushFileBuffers(handle_of(file)) ? 0 : last_errno();
}

// NTFS journals its directory entries; there is no directory handle to
// flush.
int sync_directory(const std::string& directory) {
  return fault_at("sync", narrow(host_path(directory)));
}

// Names ignore case natively: the create itself refuses every case.
int create_exclusive(const std::string& path, host_file* file, case_check) {
  HANDLE h = INVALID_HANDLE_VALUE;
  std::wstring where = host_path(path);
  if (int error = create_new(where, &h))
    return error;
  set_handle(file, h, true, where);
  return 0;
}

// A new file takes the permissions that the directory gives it.
int create_temp(const std::string& temp_path, const std::string&,
                host_file* file) {
  return create_exclusive(temp_path, file);
}

int make_directory(const std::string& path) {
  if (int injected = fault_at("create", narrow(host_path(path))))
    return injected;
  return CreateDirectoryW(host_path(path).c_str(), nullptr) ? 0 : last_errno();
}

int directory_error(const std::string& path) {
  DWORD attributes = GetFileAttributesW(host_path(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return last_errno();
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : ENOTDIR;
}

// An existing regular file, or the error to report.
static int check_regular(const std::wstring& path) {
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
    return last_errno();
  return kind_error_of(path);
}

int remove_host_file(const std::string& host) {
  std::wstring where = wide(host);
  if (int error = check_regular(where))
    return error;
  if (int injected = fault_at("remove", host))
    return injected;
  return DeleteFileW(where.c_str()) ? 0 : last_errno();
}

int remove_own_file(const std::string& host) {
  if (int injected = fault_at("remove", host))
    return injected;
  return DeleteFileW(wide(host).c_str()) ? 0 : last_errno();
}

int remove_file(const std::string& path) {
  std::wstring where = host_path(path);
  if (int error = check_regular(where))
    return error;
  if (int injected = fault_at("remove", narrow(where)))
    return injected;
  return DeleteFileW(where.c_str()) ? 0 : last_errno();
}

int rename_file(const std::string& from, const std::string& to) {
  std::wstring source = host_path(from), target = host_path(to);
  if (int error = check_regular(source))
    return error;
  if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES)
    return EEXIST;
  if (int injected = fault_at("rename", narrow(source)))
    return injected;
  // Without MOVEFILE_REPLACE_EXISTING the move fails when the target
  // exists in any case.
  return MoveFileExW(source.c_str(), target.c_str(), 0) ? 0 : last_errno();
}

int replace_file(const std::string& from, const std::string& to) {
  std::wstring source = host_path(from), target = host_path(to);
  if (int error = check_regular(source))
    return error;
  if (int error = check_regular(target))
    return error;
  if (int injected = fault_at("rename", narrow(source)))
    return injected;
  return MoveFileExW(source.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
             ? 0
             : last_errno();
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

int same_file(const std::string& a, const std::string& b, bool* same) {
  *same = false;
  if (int injected = fault_at("stat", narrow(host_path(a))))
    return injected;
  BY_HANDLE_FILE_INFORMATION x, y;
  if (!identity(host_path(a), &x) || !identity(host_path(b), &y))
    return 0;
  *same = x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
          x.nFileIndexHigh == y.nFileIndexHigh &&
          x.nFileIndexLow == y.nFileIndexLow;
  return 0;
}

// FILETIME counts 100 ns from 1601; Kavri counts seconds from 1970.
static int64_t unix_seconds(const FILETIME& t) {
  uint64_t ticks = (static_cast<uint64_t>(t.dwHighDateTime) << 32) |
                   t.dwLowDateTime;
  return static_cast<int64_t>(ticks / 10000000ULL) - 11644473600LL;
}

int file_times(const std::string& path, int64_t* accessed, int64_t* written) {
  if (int injected = fault_at("stat", narrow(host_path(path))))
    return injected;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(host_path(path).c_str(), GetFileExInfoStandard,
                            &data))
    return last_errno();
  *accessed = unix_seconds(data.ftLastAccessTime);
  *written = unix_seconds(data.ftLastWriteTime);
  return 0;
}

// ---- Directory search ----

struct entry {
  std::string name;
  DWORD attributes = 0;
  int64_t size = 0;
  FILETIME written = {};
};

// Every entry of a directory but "." and "..", by its long name. The
// 8.3 aliases that FindFirstFile also matches are never used: every name
// is matched again by Kavri's own rules.
static int list_entries(const std::wstring& directory,
                        std::vector<entry>* entries) {
  if (int injected = fault_at("list", narrow(directory)))
    return injected;
  WIN32_FIND_DATAW data;
  std::wstring pattern = directory;
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/')
    pattern += L"\\";
  pattern += L"*";
  HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                              FindExSearchNameMatch, nullptr,
                              FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? 0 : errno_of(error);
  }
  do {
    entry e;
    if (!narrow(data.cFileName, &e.name) || e.name == "." || e.name == "..")
      continue;
    e.attributes = data.dwFileAttributes;
    e.size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) |
             data.nFileSizeLow;
    e.written = data.ftLastWriteTime;
    entries->push_back(e);
  } while (FindNextFileW(h, &data));
  DWORD error = GetLastError();
  FindClose(h);
  return error == ERROR_NO_MORE_FILES ? 0 : errno_of(error);
}

int list_directory(const std::string& directory,
                   std::vector<dir_entry>* out) {
  std::wstring where = host_path(directory);
  DWORD attributes = GetFileAttributesW(where.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return last_errno();
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return ENOTDIR;
  std::vector<entry> entries;
  if (int error = list_entries(where, &entries))
    return error;
  for (const entry& e : entries) {
    dir_entry d;
    d.name = e.name;
    d.kind = (e.attributes & FILE_ATTRIBUTE_DIRECTORY) ? ENTRY_DIRECTORY
             : (e.attributes & (FILE_ATTRIBUTE_REPARSE_POINT |
                                FILE_ATTRIBUTE_DEVICE))
                 ? ENTRY_OTHER
                 : ENTRY_FILE;
    d.size = e.size;
    d.written = unix_seconds(e.written);
    out->push_back(d);
  }
  return 0;
}

// Names ignore case here: what a program opens is what the name finds.
bool host_path_as_written(const std::string& dos_path, std::string* host) {
  return narrow(host_path(dos_path), host);
}

int exact_file_size(const std::string& host_path, int64_t* size) {
  if (int injected = fault_at("stat", host_path))
    return injected;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(wide(host_path).c_str(), GetFileExInfoStandard,
                            &data))
    return last_errno();
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return EISDIR;
  *size = (static_cast<int64_t>(data.nFileSizeHigh) << 32) |
          data.nFileSizeLow;
  return 0;
}

static bool upper_name_less(const found_file& a, const found_file& b) {
  std::string x = upper_copy(a.name), y = upper_copy(b.name);
  return x != y ? x < y : a.name < b.name;
}

int search_files(const std::string& pattern, search_kind kind,
                 std::vector<found_file>* found) {
  found->clear();
  search_split split = split_search_pattern(pattern);
  std::wstring directory = host_path(split.directory.empty()
                                         ? std::string(".")
                                         : split.directory);
  DWORD attributes = GetFileAttributesW(directory.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return last_errno();
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
    return ENOTDIR;
  std::vector<entry> entries;
  if (int error = list_entries(directory, &entries))
    return error;
  if (split.name.empty())
    return 0;
  for (const entry& e : entries) {
    if (!listable_name(e.name) || !wildcard_match(split.name, e.name) ||
        (e.attributes & FILE_ATTRIBUTE_DIRECTORY))
      continue;
    found_file f;
    f.name = e.name;
    f.size = e.size;
    f.regular = !(e.attributes & (FILE_ATTRIBUTE_REPARSE_POINT |
                                  FILE_ATTRIBUTE_DEVICE));
    if (kind == SEARCH_FILES && !f.regular)
      continue;
    found->push_back(f);
  }
  std::sort(found->begin(), found->end(), upper_name_less);
  return 0;
}

// Names ignore case natively: nothing is kept of a listing to narrow.
void narrow_directory(const std::string&, const std::vector<std::string>&,
                      bool) {}

// The entry that the host finds for `name` in `directory` by asking for it
// alone: the directory ignores case, so that is the whole answer. 0 with
// *spelt, ENOENT, or the error; ENOTSUP when the answer must come from a
// listing instead (a name with wildcards, or one found only through its
// 8.3 alias).
static int ask_for_name(const std::wstring& directory, const std::string& name,
                        std::string* spelt) {
  if (name.find_first_of("*?") != std::string::npos)
    return ENOTSUP;
  std::wstring pattern = directory;
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/')
    pattern += L"\\";
  pattern += wide(name);
  if (int injected = fault_at("stat", narrow(pattern)))
    return injected;
  WIN32_FIND_DATAW data;
  HANDLE h = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                              FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) {
    DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND ? ENOENT : errno_of(error);
  }
  FindClose(h);
  std::string found;
  if (!narrow(data.cFileName, &found) || !ascii_iequal(found, name))
    return ENOTSUP;
  *spelt = found;
  return 0;
}

int name_any_case(const std::string& directory, const std::string& name,
                  std::string* spelt) {
  std::wstring where = host_path(directory);
  int asked = ask_for_name(where, name, spelt);
  if (asked != ENOTSUP)
    return asked;
  std::vector<entry> entries;
  if (int error = list_entries(where, &entries))
    return error;
  const entry* best = nullptr;
  for (const entry& e : entries)
    if (ascii_iequal(e.name, name) &&
        (!best || e.name == name || (best->name != name && e.name < best->name)))
      best = &e;
  if (!best)
    return ENOENT;
  *spelt = best->name;
  return 0;
}

int other_spelling(const std::string& directory, const std::string& name,
                   std::string* spelt) {
  std::string found;
  if (int error = name_any_case(directory, name, &found))
    return error;
  if (found == name)
    return ENOENT;
  *spelt = found;
  return 0;
}

int exact_name(const std::string& directory, const std::string& name,
               bool* present) {
  *present = false;
  std::string found;
  int error = name_any_case(directory, name, &found);
  if (error == ENOENT)
    return 0;
  *present = !error && found == name;
  return error;
}

// The names of a held node are asked for anew each time: an exact ask is
// as cheap as a listing's answer here.
void hold_names(const std::string&, const std::string&) {}
void release_names(const std::string&, const std::string&) {}

// ---- Paths as a mailer reads them ----

static bool path_iequal_prefix(const std::wstring& path,
                               const std::wstring& root, std::wstring* rest) {
  if (path.size() < root.size())
    return false;
  if (CompareStringOrdinal(path.c_str(), static_cast<int>(root.size()),
                           root.c_str(), static_cast<int>(root.size()),
                           TRUE) != CSTR_EQUAL)
    return false;
  if (path.size() == root.size()) {
    rest->clear();
    return true;
  }
  if (root.back() == L'\\') {
    *rest = path.substr(root.size());
    return true;
  }
  if (path[root.size()] != L'\\')
    return false;
  *rest = path.substr(root.size() + 1);
  return true;
}

// The drive of a full Windows path: the mapped drive with the longest
// root that holds it, else the path's own drive letter.
static bool drive_of(const std::wstring& path, char* drive, std::string* rest) {
  size_t best = 0;
  *drive = 0;
  for (char d = 'A'; d <= 'Z'; ++d) {
    const std::optional<std::wstring>& root = mapped_root(d);
    std::wstring below;
    if (root && path_iequal_prefix(path, *root, &below) &&
        (!*drive || root->size() > best)) {
      *drive = d;
      best = root->size();
      *rest = narrow(below);
    }
  }
  if (*drive)
    return true;
  if (path.size() >= 2 && path[1] == L':' && iswalpha(path[0])) {
    *drive = ascii_upper(static_cast<char>(path[0]));
    *rest = narrow(path.size() > 3 ? path.substr(3) : std::wstring());
    return true;
  }
  return false;
}

static std::string without_trailing_separator(std::string text) {
  while (!text.empty() && (text.back() == '\\' || text.back() == '/'))
    text.pop_back();
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

bool current_directory(std::string* dos, std::string* why_not) {
  char drive;
  std::string rest;
  if (!drive_of(strip_separators(start_directory()), &drive, &rest)) {
    *why_not = no_drive_text("the current directory " +
                             narrow(start_directory()));
    return false;
  }
  *dos = std::string(1, drive) + ":\\" + without_trailing_separator(rest);
  return true;
}

// Names ignore case here: the directory is written as the argument gives
// it, upper-cased.
bool qualified_directory(const std::string& directory, std::string* dos,
                         std::string* why_not) {
  dos_path parts = split_dos_path(directory);
  std::string rest;
  for (const std::string& c : parts.components)
    rest += (rest.empty() ? "" : "\\") + c;
  if (parts.drive) {
    *dos = std::string(1, parts.drive) + ":\\" + upper_copy(rest);
  } else {
    std::wstring full = strip_separators(full_path(host_path(directory.empty()
                                                              ? "."
                                                              : directory)));
    char drive;
    std::string below;
    if (!drive_of(full, &drive, &below)) {
      *why_not = no_drive_text("the directory " + narrow(full));
      return false;
    }
    *dos = std::string(1, drive) + ":\\" +
           upper_copy(without_trailing_separator(below));
  }
  if (dos->back() != '\\')
    *dos += '\\';
  return true;
}

// ---- Process and clock ----

bool env_value(const char* name, std::string* value) {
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

long process_id() { return static_cast<long>(GetCurrentProcessId()); }

process_state process_state_of(long pid) {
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

// One zone for the run: a POSIX TZ when it is set and can be read
// (msvcrt reads neither all of that form nor zone names), else the host's
// own zone, else five hours west.
static bool tz_zone(posix_zone* zone) {
  std::string tz;
  return env_value("TZ", &tz) && !tz.empty() && parse_posix_tz(tz, zone);
}

int64_t standard_offset_west() {
  posix_zone zone;
  if (tz_zone(&zone))
    return zone.standard_west;
  TIME_ZONE_INFORMATION info;
  if (GetTimeZoneInformation(&info) == TIME_ZONE_ID_INVALID)
    return 18000;
  return static_cast<int64_t>(info.Bias + info.StandardBias) * 60;
}

broken_time local_now() {
  civil_time t;
  posix_zone zone;
  if (tz_zone(&zone)) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    int64_t utc = unix_seconds(now);
    t = civil_from_seconds(utc - offset_west_at(zone, utc));
  } else {
    SYSTEMTIME local;
    GetLocalTime(&local);
    t = {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute,
         local.wSecond};
  }
  return broken_time{t.year, t.month, t.day, t.hour, t.minute, t.second};
}

int64_t unix_now() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return unix_seconds(now);
}

broken_time local_time_at(int64_t unix_time) {
  posix_zone zone;
  civil_time t;
  if (tz_zone(&zone)) {
    t = civil_from_seconds(unix_time - offset_west_at(zone, unix_time));
  } else {
    TIME_ZONE_INFORMATION info;
    int64_t west = GetTimeZoneInformation(&info) == TIME_ZONE_ID_INVALID
                       ? 0
                       : static_cast<int64_t>(info.Bias) * 60;
    t = civil_from_seconds(unix_time - west);
  }
  return broken_time{t.year, t.month, t.day, t.hour, t.minute, t.second};
}

// The offset in force at the local time is found by trying it at the
// standard offset and correcting once.
bool unix_time_of(const broken_time& local, int64_t* unix_time) {
  civil_time c{local.year, local.month, local.day, local.hour, local.minute,
               local.second};
  int64_t as_utc = seconds_from_civil(c);
  posix_zone zone;
  if (tz_zone(&zone)) {
    int64_t guess = as_utc + zone.standard_west;
    *unix_time = as_utc + offset_west_at(zone, guess);
    return true;
  }
  TIME_ZONE_INFORMATION info;
  int64_t west = GetTimeZoneInformation(&info) == TIME_ZONE_ID_INVALID
                     ? 0
                     : static_cast<int64_t>(info.Bias) * 60;
  *unix_time = as_utc + west;
  return true;
}

const char* native_line_end() { return "\r\n"; }

// ---- Interruption ----

bool host_path_of(const std::string& dos_path, std::string* host) {
  return narrow(host_path(dos_path), host);
}

// Runs on a thread of its own when the console is interrupted.
static BOOL WINAPI on_interrupt(DWORD) {
  for (int i = 0; i < CLEANUP_SLOTS; ++i)
    if (const char* path = cleanup_slot(i))
      DeleteFileW(wide(path).c_str());
  return FALSE;  // and let the default handler end the process
}

void install_interrupt_handler() { SetConsoleCtrlHandler(on_interrupt, TRUE); }

#ifdef KAVRI_FAULTS
// As a kill -9 would: no clean-up runs. 137 is what a shell reports for it.
void fault_kill() { TerminateProcess(GetCurrentProcess(), 137); }

// Windows has no signal a process can send itself and then run its
// clean-up for in order; the interruption ends the process as a kill.
void fault_interrupt(int) { fault_kill(); }
#endif
