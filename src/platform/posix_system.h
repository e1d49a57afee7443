// The seam inside the POSIX implementation of platform.h: what
// platform_posix.cc asks of the system beyond POSIX, and the few helpers of
// platform_posix.cc that the answers are built from.
//
// platform_linux.cc answers with Linux's own calls (openat2, statx, statfs,
// FIEMAP, fallocate, extended attributes, /proc, large pages);
// platform_posix_plain.cc answers on every other POSIX system with plain
// POSIX alone, refusing what it cannot do safely. CMake builds one of the
// two. Included only by those three files; it names no system header.
#ifndef ORVELLE_PLATFORM_POSIX_SYSTEM_H_
#define ORVELLE_PLATFORM_POSIX_SYSTEM_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

struct stat;

namespace orvelle::platform {

// Helpers that platform_posix.cc defines.

// An open descriptor, closed when it goes.
class ScopedFd {
 public:
  ScopedFd() = default;
  explicit ScopedFd(int fd) : fd_(fd) {}
  ~ScopedFd() { Reset(); }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Reset(int fd = -1);
  /// Closes the descriptor; returns 0 or the error that close reported.
  int Close();

 private:
  int fd_ = -1;
};

// A file opened by ReadFileBeneath, or why there is none.
struct Opened {
  ScopedFd fd;
  BeneathStatus status = BeneathStatus::kOk;
  int error = 0;
};

// Closes what `opened` holds and records why nothing is open.
void Fail(Opened& opened, BeneathStatus status, int error = 0);

// Opens for reading the file that `path` (relative to the directory open as
// `dir`, or absolute) leads to, found earlier as `found`, when it is a
// regular file: the type is looked at before the file is opened for reading,
// so that no device or pipe is ever opened, and again on the open
// descriptor, which must be the file found.
void OpenRegular(Opened& opened, const struct stat& found, int dir, const char* path);

// True when `path` (absolute, resolved) lies beneath the resolved directory
// `dir`.
bool LiesBeneath(std::string_view path, std::string_view dir);

// The real path of `path`, every link resolved, or nothing (errno set).
std::optional<std::string> RealPathOf(const std::string& path);

// What the system answers (platform_linux.cc or platform_posix_plain.cc).

// Opens into `opened` the regular file that `rel` (relative, not empty)
// leads to beneath the directory open as `dir`, whose path is `dir_path`,
// every ".." and every link resolved: kOutside when it leads elsewhere.
void OpenBeneath(Opened& opened, int dir, const std::string& dir_path, const std::string& rel);

// OpenBeneath where the system has no call that resolves beneath a
// directory: the path with every link resolved must lie beneath the
// directory's real path; that path is opened without following a last link.
void OpenBeneathByRealPath(Opened& opened, const std::string& dir_path, const std::string& rel);

// Asks the system to back the fresh mapping of `size` bytes at `block` with
// large pages; only advice.
void AdviseLargePages(void* block, std::size_t size);

// True when entries of the directory open as `dir` cannot be removed or
// renamed (append-only or immutable), so that a temporary file made there
// would stay for good.
bool KeepsItsEntries(int dir);

// Carries the extended attributes of `from` that the caller may set to `to`,
// the access control list included, then gives `to` the mode `mode` again
// where dropping an inherited list changed it. Returns 0, or the error that
// keeps the access control list of `from` from being carried; any other
// attribute that cannot be carried is left behind.
int CarryAttributes(int from, int to, unsigned mode);

// Gives the temporary file `temp` the permissions and owner of the file it
// replaces, `target`, both named in the folder `directory` as the run names
// it, where the system cannot do so through the descriptors: under WASI,
// whose runner does it. Returns 0 or the error that kept the permissions
// from being carried.
int TakeOwnerAndMode(const std::string& directory, const std::string& target,
                     const std::string& temp);

// Tells whoever ends the run on a signal, where that is not this process's
// own handler (under WASI, the runner), of the temporary file `name` in the
// folder `directory` that it must then remove; ForgetNotedTemp: of none any
// more.
void NoteTemp(const std::string& directory, const std::string& name);
void ForgetNotedTemp();

// The number and the text by which the tool reports the system error
// `error`: the system's own, except under WASI, whose numbers are its own:
// there Linux's number and the GNU C library's text for the same error, so
// that the tool says what it says on Linux.
int ReportedErrorNumber(int error);
const char* ReportedErrorText(int error);

// After a write to `fd` was refused with EAGAIN: true once `fd` can take
// more, where the system hands the tool standard channels that do not block
// (under WASI, the runner's Node makes its pipes so); false elsewhere, where
// such a refusal is reported as it is.
bool WaitToWrite(int fd);

// Makes the folder the run was started in the current one, where the system
// does not start a process there (WASI starts a module in "/").
void EnterStartFolder();

// Why the regular file open as `fd` may not be rewritten in place, or 0:
// the system error, kInPlaceUnsafe or kInPlaceShared.
int InPlaceRefusal(int fd);

// Reserves room for the first `size` bytes of the file open as `fd`,
// keeping its size and content. Returns 0, the system error, or
// kInPlaceUnsafe where the system cannot reserve room.
int ReserveRoom(int fd, std::size_t size);

// The path of the program's own executable as the system gives it, or
// nothing.
std::optional<std::string> ExecutablePath();

}  // namespace orvelle::platform

#endif  // ORVELLE_PLATFORM_POSIX_SYSTEM_H_
