// What libc++'s filesystem sources call and wasi-libc does not have: WASI
// preview 1 has no permission bits, no sockets in directory listings and no
// realpath(). realpath() is the tool's own for WASI
// (src/platform/platform_wasi.cc, linked into every test); fchmod() and
// fchmodat() fail with ENOTSUP, so that no test takes permissions for set.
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

#ifdef __cplusplus
extern "C" {
#endif
char* realpath(const char* path, char* resolved);
#ifdef __cplusplus
}
#endif

static inline int fchmod(int, mode_t) {
  errno = ENOTSUP;
  return -1;
}
static inline int fchmodat(int, const char*, mode_t, int) {
  errno = ENOTSUP;
  return -1;
}

#endif  // ORVELLE_TESTS_WASI_FILESYSTEM_COMPAT_H_
