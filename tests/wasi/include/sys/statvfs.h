// statvfs() for libc++'s std::filesystem::space(): WASI preview 1 cannot
// tell a file system's room, so it fails with ENOTSUP.
#ifndef ORVELLE_TESTS_WASI_SYS_STATVFS_H_
#define ORVELLE_TESTS_WASI_SYS_STATVFS_H_

#include <errno.h>

struct statvfs {
  unsigned long f_frsize, f_blocks, f_bfree, f_bavail;
};

static inline int statvfs(const char*, struct statvfs*) {
  errno = ENOTSUP;
  return -1;
}

#endif  // ORVELLE_TESTS_WASI_SYS_STATVFS_H_
