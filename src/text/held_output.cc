#include "text/held_output.h"

namespace orvelle {

CommitGate::State CommitGate::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  settled_.wait(lock, [this] { return state() != State::kPending; });
  return state();
}

void CommitGate::Settle(State state) {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    state_.store(state, std::memory_order_release);
  }
  settled_.notify_all();
}

}  // namespace orvelle
