// The platform seam on POSIX systems (Linux, the BSDs, macOS).
//
// Only code valid on every POSIX system belongs here. What a system offers
// beyond POSIX (Linux's openat2, statx, extended attributes, large pages and
// the rest) is asked through posix_system.h, answered by platform_linux.cc on
// Linux and by platform_posix_plain.cc elsewhere.
// Such systems have no code pages: Windows-1252 stands for the ANSI, console
// and OEM code pages, and since it maps every byte to one character and back,
// any byte sequence (a file's text, a path given as argument) passes through
// unchanged.
// Case-insensitive comparison uses Unicode simple case folding
// (bytes/case_fold.h).

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "bytes/block.h"
#include "bytes/case_fold.h"
#include "bytes/cp1252.h"
#include "bytes/utf.h"
#include "platform/output_file.h"
#include "platform/platform.h"
#include "platform/platform_common.h"
#include "platform/posix_system.h"
#ifdef __wasi__
#include "platform/wasi_posix.h"
#else
#include <pthread.h>
#include <sys/resource.h>
#endif

namespace orvelle::platform {
namespace {

// Set once by StartProcess.
mode_t g_umask = 022;
bool g_stdout_closed = false;

// The one state that a signal handler reads: the temporary file being
// written, by its name in the directory open as g_temp_dir, or none while
// g_temp_dir is -1. A signal that ends the run removes that file. Both change
// only with every signal held back (RegisterTemp, ForgetTemp), so that the
// handler never sees one without the other.
char g_temp_name[NAME_MAX + 1];
volatile sig_atomic_t g_temp_dir = -1;

// The catchable signals whose default action ends the process (the
// real-time signals are added at run time).
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGBUS,  SIGFPE, SIGUSR1,
    SIGSEGV,   SIGUSR2, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGIO
    SIGIO,
#endif
};

void RemoveTempAndDie(int signal_number) {
  if (g_temp_dir >= 0) unlinkat(g_temp_dir, g_temp_name, 0);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);  // delivered when the handler returns
}

// Lets every ending signal remove the temporary file, except those the
// process was started with ignored.
void InstallCleanupHandlers() {
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = RemoveTempAndDie;
  sigfillset(&action.sa_mask);
  const auto install = [&](int sig) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
    sigaction(sig, &action, nullptr);
  };
  for (const int sig : kEndingSignals) install(sig);
#ifdef SIGRTMIN
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) install(sig);
#endif
}

// The ending signals that a crash raises: they end the run at once, also
// while the end is held after a commit.
bool IsCrashSignal(int sig) {
  return sig == SIGILL || sig == SIGTRAP || sig == SIGABRT || sig == SIGBUS || sig == SIGFPE ||
         sig == SIGSEGV || sig == SIGSYS;
}

// Set while an EndHeldAfterCommit lives; g_end_kept holds the signals that a
// commit has kept held since (those not held already), to be let go when it
// ends. Only the committing thread touches them.
bool g_hold_end_after_commit = false;
sigset_t g_end_kept;
bool g_end_kept_any = false;

// Makes `name` in the directory open as `dir` the file that an ending signal
// removes. Called with signals held back.
void RegisterTemp(int dir, const std::string& directory, const std::string& name) {
  std::memcpy(g_temp_name, name.c_str(), name.size() + 1);
  g_temp_dir = dir;
  NoteTemp(directory, name);
}

// No file is removed by an ending signal any more. Called with signals held
// back.
void ForgetTemp() {
  g_temp_dir = -1;
  ForgetNotedTemp();
}

FileState StateOf(const struct stat& st) {
  FileState state;
  state.volume = static_cast<std::uint64_t>(st.st_dev);
  state.index = static_cast<std::uint64_t>(st.st_ino);
  state.size = static_cast<std::int64_t>(st.st_size);
  state.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  state.changed = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return state;
}

// Internal text -> the bytes the system uses for a path, and back.
std::string ToNative(std::string_view text) {
  std::string bytes;
  AppendCp1252(text, bytes);
  return bytes;
}

std::string FromNative(std::string_view bytes) {
  ByteBuffer buffer;
  buffer.Append(bytes);
  DecodeCp1252(buffer);
  return std::string(buffer.view());
}

std::string DirectoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The existence test's fallback after an unexpected lstat error: look for the
// name in a listing of its directory.
bool ListedAsFile(const std::string& path) {
  const std::string base = BaseOf(path);
  DIR* dir = opendir(DirectoryOf(path).c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (const dirent* entry = readdir(dir)) {
    if (base == entry->d_name) {
      found = entry->d_type != DT_DIR;
      break;
    }
  }
  closedir(dir);
  return found;
}

int WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR || (errno == EAGAIN && WaitToWrite(fd))) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

int PwriteAll(int fd, const char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, data, size, offset);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return ENOSPC;
    data += n;
    size -= static_cast<std::size_t>(n);
    offset += n;
  }
  return 0;
}

// Follows symbolic links from `path` to the file they finally name (which
// need not exist), so that a save writes through a link instead of replacing
// it.
std::string FinalTarget(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::vector<char> link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
    const ssize_t n = readlink(path.c_str(), link.data(), link.size());
    if (n < 0 || static_cast<std::size_t>(n) >= link.size()) break;
    std::string target(link.data(), static_cast<std::size_t>(n));
    path = target.front() == '/' ? target : DirectoryOf(path) + "/" + target;
  }
  return path;
}

char32_t Fold(char32_t cp) { return SimpleCaseFold(cp); }

// The size of a large page; blocks from the system are multiples of it.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

}  // namespace

void ScopedFd::Reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int ScopedFd::Close() {
  const int fd = fd_;
  fd_ = -1;
  return fd >= 0 && ::close(fd) != 0 ? errno : 0;
}

}  // namespace orvelle::platform

namespace orvelle {

std::size_t SystemBlockSize(std::size_t size) {
  return (size + platform::kLargePage - 1) / platform::kLargePage * platform::kLargePage;
}

// A fresh mapping, aligned to a large page so that the system can back it
// with large pages.
void* NewSystemBlock(std::size_t size) {
  constexpr std::size_t kPage = platform::kLargePage;
  void* raw =
      mmap(nullptr, size + kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = SystemBlockSize(start);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = start + size + kPage;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  void* block = reinterpret_cast<void*>(aligned);
  platform::AdviseLargePages(block, size);
  return block;
}

void FreeSystemBlock(void* block, std::size_t capacity) { munmap(block, capacity); }

}  // namespace orvelle

namespace orvelle::platform {

void StartProcess() {
  // A refused write must come back as an error, not end the process.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  InstallCleanupHandlers();
  // Keep closed standard channels occupied, so that no file the run opens can
  // take their place and receive console output.
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) == -1 && errno == EBADF) {
      if (fd == 1) g_stdout_closed = true;
      const int null_fd = open("/dev/null", O_RDWR);
      if (null_fd >= 0 && null_fd != fd) {
        dup2(null_fd, fd);
        close(null_fd);
      }
    }
  }
  g_umask = umask(0);
  umask(g_umask);
  EnterStartFolder();
}

std::vector<std::string> Arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '\0') arguments.push_back(FromNative(argv[i]));
  }
  return arguments;
}

std::string_view TextLineEnd() { return "\n"; }

bool FileExists(std::string_view path) {
  const std::string native = ToNative(path);
  struct stat st;
  if (lstat(native.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return false;
    return ListedAsFile(native);
  }
  if (S_ISLNK(st.st_mode)) {
    struct stat target;
    if (stat(native.c_str(), &target) != 0 || S_ISDIR(target.st_mode)) return false;
    return ScopedFd(open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)).valid();
  }
  return !S_ISDIR(st.st_mode);
}

bool NoDirectoryAt(std::string_view path) {
  struct stat st;
  if (stat(ToNative(path).c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  return !S_ISDIR(st.st_mode);
}

bool EntryAt(std::string_view path) {
  struct stat st;
  return lstat(ToNative(path).c_str(), &st) == 0;
}

bool IsDirectory(std::string_view path) {
  struct stat st;
  return stat(ToNative(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int ListDirectory(std::string_view path, std::vector<DirectoryEntry>& entries) {
  entries.clear();
  DIR* dir = opendir(ToNative(path).c_str());
  if (dir == nullptr) return errno;
  const int fd = dirfd(dir);
  int error = 0;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      error = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    EntryKind kind = EntryKind::kOther;
    struct stat st;
    if (fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(st.st_mode)) {
        kind = EntryKind::kDirectory;
      } else if (S_ISREG(st.st_mode)) {
        kind = EntryKind::kFile;
      } else if (S_ISLNK(st.st_mode) && fstatat(fd, entry->d_name, &st, 0) == 0 &&
                 S_ISREG(st.st_mode)) {
        kind = EntryKind::kFile;
      }
    }
    entries.push_back({FromNative(entry->d_name), kind});
  }
  closedir(dir);
  if (error != 0) entries.clear();
  return error;
}

int MakeDirectories(std::string_view path) {
  const std::string native = ToNative(path);
  struct stat st;
  if (native.empty()) return 0;
  if (stat(native.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
  // Each missing folder from the top down; one that another process makes
  // meanwhile is as good.
  for (std::size_t end = native.find('/', 1);; end = native.find('/', end + 1)) {
    const std::string prefix = native.substr(0, end);
    if (!prefix.empty() && prefix.back() != '/' && mkdir(prefix.c_str(), 0777) != 0 &&
        errno != EEXIST) {
      return errno;
    }
    if (end == std::string::npos) break;
  }
  return stat(native.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

std::vector<std::string> ExpandWildcards(std::string_view) { return {}; }

bool IsDevice(std::string_view path) {
  struct stat st;
  if (stat(ToNative(path).c_str(), &st) != 0) return false;
  return S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode);
}

std::string FullPath(std::string_view path) {
  std::string joined;
  if (path.empty() || path.front() != '/') {
    std::vector<char> cwd(PATH_MAX + 1);
    while (getcwd(cwd.data(), cwd.size()) == nullptr && errno == ERANGE) {
      cwd.resize(cwd.size() * 2);
    }
    joined = FromNative(cwd.data());
    joined.push_back('/');
  }
  joined.append(path);

  std::vector<std::string_view> segments;
  std::string_view rest = joined;
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string full;
  for (const std::string_view segment : segments) {
    full.push_back('/');
    full.append(segment);
  }
  return full.empty() ? "/" : full;
}

std::string ErrorText(int error) {
  std::string text = FromNative(ReportedErrorText(error));
  while (!text.empty() && (text.back() == '.' || static_cast<unsigned char>(text.back()) <= 0x20)) {
    text.pop_back();
  }
  return text;
}

int FileTooLargeError() { return EFBIG; }

namespace {

// Reads what is left of the file open as `fd` into `out` (see FillBuffer).
FillEnd ReadRest(int fd, ByteBuffer& out, std::size_t expected, std::size_t limit, int& error) {
  return FillBuffer(out, expected, limit, error,
                    [fd](char* at, std::size_t room, int& failure) -> ssize_t {
                      for (;;) {
                        const ssize_t n = ::read(fd, at, room);
                        if (n >= 0 || errno != EINTR) {
                          if (n < 0) failure = errno;
                          return n;
                        }
                      }
                    });
}

}  // namespace

ReadResult ReadWholeFile(std::string_view path, ByteBuffer& out) {
  out.Release();
  const std::string native = ToNative(path);
  const ScopedFd fd(open(native.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
  if (!fd.valid()) return ReadResult::Unread(ReadStatus::kOpenFailed, errno);
  ReadResult result;
  struct stat st;
  std::size_t expected = 0;
  if (fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (st.st_size >= kMaxFileSize) return ReadResult::Unread(ReadStatus::kTooLarge, 0);
    expected = static_cast<std::size_t>(st.st_size);
    result.state = StateOf(st);
  }
  int error = 0;
  const FillEnd end = ReadRest(fd.get(), out, expected, kMaxFileSize - 1, error);
  return WholeReadOutcome(end, error, result);
}

bool LeadsTo(std::string_view path, const FileState& file) {
  struct stat st;
  return stat(ToNative(path).c_str(), &st) == 0 &&
         static_cast<std::uint64_t>(st.st_dev) == file.volume &&
         static_cast<std::uint64_t>(st.st_ino) == file.index;
}

bool SameFile(std::string_view a, std::string_view b) {
  struct stat sa, sb;
  return stat(ToNative(a).c_str(), &sa) == 0 && stat(ToNative(b).c_str(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::optional<FileState> FileStateAt(std::string_view path) {
  struct stat st;
  if (stat(ToNative(path).c_str(), &st) != 0) return std::nullopt;
  return StateOf(st);
}

std::optional<std::string> RealPathOf(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return std::nullopt;
  std::string resolved(real);
  std::free(real);
  return resolved;
}

bool LiesBeneath(std::string_view path, std::string_view dir) {
  if (dir == "/") return path.size() > 1 && path.front() == '/';
  return path.size() > dir.size() + 1 && path.starts_with(dir) && path[dir.size()] == '/';
}

void OpenBeneathByRealPath(Opened& opened, const std::string& dir_path, const std::string& rel) {
  const std::optional<std::string> real_dir = RealPathOf(dir_path);
  if (!real_dir) return Fail(opened, BeneathStatus::kUnreadable, errno);
  const std::optional<std::string> real = RealPathOf(dir_path + "/" + rel);
  if (!real) return Fail(opened, BeneathStatus::kUnreadable, errno);
  if (!LiesBeneath(*real, *real_dir)) return Fail(opened, BeneathStatus::kOutside);
  struct stat st;
  if (lstat(real->c_str(), &st) != 0) return Fail(opened, BeneathStatus::kUnreadable, errno);
  OpenRegular(opened, st, AT_FDCWD, real->c_str());
}

void Fail(Opened& opened, BeneathStatus status, int error) {
  opened.fd.Reset();
  opened.status = status;
  opened.error = error;
}

void OpenRegular(Opened& opened, const struct stat& found, int dir, const char* path) {
  if (!S_ISREG(found.st_mode)) return Fail(opened, BeneathStatus::kNotRegular);
  opened.fd.Reset(openat(dir, path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!opened.fd.valid()) return Fail(opened, BeneathStatus::kUnreadable, errno);
  struct stat st;
  if (fstat(opened.fd.get(), &st) != 0) return Fail(opened, BeneathStatus::kUnreadable, errno);
  // Replaced in between: what was checked is not what was opened.
  if (!S_ISREG(st.st_mode) || st.st_dev != found.st_dev || st.st_ino != found.st_ino) {
    return Fail(opened, BeneathStatus::kNotRegular);
  }
}

namespace {

// `name` made relative to the directory `dir` when it is absolute: it must
// start with the directory's path as given or as resolved. Nothing when it
// names a place outside.
std::optional<std::string> RelativeToDir(const std::string& dir, std::string name) {
  if (name.empty() || name.front() != '/') return name;
  for (const std::optional<std::string>& prefix :
       {std::optional<std::string>(ToNative(FullPath(FromNative(dir)))), RealPathOf(dir)}) {
    if (prefix && LiesBeneath(name, *prefix)) {
      return name.substr(*prefix == "/" ? 1 : prefix->size() + 1);
    }
  }
  return std::nullopt;
}

}  // namespace

BeneathResult ReadFileBeneath(std::string_view dir, std::string_view name, std::size_t limit,
                              ByteBuffer& out, const WantedFile& wanted) {
  out.Release();
  const std::string native_dir = dir.empty() ? std::string(".") : ToNative(dir);
  const std::optional<std::string> rel = RelativeToDir(native_dir, ToNative(name));
  if (!rel) return {BeneathStatus::kOutside, 0};
  const ScopedFd base(open(native_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!base.valid()) return {BeneathStatus::kUnreadable, errno};
  // An empty name is the directory itself.
  if (rel->empty()) return {BeneathStatus::kNotRegular, 0};
  // A device, a FIFO or a socket is not opened at all (what is opened is
  // checked again below); one that lies outside the directory is said to.
  struct stat seen;
  if (fstatat(base.get(), rel->c_str(), &seen, 0) == 0 && !S_ISREG(seen.st_mode) &&
      !S_ISDIR(seen.st_mode)) {
    const std::optional<std::string> real = RealPathOf(native_dir + "/" + *rel);
    const std::optional<std::string> real_dir = RealPathOf(native_dir);
    const bool beneath = real && real_dir && LiesBeneath(*real, *real_dir);
    return {beneath ? BeneathStatus::kNotRegular : BeneathStatus::kOutside, 0};
  }
  Opened opened;
  OpenBeneath(opened, base.get(), native_dir, *rel);
  if (opened.status != BeneathStatus::kOk) return {opened.status, opened.error};
  struct stat st;
  if (fstat(opened.fd.get(), &st) != 0) return {BeneathStatus::kUnreadable, errno};
  const auto volume = static_cast<std::uint64_t>(st.st_dev);
  const auto index = static_cast<std::uint64_t>(st.st_ino);
  if (wanted && !wanted(volume, index)) return {BeneathStatus::kUnwanted, 0, volume, index};
  if (st.st_size > 0 && static_cast<std::uint64_t>(st.st_size) > limit) {
    return {BeneathStatus::kTooLarge, 0};
  }
  // The file may grow while it is read: never more than one byte beyond the
  // limit is taken, which is enough to tell.
  int error = 0;
  const FillEnd end =
      ReadRest(opened.fd.get(), out, static_cast<std::size_t>(st.st_size), limit, error);
  BeneathResult result = BeneathReadOutcome(end, error);
  result.volume = volume;
  result.index = index;
  return result;
}

namespace {

// A random suffix of six letters and digits for a temporary name.
std::string RandomSuffix() {
  static std::uint64_t state = RandomSeed();
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // splitmix64: every call gives a fresh, well-mixed value.
  state += 0x9E3779B97F4A7C15u;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  z ^= z >> 31;
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    suffix.push_back(kChars[z % 62]);
    z /= 62;
  }
  return suffix;
}

int Fd(const SaveFile& file) { return static_cast<int>(file.get()); }

}  // namespace

// The steps of output_file.h on POSIX.

int SaveFile::Close() {
  const int fd = Fd(*this);
  handle_ = kNone;
  return fd >= 0 && ::close(fd) != 0 ? errno : 0;
}

SignalsHeld::SignalsHeld() {
  static_assert(sizeof(sigset_t) <= sizeof before_ && alignof(sigset_t) <= 8);
  sigset_t set;
  sigfillset(&set);
  sigprocmask(SIG_BLOCK, &set, reinterpret_cast<sigset_t*>(before_));
}

SignalsHeld::~SignalsHeld() {
  sigprocmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(before_), nullptr);
}

void SignalsHeld::KeepEndHeld() {
  if (!g_hold_end_after_commit) return;
  sigset_t* const before = reinterpret_cast<sigset_t*>(before_);
  const auto keep = [&](int sig) {
    if (IsCrashSignal(sig) || sigismember(before, sig) == 1) return;
    sigaddset(before, sig);
    sigaddset(&g_end_kept, sig);
    g_end_kept_any = true;
  };
  for (const int sig : kEndingSignals) keep(sig);
#ifdef SIGRTMIN
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) keep(sig);
#endif
}

// The directory of the target, opened once: every later step works relative
// to it, so that a directory renamed meanwhile still gets its file, and a
// path near the system's limit needs no room for a longer temporary name.
struct SavePlace {
  ScopedFd dir;           // the target's directory
  std::string directory;  // its path
  std::string name;       // the target's name in it
  std::string temp;       // the temporary file's name in `dir`
  struct stat target;     // the existing target, as found
  ScopedFd old;           // the existing target, open for writing until taken over
};

void SavePlaceDeleter::operator()(SavePlace* place) const { delete place; }

int FindTarget(std::string_view path, SavePlacePtr& place, TargetKind& kind, SaveFile& file) {
  place.reset(new SavePlace);
  SavePlace& p = *place;
  const std::string target = FinalTarget(ToNative(path));
  p.name = BaseOf(target);
  p.directory = DirectoryOf(target);
  p.dir.Reset(open(p.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
#ifdef O_PATH
  if (!p.dir.valid() && errno == EACCES) {
    p.dir.Reset(open(p.directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
#endif
  if (!p.dir.valid()) return errno;
  const int dir = p.dir.get();
  const char* const name = p.name.c_str();
  kind = fstatat(dir, name, &p.target, 0) == 0 ? TargetKind::kRegular : TargetKind::kAbsent;
  // A name that cannot exist (too long, a file used as a directory) is
  // refused here, before a temporary file is written for nothing.
  if (kind == TargetKind::kAbsent) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(p.target.st_mode)) return EISDIR;
  if (!S_ISREG(p.target.st_mode)) {
    // A device or a pipe cannot be replaced; it is written as it is.
    kind = TargetKind::kDevice;
    file.Reset(openat(dir, name, O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC));
    return file.valid() ? 0 : errno;
  }
  // A file that may not be written is refused, never replaced behind its back.
  p.old.Reset(openat(dir, name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  return p.old.valid() ? 0 : errno;
}

// The temporary name is "." + the target's name + "." + six random letters
// or digits, the name cut short where that would exceed the directory's
// limit on name length. A directory whose entries stay for good (append-only
// or immutable) takes none: the file could never be removed again.
TempEnd MakeTemp(SavePlace& place, SaveFile& file, int& error) {
  if (KeepsItsEntries(place.dir.get())) {
    error = EPERM;
    return TempEnd::kRefusedHere;
  }
  std::string base = place.name;
  const long name_max = fpathconf(place.dir.get(), _PC_NAME_MAX);
  const std::size_t room = (name_max > 16 ? static_cast<std::size_t>(name_max) : 255) - 8;
  if (base.size() > room) base.resize(room);
  if (base.size() + 8 > NAME_MAX) base.resize(NAME_MAX - 8);
  std::string candidate = "." + base + "." + RandomSuffix();
  const int fd = openat(place.dir.get(), candidate.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = errno;
    if (error == EEXIST) return TempEnd::kTaken;
    return error == EACCES || error == EPERM ? TempEnd::kRefusedHere : TempEnd::kFailed;
  }
  file.Reset(fd);
  place.temp = std::move(candidate);
  RegisterTemp(place.dir.get(), place.directory, place.temp);
  return TempEnd::kMade;
}

// The temporary file gets what the target has: its permissions, its owner
// where the system lets us (it does for the superuser), and its extended
// attributes.
int TakeOverTarget(SavePlace& place, TargetKind kind, SaveFile& file) {
  const int fd = Fd(file);
  if (kind != TargetKind::kRegular) {
    fchmod(fd, 0666 & ~g_umask);
    return 0;
  }
  const struct stat& st = place.target;
  const mode_t mode = st.st_mode & 07777;
  fchmod(fd, mode);
  if (st.st_uid != geteuid() || st.st_gid != getegid()) {
    if (fchown(fd, st.st_uid, st.st_gid) != 0) fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  }
  int error = TakeOwnerAndMode(place.directory, place.name, place.temp);
  if (error == 0) error = CarryAttributes(place.old.get(), fd, mode);
  place.old.Reset();
  return error;
}

void RemoveTemp(SavePlace& place) {
  unlinkat(place.dir.get(), place.temp.c_str(), 0);
  ForgetTemp();
}

int MakeWithoutTemp(SavePlace&, int temp_error, SaveFile&) { return temp_error; }

int OpenForRewrite(SavePlace& place, SaveFile& file) {
  file.Reset(openat(place.dir.get(), place.name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  if (!file.valid()) return errno;
  place.old.Reset();
  return 0;
}

int InPlaceRefusal(const SaveFile& file) { return InPlaceRefusal(Fd(file)); }

int WriteAll(const SaveFile& file, const char* data, std::size_t size) {
  return WriteAll(Fd(file), data, size);
}

// The replacement is not flushed: it survives a crash of the program, not a
// power failure of the machine.
int FinishTemp(const SaveFile&) { return 0; }

std::optional<FileState> TargetState(const SavePlace& place) {
  struct stat st;
  if (fstatat(place.dir.get(), place.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    return std::nullopt;
  }
  return StateOf(st);
}

int PutInPlace(SavePlace& place) {
  if (renameat(place.dir.get(), place.temp.c_str(), place.dir.get(), place.name.c_str()) != 0) {
    return errno;
  }
  ForgetTemp();
  return 0;
}

std::optional<FileState> OpenState(const SaveFile& file, int& error) {
  struct stat st;
  if (fstat(Fd(file), &st) != 0) {
    error = errno;
    return std::nullopt;
  }
  return StateOf(st);
}

int RoomRefusal(const SavePlace&, std::size_t old_size, std::size_t size) {
  struct rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      std::max(size, old_size) > limit.rlim_cur) {
    return EFBIG;
  }
  return 0;
}

long long ReadAt(const SaveFile& file, std::size_t offset, char* data, std::size_t size,
                 int& error) {
  for (;;) {
    const ssize_t n = ::pread(Fd(file), data, size, static_cast<off_t>(offset));
    if (n >= 0) return n;
    if (errno != EINTR) {
      error = errno;
      return -1;
    }
  }
}

// Reserved without growing the file, which stays as it was until written.
int ReserveRoom(const SaveFile& file, std::size_t, std::size_t size) {
  return size > 0 ? ReserveRoom(Fd(file), size) : 0;
}

int WriteFromStart(const SaveFile& file, const char* data, std::size_t size) {
  return PwriteAll(Fd(file), data, size, 0);
}

int SetSize(const SaveFile& file, std::size_t size) {
  return ftruncate(Fd(file), static_cast<off_t>(size)) == 0 ? 0 : errno;
}

int MakeBeside(const SavePlace& place, std::string_view suffix, SaveFile& file) {
  const std::string copy = place.name + std::string(suffix);
  file.Reset(openat(place.dir.get(), copy.c_str(),
                    O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600));
  return file.valid() ? 0 : errno;
}

void RemoveBeside(const SavePlace& place, std::string_view suffix) {
  unlinkat(place.dir.get(), (place.name + std::string(suffix)).c_str(), 0);
}

std::string PathBeside(const SavePlace& place, std::string_view suffix) {
  return FromNative(place.directory + "/" + place.name + std::string(suffix));
}

EndHeldAfterCommit::EndHeldAfterCommit() {
  sigemptyset(&g_end_kept);
  g_end_kept_any = false;
  g_hold_end_after_commit = true;
}

EndHeldAfterCommit::~EndHeldAfterCommit() {
  g_hold_end_after_commit = false;
  // A signal that came meanwhile is delivered here and ends the run.
  if (g_end_kept_any) sigprocmask(SIG_UNBLOCK, &g_end_kept, nullptr);
  g_end_kept_any = false;
}

namespace {

// The requests to end the run: the ending signals but a crash's.
sigset_t EndRequestSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int sig : kEndingSignals) {
    if (!IsCrashSignal(sig)) sigaddset(&set, sig);
  }
#ifdef SIGRTMIN
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
#endif
  return set;
}

}  // namespace

EndRequests::EndRequests() {
  static_assert(sizeof(sigset_t) <= sizeof before_);
  const sigset_t set = EndRequestSet();
  pthread_sigmask(SIG_BLOCK, &set, reinterpret_cast<sigset_t*>(before_));
}

EndRequests::~EndRequests() {
  pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(before_), nullptr);
}

bool EndRequests::Taken(int milliseconds) {
  const sigset_t set = EndRequestSet();
  const timespec wait{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000};
  const int sig = sigtimedwait(&set, nullptr, &wait);
  if (sig <= 0) return false;
  taken_ = sig;
  return true;
}

void EndRequests::End() {
  pthread_sigmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(before_), nullptr);
  // Delivered as it would have been: the handler removes a temporary file
  // (there is none left) and the signal ends the process.
  ::raise(taken_);
  ::signal(taken_, SIG_DFL);
  ::raise(taken_);
  std::_Exit(128 + taken_);
}

StdoutKind OpenStdout() {
  static const StdoutKind kind = [] {
    struct stat st;
    if (g_stdout_closed || fstat(1, &st) != 0) return StdoutKind::kUnusable;
    return isatty(1) ? StdoutKind::kConsole : StdoutKind::kOther;
  }();
  return kind;
}

int WriteStdout(const char* data, std::size_t size) {
  static constexpr StdoutErrorCode kCodes[] = {
      {ENOSPC, IoError::kDiskFull},        {EFBIG, IoError::kDiskFull},
      {EACCES, IoError::kAccessDenied},    {EPERM, IoError::kAccessDenied},
      {EBADF, IoError::kNotOpenForOutput},
  };
  if (g_stdout_closed) return static_cast<int>(IoError::kNotOpenForOutput);
  const int error = WriteAll(1, data, size);
  const int reported = StdoutError(error, kCodes);
  // A refusal without an IoError number of its own shows the system's.
  return reported == error ? ReportedErrorNumber(error) : reported;
}

void WriteStderr(const char* data, std::size_t size) { WriteAll(2, data, size); }

namespace {

// A name is bytes, carried as Windows-1252 text: a C1 control that its bytes
// spell in UTF-8 comes out of the conversion as those bytes, escaped then.
void AppendEscapedCp1252(std::string_view text, std::string& out) {
  std::string bytes;
  AppendCp1252(text, bytes);
  AppendUtf8C1Escaped(bytes, out);
}

}  // namespace

void AppendConsoleBytes(StdoutKind kind, std::string_view text, std::string& out) {
  if (kind == StdoutKind::kConsole) {
    AppendEscapedCp1252(text, out);
  } else {
    AppendCp1252(text, out);
  }
}

void AppendOemBytes(std::string_view text, std::string& out) { AppendEscapedCp1252(text, out); }

std::string ModuleName() {
  const std::optional<std::string> path = ExecutablePath();
  if (!path || path->empty()) return "orvelle";
  return FromNative(BaseOf(*path));
}

bool AnsiIsUtf8() { return false; }

void DecodeAnsi(ByteBuffer& bytes) { DecodeCp1252(bytes); }

void AppendAnsiBytes(std::string_view text, std::string& out) { AppendCp1252(text, out); }

// The key is the simple case folding of every code point, which is exactly
// what CaselessEqual compares.
void AppendCaselessKey(std::string_view text, std::string& key) {
  if (AsciiPrefixLength(text) == text.size()) {
    const std::size_t start = key.size();
    key.append(text);
    char* p = key.data() + start;
    std::size_t n = text.size();
    // Eight ASCII bytes at a time: a byte from 'A' to 'Z' gets bit 0x20. No
    // sum carries into the next byte, since every byte is below 0x80.
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    for (; n >= 8; n -= 8, p += 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      const std::uint64_t upper =
          ((word + (0x80 - 'A') * kOnes) & ~(word + (0x80 - 'Z' - 1) * kOnes)) & (0x80 * kOnes);
      word |= upper >> 2;
      std::memcpy(p, &word, 8);
    }
    for (; n > 0; --n, ++p) {
      if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 32);
    }
    return;
  }
  std::size_t pos = 0;
  while (pos < text.size()) AppendCodePoint(Fold(NextCodePoint(text, pos)), key);
}

bool CaselessEqual(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  // ASCII letters fold to their lower case; the first other byte leaves the
  // rest to the general loop.
  while (i < a.size() && j < b.size()) {
    const auto x = static_cast<unsigned char>(a[i]);
    const auto y = static_cast<unsigned char>(b[j]);
    if ((x | y) >= 0x80) break;
    if (Fold(x) != Fold(y)) return false;
    ++i;
    ++j;
  }
  while (i < a.size() && j < b.size()) {
    if (Fold(NextCodePoint(a, i)) != Fold(NextCodePoint(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

std::string_view DirectorySeparators() { return "/"; }

bool NamesKeepCase() { return true; }

std::string UnicodeName(std::string_view name) {
  if (AsciiPrefixLength(name) == name.size()) return std::string(name);
  std::string bytes = ToNative(name);
  // Well-formed UTF-8 is internal text as it stands.
  return IsWellFormedUtf8(bytes) ? bytes : std::string(name);
}

std::string SystemName(std::string_view text) {
  if (AsciiPrefixLength(text) == text.size()) return std::string(text);
  std::string bytes;
  AppendUtf8(text, bytes);
  return FromNative(bytes);
}

Thread StartThread(std::function<void()> body) {
#if ORVELLE_THREADS
  const SignalsHeld held;  // the new thread starts with every signal held back
  return Thread(std::move(body));
#else
  (void)body;
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                          "this build runs one thread");
#endif
}

std::uint64_t RandomSeed() {
  std::uint64_t seed = 0;
  if (getentropy(&seed, sizeof seed) == 0) return seed;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (static_cast<std::uint64_t>(now.tv_sec) * 1000000000u +
          static_cast<std::uint64_t>(now.tv_nsec)) ^
         (static_cast<std::uint64_t>(getpid()) << 40);
}

}  // namespace orvelle::platform
