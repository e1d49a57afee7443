// The platform seam on POSIX systems (Linux, the BSDs, macOS).
//
// Only code valid on every POSIX system belongs here, apart from the few
// islands marked __linux__ that ask Linux for large pages. Such systems have no
// code pages: Windows-1252 stands for the ANSI, console and OEM code pages,
// and since it maps every byte to one character and back, any byte sequence
// (a file's text, a path given as argument) passes through unchanged.
// Case-insensitive comparison uses Unicode simple case folding from ICU.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <unicode/uchar.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/platform.h"
#include "bytes/cp1252.h"
#include "bytes/utf.h"

namespace orvelle::platform {
namespace {

// Files of this size or more are beyond what the tool holds.
constexpr std::int64_t kMaxFileSize = std::int64_t{1} << 31;

mode_t g_umask = 022;
bool g_stdout_closed = false;

// The temporary file being written, removed when a signal ends the run.
char g_temp_path[PATH_MAX + 1];
volatile sig_atomic_t g_temp_active = 0;

void RemoveTempAndDie(int signal_number) {
  if (g_temp_active) unlink(g_temp_path);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

// Holds back the signals that remove the temporary file while the file and
// its registration change together, so that no signal sees one without the
// other.
class CleanupSignalsBlocked {
 public:
  CleanupSignalsBlocked() {
    sigset_t set;
    sigemptyset(&set);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, sig);
    sigprocmask(SIG_BLOCK, &set, &old_);
  }
  ~CleanupSignalsBlocked() { sigprocmask(SIG_SETMASK, &old_, nullptr); }
  CleanupSignalsBlocked(const CleanupSignalsBlocked&) = delete;
  CleanupSignalsBlocked& operator=(const CleanupSignalsBlocked&) = delete;

 private:
  sigset_t old_;
};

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
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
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

char32_t Fold(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  return static_cast<char32_t>(u_foldCase(static_cast<UChar32>(cp), U_FOLD_CASE_DEFAULT));
}

// Blocks of at least this size are mapped from the system instead of the heap.
constexpr std::size_t kLargeBlock = std::size_t{1} << 20;
// The size of a large page; large blocks are multiples of it.
constexpr std::size_t kLargePage = std::size_t{2} << 20;

std::size_t RoundUp(std::size_t n, std::size_t unit) { return (n + unit - 1) / unit * unit; }

void AdviseLargePages([[maybe_unused]] void* block, [[maybe_unused]] std::size_t size) {
#ifdef __linux__
  madvise(block, size, MADV_HUGEPAGE);  // only advice: ignored where unsupported
#endif
}

// A fresh mapping of `size` bytes (a multiple of kLargePage), aligned to a
// large page so that the system can back it with large pages.
void* MapLarge(std::size_t size) {
  void* raw = mmap(nullptr, size + kLargePage, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = RoundUp(start, kLargePage);
  if (aligned > start) munmap(raw, aligned - start);
  const std::uintptr_t end = start + size + kLargePage;
  if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - aligned - size);
  void* block = reinterpret_cast<void*>(aligned);
  AdviseLargePages(block, size);
  return block;
}

}  // namespace

void* ResizeBlock(void* block, std::size_t used, std::size_t capacity,
                  std::size_t& new_capacity) {
  if (new_capacity < kLargeBlock) {
    void* grown = std::realloc(block, new_capacity);
    if (grown == nullptr) throw std::bad_alloc();
    return grown;
  }
  new_capacity = RoundUp(new_capacity, kLargePage);
  if (capacity >= kLargeBlock) {
#ifdef __linux__
    void* moved = mremap(block, capacity, new_capacity, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED) throw std::bad_alloc();
    AdviseLargePages(moved, new_capacity);
    return moved;
#endif
  }
  void* fresh = MapLarge(new_capacity);
  if (block != nullptr) {
    std::memcpy(fresh, block, used);
    FreeBlock(block, capacity);
  }
  return fresh;
}

void FreeBlock(void* block, std::size_t capacity) {
  if (capacity >= kLargeBlock) {
    munmap(block, capacity);
  } else {
    std::free(block);
  }
}

void StartProcess() {
  // A refused write must come back as an error, not end the process.
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  for (const int sig : {SIGINT, SIGTERM, SIGHUP}) ::signal(sig, RemoveTempAndDie);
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
}

std::optional<std::string> FirstArgument(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '\0') return FromNative(argv[i]);
  }
  return std::nullopt;
}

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
    const int fd = open(native.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    close(fd);
    return true;
  }
  return !S_ISDIR(st.st_mode);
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
  std::string text = FromNative(std::strerror(error));
  while (!text.empty() && (text.back() == '.' || static_cast<unsigned char>(text.back()) <= 0x20)) {
    text.pop_back();
  }
  return text;
}

int FileTooLargeError() { return EFBIG; }

ReadResult ReadWholeFile(std::string_view path, ByteBuffer& out) {
  out.Release();
  const std::string native = ToNative(path);
  const int fd = open(native.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return {ReadStatus::kOpenFailed, errno};
  struct stat st;
  std::size_t expected = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    if (st.st_size >= kMaxFileSize) {
      close(fd);
      return {ReadStatus::kTooLarge, 0};
    }
    expected = static_cast<std::size_t>(st.st_size);
  }
  ReadResult result;
  try {
    // One byte more than expected, so that the end is seen without growing.
    out.Reserve(expected + 1);
    for (;;) {
      if (out.size() == out.capacity()) out.Reserve(out.capacity() * 2);
      const ssize_t n = ::read(fd, out.data() + out.size(), out.capacity() - out.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        result = {ReadStatus::kReadFailed, errno};
        break;
      }
      if (n == 0) break;
      out.Resize(out.size() + static_cast<std::size_t>(n));
      if (static_cast<std::int64_t>(out.size()) >= kMaxFileSize) {
        result = {ReadStatus::kTooLarge, 0};
        break;
      }
    }
  } catch (...) {
    close(fd);
    throw;
  }
  close(fd);
  if (result.status != ReadStatus::kOk) out.Release();
  return result;
}

struct OutputFile::Impl {
  int fd = -1;
  std::string target;
  std::string temp;  // empty when writing in place

  ~Impl() {
    if (fd >= 0) close(fd);
    if (!temp.empty()) {
      const CleanupSignalsBlocked blocked;
      unlink(temp.c_str());
      g_temp_active = 0;
    }
  }
};

OutputFile::OutputFile() : impl_(std::make_unique<Impl>()) {}
OutputFile::~OutputFile() = default;

int OutputFile::Create(std::string_view path) {
  Impl& f = *impl_;
  f.target = FinalTarget(ToNative(path));
  struct stat st;
  const bool exists = stat(f.target.c_str(), &st) == 0;
  // A name that cannot exist (too long, a file used as a directory) is
  // refused here, before a temporary file is written for nothing.
  if (!exists && errno != ENOENT) return errno;
  if (exists && S_ISDIR(st.st_mode)) return EISDIR;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a pipe cannot be replaced; it is written as it is.
    f.fd = open(f.target.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
    return f.fd < 0 ? errno : 0;
  }
  mode_t mode = 0666 & ~g_umask;
  if (exists) {
    // A file that may not be written is refused, never replaced behind its back.
    const int probe = open(f.target.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (probe < 0) return errno;
    close(probe);
    mode = st.st_mode & 07777;
  }
  // The temporary name is "." + the target's name + ".XXXXXX", the name cut
  // short where that would exceed the directory's limit on name length.
  const std::string directory = DirectoryOf(f.target);
  std::string base = BaseOf(f.target);
  const long name_max = pathconf(directory.c_str(), _PC_NAME_MAX);
  const std::size_t room = (name_max > 16 ? static_cast<std::size_t>(name_max) : 255) - 8;
  if (base.size() > room) base.resize(room);
  std::string temp = directory + "/." + base + ".XXXXXX";
  const CleanupSignalsBlocked blocked;  // the file exists only once registered
  const int fd = mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    if (errno != EACCES && errno != EPERM) return errno;
    // No temporary file may be made here (a read-only directory holding a
    // writable file): write in place.
    f.fd = open(f.target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOCTTY | O_CLOEXEC, 0666);
    return f.fd < 0 ? errno : 0;
  }
  f.fd = fd;
  f.temp = std::move(temp);
  if (f.temp.size() <= PATH_MAX) {
    std::memcpy(g_temp_path, f.temp.c_str(), f.temp.size() + 1);
    g_temp_active = 1;
  }
  fchmod(fd, mode);
  if (exists && (st.st_uid != geteuid() || st.st_gid != getegid())) {
    // Keep the owner where the system lets us (it does for the superuser).
    if (fchown(fd, st.st_uid, st.st_gid) != 0) fchown(fd, static_cast<uid_t>(-1), st.st_gid);
  }
  return 0;
}

int OutputFile::Write(const void* data, std::size_t size) {
  return WriteAll(impl_->fd, static_cast<const char*>(data), size);
}

int OutputFile::Commit() {
  Impl& f = *impl_;
  const int fd = f.fd;
  f.fd = -1;
  if (close(fd) != 0) return errno;
  if (!f.temp.empty()) {
    const CleanupSignalsBlocked blocked;  // the name moves and is forgotten together
    if (rename(f.temp.c_str(), f.target.c_str()) != 0) return errno;  // ~Impl removes temp
    f.temp.clear();
    g_temp_active = 0;
  }
  return 0;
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
  if (g_stdout_closed) return 105;
  const int error = WriteAll(1, data, size);
  switch (error) {
    case 0:
      return 0;
    case ENOSPC:
    case EFBIG:
      return 101;
    case EACCES:
    case EPERM:
      return 5;
    case EBADF:
      return 105;
    default:
      return error;
  }
}

void WriteStderr(const char* data, std::size_t size) { WriteAll(2, data, size); }

void AppendConsoleBytes(StdoutKind, std::string_view text, std::string& out) {
  AppendCp1252(text, out);
}

void AppendOemBytes(std::string_view text, std::string& out) { AppendCp1252(text, out); }

std::string ModuleName() {
  char buf[PATH_MAX + 1];
  const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return "orvelle";
  return FromNative(BaseOf(std::string(buf, static_cast<std::size_t>(n))));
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

std::string UnicodeName(std::string_view name) {
  if (AsciiPrefixLength(name) == name.size()) return std::string(name);
  std::string bytes = ToNative(name);
  // Well-formed UTF-8 is internal text as it stands.
  return IsWellFormedUtf8(bytes) ? bytes : std::string(name);
}

std::uint64_t RandomSeed() {
  std::uint64_t seed = 0;
  if (getentropy(&seed, sizeof seed) == 0) return seed;
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (static_cast<std::uint64_t>(now.tv_sec) * 1000000000u + static_cast<std::uint64_t>(now.tv_nsec)) ^
         (static_cast<std::uint64_t>(getpid()) << 40);
}

}  // namespace orvelle::platform
