// What WASI (preview 1) leaves out of POSIX that platform_posix.cc uses,
// declared for it and answered in platform_wasi.cc.
//
// A WebAssembly module receives no signals and keeps no owners or
// permissions: the launcher that runs it (npm/orvelle/lib/wasi.js) takes the
// signals for it. So installing a handler does nothing; the signal mask is
// kept here, and holding any signal back asks the launcher to hold back the
// end of the run until the mask is empty again; the launcher ends the run
// between two such holds, removing the temporary file the module told it of
// (NoteTemp). Permissions are carried by the launcher too (TakeOwnerAndMode).
// Included by platform_posix.cc only, and only when building for WASI.
#ifndef ORVELLE_PLATFORM_WASI_POSIX_H_
#define ORVELLE_PLATFORM_WASI_POSIX_H_

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>

// WASI's own sigset_t is one byte, too small for the signal numbers that
// platform_posix.cc names; these two files use a set of 64 instead.
#define sigset_t orvelle_wasi_sigset_t
typedef struct {
  unsigned long long bits;
} orvelle_wasi_sigset_t;

#ifndef SIG_BLOCK
#define SIG_BLOCK 0
#define SIG_UNBLOCK 1
#define SIG_SETMASK 2
#endif

extern "C" {

struct sigaction {
  void (*sa_handler)(int);
  sigset_t sa_mask;
  int sa_flags;
};
int sigaction(int sig, const struct sigaction* action, struct sigaction* old);
int sigemptyset(sigset_t* set);
int sigfillset(sigset_t* set);
int sigaddset(sigset_t* set, int sig);
int sigismember(const sigset_t* set, int sig);
int sigprocmask(int how, const sigset_t* set, sigset_t* old);
int pthread_sigmask(int how, const sigset_t* set, sigset_t* old);
int sigtimedwait(const sigset_t* set, void* info, const struct timespec* timeout);

int dup2(int from, int to);
mode_t umask(mode_t mask);
int fchmod(int fd, mode_t mode);
int fchown(int fd, uid_t owner, gid_t group);
uid_t geteuid(void);
gid_t getegid(void);
char* realpath(const char* path, char* resolved);

typedef unsigned long long rlim_t;
struct rlimit {
  rlim_t rlim_cur;
  rlim_t rlim_max;
};
#define RLIMIT_FSIZE 1
#define RLIM_INFINITY (~0ULL)
int getrlimit(int resource, struct rlimit* limit);

}  // extern "C"

#endif  // ORVELLE_PLATFORM_WASI_POSIX_H_
