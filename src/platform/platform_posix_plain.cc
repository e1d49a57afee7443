// What the POSIX seam asks of the system beyond POSIX (posix_system.h),
// answered with plain POSIX alone on every system but Linux, WASI included:
// a block's pages are never moved, a file beneath a directory is found by its
// real path, an existing file is never rewritten in place, since nothing here
// can tell whether the file system keeps the room it reserves, and extended
// attributes and access control lists are not carried.

#include <unistd.h>

#include <cstddef>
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

}  // namespace platform
}  // namespace orvelle
