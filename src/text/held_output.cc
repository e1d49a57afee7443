/*
 * Passes errands from the saving thread to the writing thread under one mutex. Ask parks a pointer
 * to the errand and waits; the writer runs it in Answer, Wait or WriterDone, and any exception it
 * threw is rethrown in Ask.
 */
#include "text/held_output.h"

namespace orvelle {

void CommitGate::Ask(const std::function<void()>& errand) {
  UniqueLock<Mutex> lock(mutex_);
  // Once WriterDone has run, no writer will answer, so the errand runs here, outside the lock.
  if (writer_done_) {
    lock.unlock();
    errand();
    return;
  }
  errand_ = &errand;
  errand_failure_ = nullptr;
  asked_.store(true, std::memory_order_relaxed);
  settled_.notify_all();
  // errand_ points at the caller's function, so Ask must not return before the writer has cleared
  // it.
  answered_.wait(lock, [this] { return errand_ == nullptr; });
  if (errand_failure_) std::rethrow_exception(errand_failure_);
}

void CommitGate::Answer() {
  const std::lock_guard<Mutex> lock(mutex_);
  AnswerLocked();
}

void CommitGate::AnswerLocked() {
  if (errand_ == nullptr) return;
  try {
    (*errand_)();
  } catch (...) {
    errand_failure_ = std::current_exception();
  }
  errand_ = nullptr;
  asked_.store(false, std::memory_order_relaxed);
  answered_.notify_all();
}

void CommitGate::WriterDone() {
  const std::lock_guard<Mutex> lock(mutex_);
  AnswerLocked();
  writer_done_ = true;
}

bool CommitGate::writer_done() {
  const std::lock_guard<Mutex> lock(mutex_);
  return writer_done_;
}

CommitGate::State CommitGate::Wait() {
  UniqueLock<Mutex> lock(mutex_);
  for (;;) {
    settled_.wait(lock, [this] { return state() != State::kPending || errand_ != nullptr; });
    // A settled state returns at once, even with an errand waiting; errands are answered only
    // while the gate is pending.
    if (state() != State::kPending) return state();
    AnswerLocked();
  }
}

void CommitGate::Settle(State state) {
  {
    const std::lock_guard<Mutex> lock(mutex_);
    state_.store(state, std::memory_order_release);
  }
  settled_.notify_all();
}

}  // namespace orvelle
