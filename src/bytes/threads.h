// The threads, locks and condition variables of the run, as the standard
// library gives them; where it has none (WebAssembly under WASI preview 1,
// one thread only), stand-ins for one thread.
//
// With one thread nothing can be waited for: StartThread then refuses, as a
// system out of threads does, and every caller already goes on without the
// second thread (a scan after the save, files one after the other). A wait
// whose condition does not hold already would wait forever; the stand-in
// ends the process instead, which no path reaches.
#ifndef ORVELLE_BYTES_THREADS_H_
#define ORVELLE_BYTES_THREADS_H_

#if defined(_LIBCPP_HAS_NO_THREADS) || defined(__wasi__)
#define ORVELLE_THREADS 0
#else
#define ORVELLE_THREADS 1
#endif

#include <mutex>  // std::lock_guard, with threads or without
#if ORVELLE_THREADS
#include <condition_variable>
#include <thread>
#else
#include <chrono>
#include <cstdio>
#include <cstdlib>
#endif

namespace orvelle {

#if ORVELLE_THREADS

using Mutex = std::mutex;
using ConditionVariable = std::condition_variable;
template <typename Lockable>
using UniqueLock = std::unique_lock<Lockable>;
using Thread = std::thread;

#else

class Mutex {
 public:
  void lock() {}
  void unlock() {}
  bool try_lock() { return true; }
};

template <typename Lockable>
class UniqueLock {
 public:
  UniqueLock() = default;
  explicit UniqueLock(Lockable& lockable) : lockable_(&lockable), owns_(true) { lockable_->lock(); }
  UniqueLock(UniqueLock&& other) noexcept : lockable_(other.lockable_), owns_(other.owns_) {
    other.owns_ = false;
  }
  UniqueLock& operator=(UniqueLock&& other) noexcept {
    if (owns_) lockable_->unlock();
    lockable_ = other.lockable_;
    owns_ = other.owns_;
    other.owns_ = false;
    return *this;
  }
  ~UniqueLock() {
    if (owns_) lockable_->unlock();
  }
  void lock() {
    lockable_->lock();
    owns_ = true;
  }
  void unlock() {
    lockable_->unlock();
    owns_ = false;
  }

 private:
  Lockable* lockable_ = nullptr;
  bool owns_ = false;
};

class ConditionVariable {
 public:
  void notify_one() {}
  void notify_all() {}
  template <typename Predicate>
  void wait(UniqueLock<Mutex>&, Predicate done) {
    if (done()) return;
    std::fputs("orvelle: internal error: a wait with one thread only\n", stderr);
    std::abort();
  }
  /// Returns at once, as a wait that woke early may.
  template <typename Rep, typename Period>
  void wait_for(UniqueLock<Mutex>&, const std::chrono::duration<Rep, Period>&) {}
};

/// Never started (StartThread refuses); joinable() is false.
class Thread {
 public:
  bool joinable() const { return false; }
  void join() {}
};

#endif

}  // namespace orvelle

#endif  // ORVELLE_BYTES_THREADS_H_
