// What the POSIX seam asks of Linux beyond POSIX (posix_system.h): large
// pages and moving a block's pages, opening a file beneath a directory by the
// kernel's own rules, a directory's append-only and immutable flags, extended
// attributes, the file systems that keep the room they reserve, reserving
// room, and the program's own path.

#include <fcntl.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/openat2.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "bytes/block.h"
#include "platform/posix_system.h"

namespace orvelle {

void* MoveSystemBlock(void* block, std::size_t capacity, std::size_t size) {
  void* moved = mremap(block, capacity, size, MREMAP_MAYMOVE);
  if (moved == MAP_FAILED) throw std::bad_alloc();
  platform::AdviseLargePages(moved, size);
  return moved;
}

namespace platform {

void AdviseLargePages(void* block, std::size_t size) {
  madvise(block, size, MADV_HUGEPAGE);  // only advice: ignored where unsupported
}

namespace {

// The kernel resolves `rel` beneath `dir` itself (openat2, RESOLVE_BENEATH):
// a "..", an absolute link or a link that climbs above `dir` fails the
// open. False when openat2 cannot be used.
bool OpenBeneathByKernel(Opened& opened, int dir, const std::string& rel) {
  static bool missing = false;
  if (missing) return false;
  open_how how{};
  how.flags = O_PATH | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  long fd = -1;
  // EAGAIN: a rename elsewhere raced the walk; it is tried again.
  for (int tries = 0; tries < 8; ++tries) {
    fd = syscall(SYS_openat2, dir, rel.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != EAGAIN) break;
  }
  if (fd < 0) {
    // A kernel before 5.6, or a sandbox that refuses calls it does not know
    // (with ENOSYS or EPERM): the other way of checking is taken.
    if (errno == ENOSYS || errno == EPERM) {
      missing = errno == ENOSYS;
      return false;
    }
    Fail(opened, errno == EXDEV ? BeneathStatus::kOutside : BeneathStatus::kUnreadable, errno);
    return true;
  }
  const ScopedFd found(static_cast<int>(fd));
  struct stat st;
  if (fstat(found.get(), &st) != 0) {
    Fail(opened, BeneathStatus::kUnreadable, errno);
    return true;
  }
  if (!S_ISREG(st.st_mode)) {
    Fail(opened, BeneathStatus::kNotRegular);
    return true;
  }
  // Opened for reading only now that it is known to be a regular file, so
  // that no device or pipe is ever opened; by the same rules, and it must
  // be the file that was looked at.
  how.flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  opened.fd.Reset(static_cast<int>(syscall(SYS_openat2, dir, rel.c_str(), &how, sizeof how)));
  struct stat now;
  if (!opened.fd.valid()) {
    Fail(opened, errno == EXDEV ? BeneathStatus::kOutside : BeneathStatus::kUnreadable, errno);
  } else if (fstat(opened.fd.get(), &now) != 0) {
    Fail(opened, BeneathStatus::kUnreadable, errno);
  } else if (!S_ISREG(now.st_mode) || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
    Fail(opened, BeneathStatus::kNotRegular);
  }
  return true;
}

// Without openat2: the file is found with every link followed, and the
// path that the kernel gives for what was found must lie beneath the
// directory's real path; the file is then opened again through that very
// descriptor, so that nothing can be swapped in between.
void OpenBeneathByPath(Opened& opened, int dir, const std::string& real_dir,
                       const std::string& rel) {
  const ScopedFd found(openat(dir, rel.c_str(), O_PATH | O_CLOEXEC));
  if (!found.valid()) return Fail(opened, BeneathStatus::kUnreadable, errno);
  const std::string link = "/proc/self/fd/" + std::to_string(found.get());
  char target[PATH_MAX + 1];
  const ssize_t n = readlink(link.c_str(), target, PATH_MAX);
  if (n < 0 || n >= PATH_MAX) {
    return Fail(opened, BeneathStatus::kUnreadable, n < 0 ? errno : ENAMETOOLONG);
  }
  if (!LiesBeneath(std::string_view(target, static_cast<std::size_t>(n)), real_dir)) {
    return Fail(opened, BeneathStatus::kOutside);
  }
  struct stat st;
  if (fstat(found.get(), &st) != 0) return Fail(opened, BeneathStatus::kUnreadable, errno);
  OpenRegular(opened, st, AT_FDCWD, link.c_str());
}

}  // namespace

void OpenBeneath(Opened& opened, int dir, const std::string& dir_path, const std::string& rel) {
  if (OpenBeneathByKernel(opened, dir, rel)) return;
  const std::optional<std::string> real_dir = RealPathOf(dir_path);
  if (!real_dir) return Fail(opened, BeneathStatus::kUnreadable, errno);
  OpenBeneathByPath(opened, dir, *real_dir, rel);
}

bool KeepsItsEntries(int dir) {
  struct statx st;
  constexpr std::uint64_t kLocked = STATX_ATTR_APPEND | STATX_ATTR_IMMUTABLE;
  if (statx(dir, "", AT_EMPTY_PATH, 0, &st) == 0 && (st.stx_attributes_mask & kLocked) != 0) {
    return (st.stx_attributes & kLocked) != 0;
  }
  // A file system that does not report these attributes may still show
  // them as flags.
  int flags = 0;
  if (ioctl(dir, FS_IOC_GETFLAGS, &flags) == 0) {
    return (flags & (FS_APPEND_FL | FS_IMMUTABLE_FL)) != 0;
  }
  return false;
}

namespace {

// The name of an access control list among a file's extended attributes.
constexpr char kAccessAcl[] = "system.posix_acl_access";

// The value of the extended attribute `name` of `fd`, or nothing (errno set).
std::optional<std::string> AttributeOf(int fd, const char* name) {
  for (;;) {
    const ssize_t size = fgetxattr(fd, name, nullptr, 0);
    if (size < 0) return std::nullopt;
    std::string value(static_cast<std::size_t>(size), '\0');
    const ssize_t n = fgetxattr(fd, name, value.data(), value.size());
    if (n >= 0) {
      value.resize(static_cast<std::size_t>(n));
      return value;
    }
    if (errno != ERANGE) return std::nullopt;  // else it grew meanwhile
  }
}

}  // namespace

int CarryAttributes(int from, int to, unsigned mode) {
  std::string names;
  for (;;) {
    const ssize_t size = flistxattr(from, nullptr, 0);
    if (size <= 0) break;
    names.assign(static_cast<std::size_t>(size), '\0');
    const ssize_t n = flistxattr(from, names.data(), names.size());
    if (n >= 0) {
      names.resize(static_cast<std::size_t>(n));
      break;
    }
    names.clear();
    if (errno != ERANGE) break;
  }
  bool acl_carried = false;
  for (std::size_t pos = 0; pos < names.size();) {
    const char* const name = names.c_str() + pos;
    pos += std::strlen(name) + 1;
    const bool acl = std::strcmp(name, kAccessAcl) == 0;
    const std::optional<std::string> value = AttributeOf(from, name);
    if (!value || fsetxattr(to, name, value->data(), value->size(), 0) != 0) {
      if (acl) return errno;
      continue;
    }
    acl_carried = acl_carried || acl;
  }
  if (!acl_carried) {
    // A list inherited from the directory's default would change who may
    // do what: the replacement gets the old file's plain mode.
    if (fremovexattr(to, kAccessAcl) == 0) fchmod(to, static_cast<mode_t>(mode));
  }
  return 0;
}

// Only where the room that fallocate reserves is the room the write then
// uses: tmpfs, and ext4 and XFS for a file that shares no blocks with
// another (a shared block is copied on its first write, which needs new
// room). Copy-on-write file systems (btrfs, bcachefs, ZFS), network and FUSE
// file systems and every other one are refused.
int InPlaceRefusal(int fd) {
  constexpr unsigned long kExt4Magic = 0xEF53;  // ext2, ext3 and ext4 alike
  constexpr unsigned long kTmpfsMagic = 0x01021994;
  constexpr unsigned long kXfsMagic = 0x58465342;
  struct statfs fs;
  if (fstatfs(fd, &fs) != 0) return errno;
  const auto type = static_cast<unsigned long>(fs.f_type);
  if (type == kTmpfsMagic) return 0;
  if (type != kExt4Magic && type != kXfsMagic) return kInPlaceUnsafe;
  // The file's extents, a batch at a time, until the last.
  constexpr unsigned kBatch = 64;
  alignas(struct fiemap) char buffer[sizeof(struct fiemap) + kBatch * sizeof(struct fiemap_extent)];
  auto* const map = reinterpret_cast<struct fiemap*>(buffer);
  std::uint64_t start = 0;
  for (;;) {
    std::memset(buffer, 0, sizeof buffer);
    map->fm_start = start;
    map->fm_length = FIEMAP_MAX_OFFSET - start;
    map->fm_extent_count = kBatch;
    if (ioctl(fd, FS_IOC_FIEMAP, map) != 0) return kInPlaceUnsafe;  // cannot tell
    const unsigned mapped = map->fm_mapped_extents;
    if (mapped == 0) return 0;
    for (unsigned i = 0; i < mapped; ++i) {
      if (map->fm_extents[i].fe_flags & FIEMAP_EXTENT_SHARED) return kInPlaceShared;
      if (map->fm_extents[i].fe_flags & FIEMAP_EXTENT_LAST) return 0;
    }
    const struct fiemap_extent& last = map->fm_extents[mapped - 1];
    start = last.fe_logical + last.fe_length;
  }
}

int ReserveRoom(int fd, std::size_t size) {
  // Reserved without growing the file, which stays as it was until written.
  return fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

std::optional<std::string> ExecutablePath() {
  char buf[PATH_MAX + 1];
  const ssize_t n = readlink("/proc/self/exe", buf, PATH_MAX);
  if (n <= 0) return std::nullopt;
  return std::string(buf, static_cast<std::size_t>(n));
}

unsigned ProcessorCount() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1u;
}

}  // namespace platform
}  // namespace orvelle
