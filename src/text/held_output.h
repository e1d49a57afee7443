// What a run holds back while a file is being saved on another thread: the
// gate that opens once the save has committed (or closes for good when it
// failed). The log holds its lines against it (Log::Hold), the reporter its
// warnings (Reporter::Hold).
#ifndef ORVELLE_TEXT_HELD_OUTPUT_H_
#define ORVELLE_TEXT_HELD_OUTPUT_H_

#include <atomic>
#include <exception>
#include <functional>

#include "bytes/threads.h"

namespace orvelle {

/// Tells a thread that writes output whether the save it waits for has
/// committed. Starts pending; the saving thread settles it once. Before
/// that, the saving thread may also ask the writing thread to run an errand
/// on data that only the writing thread touches: the writing thread answers
/// between two steps of its work (Asked, Answer), while it waits at the gate,
/// and when it is done (WriterDone); after that the asking thread runs the
/// errand itself.
class CommitGate {
 public:
  enum class State { kPending, kCommitted, kAbandoned };

  /// Has the writing thread run `errand` and waits until it has; throws what
  /// the errand threw.
  void Ask(const std::function<void()>& errand);

  /// True when an errand waits for the writing thread; a cheap look, for
  /// the writing thread between two steps.
  bool Asked() const { return asked_.load(std::memory_order_relaxed); }

  /// Runs the errand that waits, if any; on the writing thread.
  void Answer();

  /// The writing thread is done: runs the errand that waits, if any, and has
  /// the asking thread run later ones itself.
  void WriterDone();

  /// The save committed: held output may go out.
  void Commit() { Settle(State::kCommitted); }

  /// The save failed: held output is dropped, and so is all output meant to
  /// wait for the commit.
  void Abandon() { Settle(State::kAbandoned); }

  /// The state now, without waiting.
  State state() const { return state_.load(std::memory_order_acquire); }

  /// Waits until the gate is settled and returns how; on the writing thread.
  State Wait();

  /// True when the writing thread is done (WriterDone): then everything it
  /// did, its outcome included, is seen by the thread that asks.
  bool writer_done();

 private:
  void Settle(State state);
  // Answer with the mutex held.
  void AnswerLocked();

  std::atomic<State> state_{State::kPending};
  std::atomic<bool> asked_{false};
  Mutex mutex_;
  ConditionVariable settled_;   // the state changed or an errand waits
  ConditionVariable answered_;  // the errand has run
  const std::function<void()>* errand_ = nullptr;
  std::exception_ptr errand_failure_;
  bool writer_done_ = false;
};

}  // namespace orvelle

#endif  // ORVELLE_TEXT_HELD_OUTPUT_H_
