// What libc++'s filesystem sources call and wasi-libc does not have: WASI
// preview 1 has no permission bits, no sockets in directory listings and no
// realpath(). Each stand-in fails with ENOTSUP.
#ifndef ORVELLE_TESTS_WASI_FILESYSTEM_COMPAT_H_
#define ORVELLE_TESTS_WASI_FILESYSTEM_COMPAT_H_

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stddef.h>
#include <sys/stat.h>

#ifndef DT_SOCK
#define DT_SOCK 0x7f  // a type no entry has
#endif

static inline int fchmod(int, mode_t) {
  errno = ENOTSUP;
  return -1;
}
static inline int fchmodat(int, const char*, mode_t, int) {
  errno = ENOTSUP;
  return -1;
}
static inline char* realpath(const char*, char*) {
  errno = ENOTSUP;
  return NULL;
}

#endif  // ORVELLE_TESTS_WASI_FILESYSTEM_COMPAT_H_
