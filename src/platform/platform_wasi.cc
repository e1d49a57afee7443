// The POSIX seam's system part for WebAssembly under WASI (preview 1), run by
// the launcher's WASI runner (npm/orvelle/lib/wasi.js): what posix_system.h
// asks of the process (beside platform_posix_plain.cc, which answers the
// rest as on a plain POSIX system), and the stand-ins that wasi_posix.h
// declares for what WASI leaves out of POSIX.
//
// The runner gives the module calls of its own, in the import module
// "orvelle": holding back the end of the run while a file and its temporary
// name change together, the temporary file that an ended run must remove,
// and the permissions and owner of a file being replaced, which WASI cannot
// read or set.

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <wasi/api.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/posix_system.h"
#include "platform/wasi_posix.h"

#define ORVELLE_RUNNER_CALL(name) __attribute__((import_module("orvelle"), import_name(#name)))

extern "C" {
ORVELLE_RUNNER_CALL(hold_end) void orvelle_hold_end(void);
ORVELLE_RUNNER_CALL(release_end) void orvelle_release_end(void);
ORVELLE_RUNNER_CALL(note_temp) void orvelle_note_temp(const char* path, std::size_t size);
ORVELLE_RUNNER_CALL(forget_temp) void orvelle_forget_temp(void);
ORVELLE_RUNNER_CALL(take_mode)
int orvelle_take_mode(const char* target, std::size_t target_size, const char* temp,
                      std::size_t temp_size);
}

namespace {

// wasi-libc's own: the folder given to the module that `path` (absolute,
// without "..") lies beneath, and the path beneath it.
extern "C" int __wasilibc_find_abspath(const char* path, const char** prefix,
                                       const char** relative);

// What the entry at the absolute path `path`, without "..", is; no link at
// its end followed.
__wasi_errno_t LookAt(const std::string& path, __wasi_filestat_t& st) {
  const char* prefix;
  const char* relative;
  const int fd = __wasilibc_find_abspath(path.c_str(), &prefix, &relative);
  if (fd < 0) return static_cast<__wasi_errno_t>(errno);
  return __wasi_path_filestat_get(static_cast<__wasi_fd_t>(fd), 0, relative, &st);
}

__wasi_errno_t ReadLink(const std::string& path, std::string& target) {
  const char* prefix;
  const char* relative;
  const int fd = __wasilibc_find_abspath(path.c_str(), &prefix, &relative);
  if (fd < 0) return static_cast<__wasi_errno_t>(errno);
  char buffer[PATH_MAX];
  __wasi_size_t size = 0;
  const __wasi_errno_t error =
      __wasi_path_readlink(static_cast<__wasi_fd_t>(fd), relative,
                           reinterpret_cast<std::uint8_t*>(buffer), sizeof buffer, &size);
  if (error == 0) target.assign(buffer, size);
  return error;
}

// Resolves the absolute path `path` as POSIX does, one step after the
// other: "." is passed over, ".." goes up a step, a link is followed (40 at
// the most, as on Linux) and a step followed by more must be a folder.
// Returns 0 and the path in `resolved`, or the error and, in `resolved`, the
// step that failed.
__wasi_errno_t Resolve(std::string path, std::string& resolved) {
  std::string done;
  int links = 0;
  std::size_t pos = 0;
  while (pos < path.size()) {
    const std::size_t end = std::min(path.find('/', pos), path.size());
    const std::string part = path.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      const std::size_t slash = done.rfind('/');
      done.resize(slash == std::string::npos ? 0 : slash);
      continue;
    }
    resolved = done + "/" + part;
    __wasi_filestat_t st;
    if (const __wasi_errno_t error = LookAt(resolved, st); error != 0) return error;
    if (st.filetype == __WASI_FILETYPE_SYMBOLIC_LINK) {
      if (++links > 40) return __WASI_ERRNO_LOOP;
      std::string link;
      if (const __wasi_errno_t error = ReadLink(resolved, link); error != 0) return error;
      const std::string after = pos < path.size() ? path.substr(pos) : std::string();
      if (!link.empty() && link.front() == '/') done.clear();
      path = link + "/" + after;
      pos = 0;
      continue;
    }
    if (pos < path.size() && st.filetype != __WASI_FILETYPE_DIRECTORY) {
      return __WASI_ERRNO_NOTDIR;
    }
    done = resolved;
  }
  resolved = done.empty() ? "/" : done;
  return 0;
}

constexpr int kMaxSignal = 64;

// The signal mask of the one thread; not empty while the end is held.
sigset_t g_mask;

bool Empty(const sigset_t& set) { return set.bits == 0; }

unsigned long long Bit(int sig) { return 1ull << (sig - 1); }

}  // namespace

extern "C" {

int sigemptyset(sigset_t* set) {
  set->bits = 0;
  return 0;
}

int sigfillset(sigset_t* set) {
  set->bits = ~0ull;
  return 0;
}

int sigaddset(sigset_t* set, int sig) {
  if (sig <= 0 || sig > kMaxSignal) {
    errno = EINVAL;
    return -1;
  }
  set->bits |= Bit(sig);
  return 0;
}

int sigismember(const sigset_t* set, int sig) {
  if (sig <= 0 || sig > kMaxSignal) return 0;
  return (set->bits & Bit(sig)) != 0 ? 1 : 0;
}

// No signal reaches the module: there is no handler to install, and none was
// installed before.
int sigaction(int, const struct sigaction*, struct sigaction* old) {
  if (old != nullptr) {
    std::memset(old, 0, sizeof *old);
    old->sa_handler = SIG_DFL;
  }
  return 0;
}

int sigprocmask(int how, const sigset_t* set, sigset_t* old) {
  const bool was_held = !Empty(g_mask);
  if (old != nullptr) *old = g_mask;
  if (set != nullptr) {
    switch (how) {
      case SIG_BLOCK:
        g_mask.bits |= set->bits;
        break;
      case SIG_UNBLOCK:
        g_mask.bits &= ~set->bits;
        break;
      case SIG_SETMASK:
        g_mask.bits = set->bits;
        break;
      default:
        errno = EINVAL;
        return -1;
    }
  }
  const bool held = !Empty(g_mask);
  if (held && !was_held) orvelle_hold_end();
  // A request to end the run that came while it was held ends it here,
  // inside the runner's call.
  if (!held && was_held) orvelle_release_end();
  return 0;
}

int pthread_sigmask(int how, const sigset_t* set, sigset_t* old) {
  return sigprocmask(how, set, old);
}

// The runner ends the run itself; nothing is ever waiting here.
int sigtimedwait(const sigset_t*, void*, const struct timespec*) {
  errno = EAGAIN;
  return -1;
}

// The runner always gives the module its three standard channels.
int dup2(int, int) {
  errno = ENOSYS;
  return -1;
}

// The runner's files are made with its own process's mask.
mode_t umask(mode_t) { return 022; }

// Permissions and owners are carried by the runner (TakeOwnerAndMode).
int fchmod(int, mode_t) { return 0; }
int fchown(int, uid_t, gid_t) { return 0; }
uid_t geteuid(void) { return 0; }
gid_t getegid(void) { return 0; }

// WASI sets no limit on a file's size.
int getrlimit(int, struct rlimit* limit) {
  limit->rlim_cur = RLIM_INFINITY;
  limit->rlim_max = RLIM_INFINITY;
  return 0;
}

// The path with every link resolved and without "." or "..", made from the
// current folder when relative (Resolve).
char* realpath(const char* path, char* resolved) {
  std::string absolute = path;
  if (absolute.empty() || absolute.front() != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return nullptr;
    absolute = std::string(cwd) + "/" + absolute;
  }
  std::string done;
  if (const __wasi_errno_t error = Resolve(absolute, done); error != 0) {
    errno = error;  // wasi-libc's errno values are WASI's
    return nullptr;
  }
  if (resolved != nullptr) {
    if (done.size() >= PATH_MAX) {
      errno = ENAMETOOLONG;
      return nullptr;
    }
    std::memcpy(resolved, done.c_str(), done.size() + 1);
    return resolved;
  }
  char* copy = static_cast<char*>(std::malloc(done.size() + 1));
  if (copy == nullptr) {
    errno = ENOMEM;
    return nullptr;
  }
  std::memcpy(copy, done.c_str(), done.size() + 1);
  return copy;
}

}  // extern "C"

// wasi-libc hands every path to the runtime as a path beneath one of the
// folders it was given ("/" from the runner), and Node's WASI takes each ".."
// step textually, dropping the step before it: "link/../x" names the x beside
// the link, where POSIX goes up from the folder the link leads to, and
// "missing/../x" is found. So before wasi-libc looks a path up, the part up to
// its last ".." step is resolved here as POSIX resolves it, links followed
// and every step looked at (through WASI's own calls, which come back to no
// path lookup of the C library).

namespace {

// True when a step of `path` is "..".
bool HasParentStep(std::string_view path) {
  std::size_t pos = 0;
  while (pos <= path.size()) {
    const std::size_t end = std::min(path.find('/', pos), path.size());
    if (path.substr(pos, end - pos) == "..") return true;
    pos = end + 1;
  }
  return false;
}

// The absolute path `path` with the part up to its last ".." step resolved
// as POSIX does. Where that part cannot be resolved, the path leads to one
// step below the step that failed, so that the call fails there with the
// error POSIX gives (no such entry, not a folder, permission denied).
std::string PhysicalPath(const std::string& path) {
  std::size_t head_end = 0;
  for (std::size_t pos = 0; pos <= path.size();) {
    const std::size_t end = std::min(path.find('/', pos), path.size());
    if (path.compare(pos, end - pos, "..") == 0) head_end = end;
    pos = end + 1;
  }
  const std::string tail = head_end < path.size() ? path.substr(head_end + 1) : std::string();
  std::string physical;
  if (Resolve(path.substr(0, head_end), physical) != 0) {
    return physical + physical.substr(physical.rfind('/'));
  }
  if (!tail.empty()) {
    if (physical.back() != '/') physical.push_back('/');
    physical += tail;
  }
  return physical;
}

}  // namespace

// wasi-libc's own (a weak definition beside its chdir), as it does it: the
// path made absolute with the current folder, then split into a folder it
// was given and the path beneath it; here with the ".." steps resolved first.
extern "C" int __wasilibc_find_relpath_alloc(const char* path, const char** prefix,
                                             char** relative_buf, std::size_t* relative_size,
                                             int can_realloc) {
  std::string absolute;
  if (path[0] == '/') {
    absolute = path;
  } else {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) return -1;
    absolute = cwd;
    std::string_view rel = path;
    if (rel.starts_with("./")) rel.remove_prefix(2);
    if (!rel.empty() && rel != ".") {
      if (absolute.back() != '/') absolute.push_back('/');
      absolute.append(rel);
    }
  }
  if (HasParentStep(absolute)) absolute = PhysicalPath(absolute);
  const char* relative;
  const int fd = __wasilibc_find_abspath(absolute.c_str(), prefix, &relative);
  if (fd == -1) return -1;
  const std::size_t size = std::strlen(relative) + 1;
  if (*relative_size < size) {
    if (can_realloc == 0) {
      errno = ERANGE;
      return -1;
    }
    char* grown = static_cast<char*>(std::realloc(*relative_buf, size));
    if (grown == nullptr) {
      errno = ENOMEM;
      return -1;
    }
    *relative_buf = grown;
    *relative_size = size;
  }
  std::memcpy(*relative_buf, relative, size);
  return fd;
}

namespace orvelle::platform {

void NoteTemp(const std::string& directory, const std::string& name) {
  const std::string path = directory + "/" + name;
  orvelle_note_temp(path.data(), path.size());
}

void ForgetNotedTemp() { orvelle_forget_temp(); }

int TakeOwnerAndMode(const std::string& directory, const std::string& target,
                     const std::string& temp) {
  const std::string target_path = directory + "/" + target;
  const std::string temp_path = directory + "/" + temp;
  return orvelle_take_mode(target_path.data(), target_path.size(), temp_path.data(),
                           temp_path.size());
}

namespace {

// A WASI error, and Linux's number and the GNU C library's text for it.
struct NativeError {
  int wasi;
  int number;
  const char* text;
};

// Every error that WASI numbers but ENOTCAPABLE, which Linux does not have.
constexpr NativeError kNativeErrors[] = {
    {E2BIG, 7, "Argument list too long"},
    {EACCES, 13, "Permission denied"},
    {EADDRINUSE, 98, "Address already in use"},
    {EADDRNOTAVAIL, 99, "Cannot assign requested address"},
    {EAFNOSUPPORT, 97, "Address family not supported by protocol"},
    {EAGAIN, 11, "Resource temporarily unavailable"},
    {EALREADY, 114, "Operation already in progress"},
    {EBADF, 9, "Bad file descriptor"},
    {EBADMSG, 74, "Bad message"},
    {EBUSY, 16, "Device or resource busy"},
    {ECANCELED, 125, "Operation canceled"},
    {ECHILD, 10, "No child processes"},
    {ECONNABORTED, 103, "Software caused connection abort"},
    {ECONNREFUSED, 111, "Connection refused"},
    {ECONNRESET, 104, "Connection reset by peer"},
    {EDEADLK, 35, "Resource deadlock avoided"},
    {EDESTADDRREQ, 89, "Destination address required"},
    {EDOM, 33, "Numerical argument out of domain"},
    {EDQUOT, 122, "Disk quota exceeded"},
    {EEXIST, 17, "File exists"},
    {EFAULT, 14, "Bad address"},
    {EFBIG, 27, "File too large"},
    {EHOSTUNREACH, 113, "No route to host"},
    {EIDRM, 43, "Identifier removed"},
    {EILSEQ, 84, "Invalid or incomplete multibyte or wide character"},
    {EINPROGRESS, 115, "Operation now in progress"},
    {EINTR, 4, "Interrupted system call"},
    {EINVAL, 22, "Invalid argument"},
    {EIO, 5, "Input/output error"},
    {EISCONN, 106, "Transport endpoint is already connected"},
    {EISDIR, 21, "Is a directory"},
    {ELOOP, 40, "Too many levels of symbolic links"},
    {EMFILE, 24, "Too many open files"},
    {EMLINK, 31, "Too many links"},
    {EMSGSIZE, 90, "Message too long"},
    {EMULTIHOP, 72, "Multihop attempted"},
    {ENAMETOOLONG, 36, "File name too long"},
    {ENETDOWN, 100, "Network is down"},
    {ENETRESET, 102, "Network dropped connection on reset"},
    {ENETUNREACH, 101, "Network is unreachable"},
    {ENFILE, 23, "Too many open files in system"},
    {ENOBUFS, 105, "No buffer space available"},
    {ENODEV, 19, "No such device"},
    {ENOENT, 2, "No such file or directory"},
    {ENOEXEC, 8, "Exec format error"},
    {ENOLCK, 37, "No locks available"},
    {ENOLINK, 67, "Link has been severed"},
    {ENOMEM, 12, "Cannot allocate memory"},
    {ENOMSG, 42, "No message of desired type"},
    {ENOPROTOOPT, 92, "Protocol not available"},
    {ENOSPC, 28, "No space left on device"},
    {ENOSYS, 38, "Function not implemented"},
    {ENOTCONN, 107, "Transport endpoint is not connected"},
    {ENOTDIR, 20, "Not a directory"},
    {ENOTEMPTY, 39, "Directory not empty"},
    {ENOTRECOVERABLE, 131, "State not recoverable"},
    {ENOTSOCK, 88, "Socket operation on non-socket"},
    {ENOTSUP, 95, "Operation not supported"},
    {ENOTTY, 25, "Inappropriate ioctl for device"},
    {ENXIO, 6, "No such device or address"},
    {EOVERFLOW, 75, "Value too large for defined data type"},
    {EOWNERDEAD, 130, "Owner died"},
    {EPERM, 1, "Operation not permitted"},
    {EPIPE, 32, "Broken pipe"},
    {EPROTO, 71, "Protocol error"},
    {EPROTONOSUPPORT, 93, "Protocol not supported"},
    {EPROTOTYPE, 91, "Protocol wrong type for socket"},
    {ERANGE, 34, "Numerical result out of range"},
    {EROFS, 30, "Read-only file system"},
    {ESPIPE, 29, "Illegal seek"},
    {ESRCH, 3, "No such process"},
    {ESTALE, 116, "Stale file handle"},
    {ETIMEDOUT, 110, "Connection timed out"},
    {ETXTBSY, 26, "Text file busy"},
    {EXDEV, 18, "Invalid cross-device link"},
};

const NativeError* NativeErrorOf(int error) {
  for (const NativeError& native : kNativeErrors) {
    if (native.wasi == error) return &native;
  }
  return nullptr;
}

}  // namespace

int ReportedErrorNumber(int error) {
  const NativeError* native = NativeErrorOf(error);
  return native != nullptr ? native->number : error;
}

const char* ReportedErrorText(int error) {
  const NativeError* native = NativeErrorOf(error);
  return native != nullptr ? native->text : std::strerror(error);
}

// Node makes the pipes of its standard channels non-blocking once it looks
// at them, and the module writes to the same pipe: a full one refuses the
// write, which the tool would never see natively. It waits for room instead,
// as a blocking write does; where the wait itself fails, briefly.
bool WaitToWrite(int fd) {
  struct pollfd ready = {fd, POLLOUT, 0};
  if (poll(&ready, 1, -1) < 0) {
    const struct timespec pause = {0, 1000000};
    nanosleep(&pause, nullptr);
  }
  return true;
}

void EnterStartFolder() {
  // WASI starts a module in "/"; the runner names the folder it was started in.
  const char* const folder = std::getenv("PWD");
  if (folder != nullptr && folder[0] == '/') chdir(folder);
}

}  // namespace orvelle::platform
