// What the POSIX seam asks of the system beyond POSIX (posix_system.h),
// answered with plain POSIX alone on every system but Linux: a block's pages
// are never moved, a file beneath a directory is found by its real path, and
// an existing file is never rewritten in place, since nothing here can tell
// whether the file system keeps the room it reserves.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

#include "bytes/block.h"
#include "platform/posix_system.h"

namespace orvelle {

void* MoveSystemBlock(void*, std::size_t, std::size_t) { return nullptr; }

namespace platform {

void AdviseLargePages(void*, std::size_t) {}

// Found by its real path (OpenBeneathByRealPath).
void OpenBeneath(Opened& opened, int, const std::string& dir_path, const std::string& rel) {
  OpenBeneathByRealPath(opened, dir_path, rel);
}

bool KeepsItsEntries(int) { return false; }

int CarryAttributes(int, int, unsigned) { return 0; }

int InPlaceRefusal(int) { return kInPlaceUnsafe; }

int ReserveRoom(int, std::size_t) { return kInPlaceUnsafe; }

std::optional<std::string> ExecutablePath() { return std::nullopt; }

unsigned ProcessorCount() {
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1u;
}

// The descriptors carry permissions and owner; this process's own signal
// handler removes the temporary file; a process starts in its folder.
int TakeOwnerAndMode(const std::string&, const std::string&) { return 0; }
void NoteTemp(const std::string&) {}
void ForgetNotedTemp() {}
void EnterStartFolder() {}

// The system's own error numbers and texts; a write that would block is
// reported as the system refused it.
int ReportedErrorNumber(int error) { return error; }
const char* ReportedErrorText(int error) { return std::strerror(error); }
bool WaitToWrite(int) { return false; }

}  // namespace platform
}  // namespace orvelle
