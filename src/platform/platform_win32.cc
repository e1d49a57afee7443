// The platform seam on Windows (Win32, any version since Windows 7).
//
// Only code valid on every Windows variant belongs here. Every call into the
// system uses the wide-character (UTF-16) functions: internal text is turned
// into UTF-16 at each call and results are turned back, so non-ASCII paths and
// unpaired surrogates survive. Code pages are the system's own: the ANSI code
// page for files without a byte-order mark and for redirected output, the
// console's output code page for a console, the OEM code page for the failure
// report. Case-insensitive comparison is the user locale's, by CompareStringW.

#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bytes/block.h"
#include "bytes/utf.h"
#include "platform/command_line.h"
#include "platform/output_file.h"
#include "platform/path_name.h"
#include "platform/platform.h"
#include "platform/platform_common.h"

namespace orvelle::platform {
namespace {

// The largest single ReadFile or WriteFile request.
constexpr DWORD kMaxTransfer = DWORD{1} << 30;

// The attributes of a replaced file that its replacement keeps.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The temporary file being written, removed when Ctrl+C or a closed console
// ends the run. The handler runs on a thread of its own; the lock keeps it
// from running between the creation of a temporary file and its
// registration, or between its rename and its deregistration.
wchar_t g_temp_path[32768];
volatile LONG g_temp_active = 0;
SRWLOCK g_temp_lock = SRWLOCK_INIT;

// Set while an EndHeldAfterCommit lives (by the committing thread alone);
// g_end_held, once a commit has put its file in place, until it ends.
// g_end_held changes with the lock held, and its end is announced through
// g_end_released.
bool g_hold_end_after_commit = false;
bool g_end_held = false;
CONDITION_VARIABLE g_end_released = CONDITION_VARIABLE_INIT;

BOOL WINAPI RemoveTempOnBreak(DWORD) {
  AcquireSRWLockExclusive(&g_temp_lock);
  // A committed file waits for the files committed after it.
  while (g_end_held) SleepConditionVariableSRW(&g_end_released, &g_temp_lock, INFINITE, 0);
  if (InterlockedCompareExchange(&g_temp_active, 0, 0) != 0) DeleteFileW(g_temp_path);
  ReleaseSRWLockExclusive(&g_temp_lock);
  return FALSE;  // let the default handler end the process
}

UINT AnsiCodePage() {
  static const UINT acp = GetACP();
  return acp;
}

UINT g_console_cp = CP_ACP;

// Internal text -> UTF-16 for the wide-character functions. Internal form is
// UTF-16 written as UTF-8 (lone surrogates included), so the conversion is the
// core's own UTF-16 encoder; Windows is little-endian throughout.
std::wstring Widen(std::string_view text) {
  std::string bytes;
  AppendUtf16(text, /*big_endian=*/false, bytes);
  std::wstring wide(bytes.size() / 2, L'\0');
  if (!wide.empty()) std::memcpy(wide.data(), bytes.data(), bytes.size());
  return wide;
}

// UTF-16 from the system -> internal text, into `out`.
void NarrowInto(const wchar_t* wide, std::size_t length, ByteBuffer& out) {
  DecodeUtf16(std::string_view(reinterpret_cast<const char*>(wide), length * sizeof(wchar_t)),
              /*big_endian=*/false, out);
}

std::string Narrow(const wchar_t* wide, std::size_t length) {
  ByteBuffer buffer;
  NarrowInto(wide, length, buffer);
  return std::string(buffer.view());
}

// True when the last part of `path` is a name that Windows takes for a
// device (IsWindowsDeviceName).
bool IsDeviceName(const std::wstring& path) {
  const std::size_t last = path.find_last_of(L"\\/:");
  const std::size_t start = last == std::wstring::npos ? 0 : last + 1;
  return IsWindowsDeviceName(Narrow(path.data() + start, path.size() - start));
}

// Appends `text` in code page `code_page` with the given conversion flags; a
// character the code page lacks becomes its best-fit or default character.
void AppendInCodePage(UINT code_page, std::string_view text, std::string& out) {
  if (text.empty()) return;
  const std::wstring wide = Widen(text);
  if (wide.size() > INT_MAX) return;  // beyond what one conversion takes; never met
  const int length = static_cast<int>(wide.size());
  const int needed =
      WideCharToMultiByte(code_page, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return;
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(needed));
  const int written = WideCharToMultiByte(code_page, 0, wide.data(), length, out.data() + start,
                                          needed, nullptr, nullptr);
  out.resize(start + static_cast<std::size_t>(written > 0 ? written : 0));
}

// Owns a kernel handle; INVALID_HANDLE_VALUE and null both mean none.
class ScopedHandle {
 public:
  explicit ScopedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~ScopedHandle() { Close(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }
  HANDLE Release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  void Reset(HANDLE handle) {
    Close();
    handle_ = handle;
  }
  /// Closes the handle; returns 0 or the error code of CloseHandle.
  DWORD Close() {
    DWORD error = 0;
    if (valid() && !CloseHandle(handle_)) error = GetLastError();
    handle_ = INVALID_HANDLE_VALUE;
    return error;
  }

 private:
  HANDLE handle_;
};

DWORD WriteAll(HANDLE handle, const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = size > kMaxTransfer ? kMaxTransfer : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(handle, data, chunk, &written, nullptr)) return GetLastError();
    if (written == 0) return ERROR_HANDLE_DISK_FULL;  // accepted nothing: no room left
    data += written;
    size -= written;
  }
  return 0;
}

// The position just after the directory part of a full path.
std::size_t NameStart(const std::wstring& path) {
  const std::size_t sep = path.find_last_of(L"\\/");
  return sep == std::wstring::npos ? 0 : sep + 1;
}

std::wstring FullPathW(const std::wstring& path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return path;
    if (n < full.size()) {
      full.resize(n);
      return full;
    }
    full.resize(n);
  }
}

// The path of the file that `handle` is open on, with links resolved.
std::wstring FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(n);
  }
}

// 64 bits from the system's preferred random source, or, should it fail, a
// mix of the performance counter and the process id.
std::uint64_t Random64() {
  std::uint64_t random = 0;
  if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&random), sizeof random,
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    random = (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^
             static_cast<std::uint64_t>(counter.QuadPart);
  }
  return random;
}

// A name for a temporary file beside `target` that nobody can guess ahead.
// It is short and of fixed length, so that it fits wherever the target's own
// name does not quite.
std::wstring TempNameFor(const std::wstring& target) {
  std::uint64_t random = Random64();
  static const wchar_t kDigits[] = L"0123456789abcdef";
  std::wstring name = target.substr(0, NameStart(target));
  name += L"~orvelle-";
  for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(random >> shift) & 0xF];
  name += L".tmp";
  return name;
}

}  // namespace

}  // namespace orvelle::platform

namespace orvelle {

// Blocks from the system come from VirtualAlloc, in whole units of the
// allocation granularity. Large pages are not asked for: Windows grants them
// only to accounts holding the "Lock pages in memory" right.
std::size_t SystemBlockSize(std::size_t size) {
  constexpr std::size_t kBlockUnit = std::size_t{64} << 10;
  return (size + kBlockUnit - 1) / kBlockUnit * kBlockUnit;
}

void* NewSystemBlock(std::size_t size) {
  void* block = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

// VirtualAlloc cannot move a block's pages.
void* MoveSystemBlock(void*, std::size_t, std::size_t) { return nullptr; }

void FreeSystemBlock(void* block, std::size_t) { VirtualFree(block, 0, MEM_RELEASE); }

}  // namespace orvelle

namespace orvelle::platform {

void StartProcess() {
  // A missing floppy or a faulting disk must give an error code, not a dialog
  // that waits for a user who is not there.
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  AnsiCodePage();
  SetConsoleCtrlHandler(RemoveTempOnBreak, TRUE);
}

std::vector<std::string> Arguments(int, char**) {
  std::vector<std::string> arguments;
  const wchar_t* line = GetCommandLineW();
  if (line == nullptr) return arguments;
  const std::size_t length = std::wcslen(line);
  std::u16string text(length, u'\0');
  if (length != 0) std::memcpy(text.data(), line, length * sizeof(wchar_t));
  for (const std::u16string& piece : SplitCommandLine(text)) {
    arguments.push_back(Narrow(reinterpret_cast<const wchar_t*>(piece.data()), piece.size()));
  }
  return arguments;
}

std::string_view TextLineEnd() { return "\r\n"; }

bool IsDevice(std::string_view path) {
  return IsWindowsDeviceName(path.substr(orvelle::NameStart(path, DirectorySeparators())));
}

bool EntryAt(std::string_view path) {
  return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(std::string_view path) {
  const DWORD attributes = GetFileAttributesW(Widen(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

namespace {

// Calls `found` for every entry that the search `pattern` finds, "." and
// ".." left out. Returns 0, or the system's error code of a failed search
// (ERROR_FILE_NOT_FOUND when nothing matches).
template <typename Found>
DWORD FindEach(const std::wstring& pattern, Found&& found) {
  WIN32_FIND_DATAW data;
  const HANDLE search =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD error = 0;
  do {
    const std::wstring_view name = data.cFileName;
    if (name != L"." && name != L"..") found(data);
  } while (FindNextFileW(search, &data));
  error = GetLastError();
  FindClose(search);
  return error == ERROR_NO_MORE_FILES ? 0 : error;
}

}  // namespace

int ListDirectory(std::string_view path, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  std::wstring pattern = Widen(path);
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/' &&
      pattern.back() != L':') {
    pattern.push_back(L'\\');
  }
  pattern.push_back(L'*');
  const DWORD error = FindEach(pattern, [&](const WIN32_FIND_DATAW& data) {
    const DWORD attributes = data.dwFileAttributes;
    EntryKind kind = EntryKind::kFile;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
      // A link or a junction to a directory is never followed.
      kind =
          (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? EntryKind::kOther : EntryKind::kDirectory;
    }
    entries.push_back({Narrow(data.cFileName, std::wcslen(data.cFileName)), kind});
  });
  if (error != 0) entries.clear();
  return static_cast<int>(error);
}

int MakeDirectories(std::string_view path) {
  const std::wstring wide = Widen(path);
  if (wide.empty() || IsDirectory(path)) return 0;
  // Each missing folder from the top down; a drive or a share's root is
  // never made.
  for (std::size_t end = wide.find_first_of(L"\\/", 1);;
       end = wide.find_first_of(L"\\/", end + 1)) {
    const std::wstring prefix = wide.substr(0, end);
    if (!prefix.empty() && prefix.back() != L':' && prefix.back() != L'\\' &&
        prefix.back() != L'/' && !CreateDirectoryW(prefix.c_str(), nullptr)) {
      const DWORD error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS && error != ERROR_ACCESS_DENIED) {
        return static_cast<int>(error);
      }
    }
    if (end == std::wstring::npos) break;
  }
  return IsDirectory(path) ? 0 : static_cast<int>(ERROR_DIRECTORY);
}

unsigned ProcessorCount() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned count = 0;
    for (; process != 0; process &= process - 1) ++count;
    return count;
  }
  const DWORD active = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return active > 0 ? static_cast<unsigned>(active) : 1u;
}

// Ctrl+C, Ctrl+Break and a closed console are handled by the system's
// handler thread, which waits for a commit in flight (RemoveTempOnBreak).
EndRequests::EndRequests() = default;
EndRequests::~EndRequests() = default;

bool EndRequests::Taken(int milliseconds) {
  Sleep(static_cast<DWORD>(milliseconds));
  return false;
}

void EndRequests::End() { ExitProcess(STATUS_CONTROL_C_EXIT); }

std::vector<std::string> ExpandWildcards(std::string_view argument) {
  const std::size_t start = orvelle::NameStart(argument, DirectorySeparators());
  const std::string_view name = argument.substr(start);
  std::vector<std::string> matches;
  if (name.find_first_of("*?") == std::string_view::npos) return matches;
  const std::string_view directory = argument.substr(0, start);
  FindEach(Widen(argument), [&](const WIN32_FIND_DATAW& data) {
    std::string match(directory);
    match.append(Narrow(data.cFileName, std::wcslen(data.cFileName)));
    matches.push_back(std::move(match));
  });
  std::sort(matches.begin(), matches.end());
  return matches;
}

bool FileExists(std::string_view path) {
  const std::wstring wide = Widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
        error == ERROR_INVALID_NAME) {
      return false;
    }
    // Attributes may be refused where a listing is not (a file in use by the
    // system, for one): look the name up in its directory.
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(wide.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    // A link counts when its target opens; a target that another process
    // holds open without sharing does exist.
    const ScopedHandle target(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return target.valid() || GetLastError() == ERROR_SHARING_VIOLATION;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool NoDirectoryAt(std::string_view path) {
  const std::wstring wide = Widen(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::string FullPath(std::string_view path) {
  const std::wstring full = FullPathW(Widen(path));
  return Narrow(full.data(), full.size());
}

std::string ErrorText(int error) {
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  if (length == 0 || message == nullptr) return {};
  std::size_t end = length;
  while (end > 0 && (message[end - 1] == L'.' || message[end - 1] <= L' ')) --end;
  std::string text = Narrow(message, end);
  LocalFree(message);
  return text;
}

int FileTooLargeError() { return ERROR_FILE_TOO_LARGE; }

namespace {

// The state of the file open as `handle`, or nothing when the system does not
// tell it.
std::optional<FileState> StateOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return std::nullopt;
  FileState state;
  state.volume = info.dwVolumeSerialNumber;
  state.index = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  state.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                         info.nFileSizeLow);
  state.modified = static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
      info.ftLastWriteTime.dwLowDateTime);
  // The change time, where the file system keeps one.
  FILE_BASIC_INFO basic;
  if (GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    state.changed = basic.ChangeTime.QuadPart;
  }
  return state;
}

// The state of the file that `path` leads to, opened for no access at all so
// that no other program's sharing mode stands in the way.
std::optional<FileState> StateAt(const std::wstring& path) {
  if (IsDeviceName(path)) return std::nullopt;  // a device has no identity, and may block
  const ScopedHandle file(CreateFileW(path.c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file.valid()) return std::nullopt;
  return StateOf(file.get());
}

// Reads what is left of the file open as `handle` into `out` (see
// FillBuffer). A pipe whose writer is done ends the file.
FillEnd ReadRest(HANDLE handle, ByteBuffer& out, std::size_t expected, std::size_t limit,
                 int& error) {
  return FillBuffer(
      out, expected, limit, error, [handle](char* at, std::size_t room, int& failure) -> long long {
        const DWORD chunk = room > kMaxTransfer ? kMaxTransfer : static_cast<DWORD>(room);
        DWORD n = 0;
        if (ReadFile(handle, at, chunk, &n, nullptr)) return n;
        const DWORD code = GetLastError();
        if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return 0;
        failure = static_cast<int>(code);
        return -1;
      });
}

}  // namespace

ReadResult ReadWholeFile(std::string_view path, ByteBuffer& out) {
  out.Release();
  const std::wstring wide = Widen(path);
  const ScopedHandle file(CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid())
    return ReadResult::Unread(ReadStatus::kOpenFailed, static_cast<int>(GetLastError()));
  std::size_t expected = 0;
  LARGE_INTEGER size;
  const bool disk = GetFileType(file.get()) == FILE_TYPE_DISK;
  if (disk && GetFileSizeEx(file.get(), &size)) {
    if (size.QuadPart >= kMaxFileSize) return ReadResult::Unread(ReadStatus::kTooLarge, 0);
    expected = static_cast<std::size_t>(size.QuadPart);
  }
  ReadResult result;
  if (disk) result.state = StateOf(file.get());
  int error = 0;
  const FillEnd end = ReadRest(file.get(), out, expected, kMaxFileSize - 1, error);
  return WholeReadOutcome(end, error, result);
}

std::optional<FileState> FileStateAt(std::string_view path) { return StateAt(Widen(path)); }

namespace {

// True when `name` is absolute or tied to a drive: it is not joined to a
// directory.
bool RootedName(const std::wstring& name) {
  return (!name.empty() && (name[0] == L'\\' || name[0] == L'/')) ||
         (name.size() >= 2 && name[1] == L':');
}

// True when the final path `path` lies beneath the final path `dir`.
bool LiesBeneath(const std::wstring& path, const std::wstring& dir) {
  if (dir.empty() || path.size() <= dir.size() + 1) return false;
  const bool separated = dir.back() == L'\\' || path[dir.size()] == L'\\';
  return separated && CompareStringOrdinal(path.c_str(), static_cast<int>(dir.size()), dir.c_str(),
                                           static_cast<int>(dir.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

BeneathResult ReadFileBeneath(std::string_view dir, std::string_view name, std::size_t limit,
                              ByteBuffer& out, const WantedFile& wanted) {
  out.Release();
  std::wstring wide_dir = dir.empty() ? std::wstring(L".") : Widen(dir);
  const ScopedHandle base(CreateFileW(wide_dir.c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!base.valid()) return {BeneathStatus::kUnreadable, static_cast<int>(GetLastError())};
  const std::wstring real_dir = FinalPath(base.get());
  std::wstring path = Widen(name);
  if (path.empty()) return {BeneathStatus::kNotRegular, 0};
  if (!RootedName(path)) {
    if (wide_dir.back() != L'\\' && wide_dir.back() != L'/') wide_dir.push_back(L'\\');
    path = wide_dir + path;
  }
  // A device is not opened at all; a pipe may be opened without waiting,
  // and is never read.
  if (IsDeviceName(path)) return {BeneathStatus::kNotRegular, 0};
  const ScopedHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    // A directory cannot be opened as a file at all.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return {BeneathStatus::kNotRegular, 0};
    }
    return {BeneathStatus::kUnreadable, static_cast<int>(error)};
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return {BeneathStatus::kNotRegular, 0};
  }
  if (!LiesBeneath(FinalPath(file.get()), real_dir)) return {BeneathStatus::kOutside, 0};
  const std::uint64_t volume = info.dwVolumeSerialNumber;
  const std::uint64_t index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  if (wanted && !wanted(volume, index)) return {BeneathStatus::kUnwanted, 0, volume, index};
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size)) {
    return {BeneathStatus::kUnreadable, static_cast<int>(GetLastError())};
  }
  if (static_cast<std::uint64_t>(size.QuadPart) > limit) return {BeneathStatus::kTooLarge, 0};
  // The file may grow while it is read: never more than one byte beyond the
  // limit is taken, which is enough to tell.
  int error = 0;
  const FillEnd end =
      ReadRest(file.get(), out, static_cast<std::size_t>(size.QuadPart), limit, error);
  BeneathResult result = BeneathReadOutcome(end, error);
  result.volume = volume;
  result.index = index;
  return result;
}

bool LeadsTo(std::string_view path, const FileState& file) {
  const std::optional<FileState> state = StateAt(Widen(path));
  return state && state->volume == file.volume && state->index == file.index;
}

bool SameFile(std::string_view a, std::string_view b) {
  const std::optional<FileState> sa = StateAt(Widen(a));
  const std::optional<FileState> sb = StateAt(Widen(b));
  return sa && sb && sa->volume == sb->volume && sa->index == sb->index;
}

// The steps of output_file.h on Windows.

namespace {

HANDLE Handle(const SaveFile& file) { return reinterpret_cast<HANDLE>(file.get()); }

void Adopt(SaveFile& file, HANDLE handle) { file.Reset(reinterpret_cast<std::intptr_t>(handle)); }

int LastError() { return static_cast<int>(GetLastError()); }

}  // namespace

int SaveFile::Close() {
  const HANDLE handle = Handle(*this);
  handle_ = kNone;
  return handle != INVALID_HANDLE_VALUE && !CloseHandle(handle) ? LastError() : 0;
}

// Ctrl+C and a closed console wait for the lock that their handler takes.
SignalsHeld::SignalsHeld() { AcquireSRWLockExclusive(&g_temp_lock); }
SignalsHeld::~SignalsHeld() { ReleaseSRWLockExclusive(&g_temp_lock); }

// Ctrl+C waits, in its handler, until the EndHeldAfterCommit ends.
void SignalsHeld::KeepEndHeld() {
  if (g_hold_end_after_commit) g_end_held = true;
}

struct SavePlace {
  std::wstring target;   // the full path of the file the path finally names
  std::wstring temp;     // the temporary file's full path
  bool replace = false;  // the target exists and is replaced by the temporary file
  DWORD attributes = 0;  // the target's attributes that its replacement takes over
};

void SavePlaceDeleter::operator()(SavePlace* place) const { delete place; }

int FindTarget(std::string_view path, SavePlacePtr& place, TargetKind& kind, SaveFile& file) {
  place.reset(new SavePlace);
  SavePlace& p = *place;
  p.target = FullPathW(Widen(path));
  const DWORD attributes = GetFileAttributesW(p.target.c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  // A read-only file or a directory is refused, never replaced behind its back.
  if (exists && (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))) {
    return ERROR_ACCESS_DENIED;
  }
  // The target must be writable and held by nobody, just as a file created
  // over it without sharing would need. This also finds devices (NUL, CON).
  ScopedHandle probe(CreateFileW(p.target.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!probe.valid()) {
    const DWORD error = GetLastError();
    if (exists || error != ERROR_FILE_NOT_FOUND) return static_cast<int>(error);
    kind = TargetKind::kAbsent;
    return 0;
  }
  if (GetFileType(probe.get()) != FILE_TYPE_DISK) {
    // A device cannot be replaced; it is written as it is.
    kind = TargetKind::kDevice;
    Adopt(file, probe.Release());
    return 0;
  }
  // Write through a link to the file it names, not over the link. The open
  // handle knows that file's path whatever kind of link led to it.
  kind = TargetKind::kRegular;
  p.replace = true;
  const std::wstring final_path = FinalPath(probe.get());
  if (!final_path.empty()) p.target = final_path;
  const DWORD kept = GetFileAttributesW(p.target.c_str());
  if (kept != INVALID_FILE_ATTRIBUTES) p.attributes = kept & kKeptAttributes;
  return 0;
}

// No temporary file may be made where the directory only lets its files be
// written, or where the target's path is just short enough to be valid.
TempEnd MakeTemp(SavePlace& place, SaveFile& file, int& error) {
  std::wstring temp = TempNameFor(place.target);
  const HANDLE handle = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    error = static_cast<int>(code);
    if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) return TempEnd::kTaken;
    return code == ERROR_ACCESS_DENIED || code == ERROR_FILENAME_EXCED_RANGE ||
                   code == ERROR_PATH_NOT_FOUND
               ? TempEnd::kRefusedHere
               : TempEnd::kFailed;
  }
  Adopt(file, handle);
  place.temp = std::move(temp);
  if (place.temp.size() < sizeof g_temp_path / sizeof g_temp_path[0]) {
    std::memcpy(g_temp_path, place.temp.c_str(), (place.temp.size() + 1) * sizeof(wchar_t));
    InterlockedExchange(&g_temp_active, 1);
  }
  return TempEnd::kMade;
}

// The replacement takes the target's attributes when it is put in place;
// ReplaceFileW keeps the rest.
int TakeOverTarget(SavePlace&, TargetKind, SaveFile&) { return 0; }

void RemoveTemp(SavePlace& place) {
  DeleteFileW(place.temp.c_str());
  InterlockedExchange(&g_temp_active, 0);
}

int MakeWithoutTemp(SavePlace& place, int, SaveFile& file) {
  Adopt(file, CreateFileW(place.target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid() ? 0 : LastError();
}

// Held open without sharing until Commit.
int OpenForRewrite(SavePlace& place, SaveFile& file) {
  place.replace = false;
  Adopt(file, CreateFileW(place.target.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid() ? 0 : LastError();
}

// Every file system keeps the room reserved (RoomRefusal checks its free
// space as well).
int InPlaceRefusal(const SaveFile&) { return 0; }

int WriteAll(const SaveFile& file, const char* data, std::size_t size) {
  return static_cast<int>(WriteAll(Handle(file), data, size));
}

int FinishTemp(const SaveFile& file) { return FlushFileBuffers(Handle(file)) ? 0 : LastError(); }

std::optional<FileState> TargetState(const SavePlace& place) { return StateAt(place.target); }

// ReplaceFileW keeps the target's attributes, security and creation time on
// Windows; Wine's drops the attributes, so the replacement carries them too.
// Where ReplaceFileW fails (a file system without that support, or a target
// it already removed), a plain rename puts the new content in place.
int PutInPlace(SavePlace& place) {
  if (place.attributes != 0) SetFileAttributesW(place.temp.c_str(), place.attributes);
  bool done = place.replace && ReplaceFileW(place.target.c_str(), place.temp.c_str(), nullptr,
                                            REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr);
  if (!done) {
    done = MoveFileExW(place.temp.c_str(), place.target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  }
  if (!done) return LastError();
  InterlockedExchange(&g_temp_active, 0);
  return 0;
}

std::optional<FileState> OpenState(const SaveFile& file, int& error) {
  std::optional<FileState> state = StateOf(Handle(file));
  if (!state) error = LastError();
  return state;
}

int RoomRefusal(const SavePlace& place, std::size_t old_size, std::size_t size) {
  if (size <= old_size) return 0;
  const std::wstring directory = place.target.substr(0, NameStart(place.target));
  ULARGE_INTEGER available;
  if (GetDiskFreeSpaceExW(directory.c_str(), &available, nullptr, nullptr) &&
      available.QuadPart < size - old_size) {
    return ERROR_DISK_FULL;
  }
  return 0;
}

long long ReadAt(const SaveFile& file, std::size_t offset, char* data, std::size_t size,
                 int& error) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(offset);
  const DWORD chunk = size > kMaxTransfer ? kMaxTransfer : static_cast<DWORD>(size);
  DWORD n = 0;
  if (!SetFilePointerEx(Handle(file), at, nullptr, FILE_BEGIN) ||
      !ReadFile(Handle(file), data, chunk, &n, nullptr)) {
    error = LastError();
    return -1;
  }
  return n;
}

// The room is reserved by setting the file's allocation, its content and
// size left as they are, where the file system does that; one that reserves
// nothing this way had its free space checked.
int ReserveRoom(const SaveFile& file, std::size_t old_size, std::size_t size) {
  if (size <= old_size) return 0;
  FILE_ALLOCATION_INFO allocation;
  allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFileInformationByHandle(Handle(file), FileAllocationInfo, &allocation,
                                  sizeof allocation)) {
    const DWORD error = GetLastError();
    if (error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL) return static_cast<int>(error);
  }
  return 0;
}

int WriteFromStart(const SaveFile& file, const char* data, std::size_t size) {
  LARGE_INTEGER start;
  start.QuadPart = 0;
  if (!SetFilePointerEx(Handle(file), start, nullptr, FILE_BEGIN)) return LastError();
  return static_cast<int>(WriteAll(Handle(file), data, size));
}

int SetSize(const SaveFile& file, std::size_t size) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  if (!SetFilePointerEx(Handle(file), at, nullptr, FILE_BEGIN) || !SetEndOfFile(Handle(file))) {
    return LastError();
  }
  return 0;
}

int MakeBeside(const SavePlace& place, std::string_view suffix, SaveFile& file) {
  const std::wstring copy = place.target + Widen(suffix);
  Adopt(file, CreateFileW(copy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid() ? 0 : LastError();
}

void RemoveBeside(const SavePlace& place, std::string_view suffix) {
  DeleteFileW((place.target + Widen(suffix)).c_str());
}

std::string PathBeside(const SavePlace& place, std::string_view suffix) {
  const std::wstring path = place.target + Widen(suffix);
  return Narrow(path.data(), path.size());
}

EndHeldAfterCommit::EndHeldAfterCommit() { g_hold_end_after_commit = true; }

EndHeldAfterCommit::~EndHeldAfterCommit() {
  {
    const SignalsHeld held;
    g_hold_end_after_commit = false;
    g_end_held = false;
  }
  // A Ctrl+C that came meanwhile ends the run now.
  WakeAllConditionVariable(&g_end_released);
}

StdoutKind OpenStdout() {
  static const StdoutKind kind = [] {
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == INVALID_HANDLE_VALUE || out == nullptr) return StdoutKind::kUnusable;
    switch (GetFileType(out)) {
      case FILE_TYPE_CHAR:
        g_console_cp = GetConsoleOutputCP();
        if (g_console_cp == 0) g_console_cp = CP_ACP;  // a device without a console
        return StdoutKind::kConsole;
      case FILE_TYPE_DISK: {
        // Wine stands for a closed standard output with a handle that claims
        // to be a disk file; a null write, which changes nothing on a real
        // file, tells them apart.
        DWORD written = 0;
        if (!WriteFile(out, "", 0, &written, nullptr) && GetLastError() == ERROR_INVALID_HANDLE) {
          return StdoutKind::kUnusable;
        }
        return StdoutKind::kOther;
      }
      case FILE_TYPE_PIPE:
        return StdoutKind::kOther;
      default:
        return StdoutKind::kUnusable;
    }
  }();
  return kind;
}

int WriteStdout(const char* data, std::size_t size) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  static constexpr StdoutErrorCode kCodes[] = {
      {ERROR_DISK_FULL, IoError::kDiskFull},
      {ERROR_HANDLE_DISK_FULL, IoError::kDiskFull},
      {ERROR_ACCESS_DENIED, IoError::kAccessDenied},
      {ERROR_INVALID_HANDLE, IoError::kNotOpenForOutput},
  };
  if (out == INVALID_HANDLE_VALUE || out == nullptr) {
    return static_cast<int>(IoError::kNotOpenForOutput);
  }
  return StdoutError(static_cast<int>(WriteAll(out, data, size)), kCodes);
}

void WriteStderr(const char* data, std::size_t size) {
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err != INVALID_HANDLE_VALUE && err != nullptr) WriteAll(err, data, size);
}

void AppendConsoleBytes(StdoutKind kind, std::string_view text, std::string& out) {
  AppendInCodePage(kind == StdoutKind::kConsole ? g_console_cp : AnsiCodePage(), text, out);
}

void AppendOemBytes(std::string_view text, std::string& out) {
  AppendInCodePage(CP_OEMCP, text, out);
}

std::string ModuleName() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return "orvelle.exe";
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const std::size_t start = NameStart(path);
  return Narrow(path.data() + start, path.size() - start);
}

bool AnsiIsUtf8() { return AnsiCodePage() == CP_UTF8; }

void DecodeAnsi(ByteBuffer& bytes) {
  // Every ANSI code page of Windows maps the bytes 00 to 7F to U+0000 to
  // U+007F, so ASCII text is already in internal form.
  if (AsciiPrefixLength(bytes.view()) == bytes.size()) return;
  if (bytes.size() > INT_MAX) {  // never met: the reader stops at 2 GiB
    bytes.Release();
    return;
  }
  const int length = static_cast<int>(bytes.size());
  const int needed = MultiByteToWideChar(AnsiCodePage(), 0, bytes.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(needed > 0 ? needed : 0), L'\0');
  const int decoded =
      MultiByteToWideChar(AnsiCodePage(), 0, bytes.data(), length, wide.data(), needed);
  wide.resize(static_cast<std::size_t>(decoded > 0 ? decoded : 0));
  bytes.Release();  // give the memory back before the text grows to its final size
  NarrowInto(wide.data(), wide.size(), bytes);
}

void AppendAnsiBytes(std::string_view text, std::string& out) {
  if (AsciiPrefixLength(text) == text.size()) {
    out.append(text);
    return;
  }
  AppendInCodePage(AnsiCodePage(), text, out);
}

// CompareStringW decides equality by the locale's sorting tables, not by
// letter case alone: "\u00DFff.src" (sharp s, two f) equals "ss\uFB00.src"
// (ligature ff), which neither upper-casing nor case folding makes equal. The
// sort key that LCMapStringW makes with the same locale and flags is what
// CompareStringW compares, so texts it calls equal have equal sort keys.
void AppendCaselessKey(std::string_view text, std::string& key) {
  if (text.empty()) return;
  const std::wstring wide = Widen(text);
  if (wide.size() > INT_MAX) return;
  const int length = static_cast<int>(wide.size());
  constexpr DWORD kFlags = LCMAP_SORTKEY | NORM_IGNORECASE;
  const int needed = LCMapStringW(LOCALE_USER_DEFAULT, kFlags, wide.data(), length, nullptr, 0);
  if (needed <= 0) return;
  const std::size_t start = key.size();
  key.resize(start + static_cast<std::size_t>(needed));
  const int made = LCMapStringW(LOCALE_USER_DEFAULT, kFlags, wide.data(), length,
                                reinterpret_cast<LPWSTR>(key.data() + start), needed);
  key.resize(start + static_cast<std::size_t>(made > 0 ? made : 0));
}

bool CaselessEqual(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return a.empty() && b.empty();
  const std::wstring wa = Widen(a);
  const std::wstring wb = Widen(b);
  if (wa.size() > INT_MAX || wb.size() > INT_MAX) return false;
  return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, wa.data(),
                        static_cast<int>(wa.size()), wb.data(),
                        static_cast<int>(wb.size())) == CSTR_EQUAL;
}

std::string_view DirectorySeparators() { return "\\:/"; }

bool NamesKeepCase() { return false; }

std::string UnicodeName(std::string_view name) { return std::string(name); }

std::string SystemName(std::string_view text) { return std::string(text); }

std::uint64_t RandomSeed() { return Random64(); }

Thread StartThread(std::function<void()> body) { return Thread(std::move(body)); }

}  // namespace orvelle::platform
