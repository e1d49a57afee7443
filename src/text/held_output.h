// What a run holds back while a file is being saved on another thread: the
// gate that opens once the save has committed (or closes for good when it
// failed), and the warnings collected meanwhile. The log holds its own lines
// against the same gate (Log::Hold).
#ifndef ORVELLE_TEXT_HELD_OUTPUT_H_
#define ORVELLE_TEXT_HELD_OUTPUT_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/warning_sink.h"

namespace orvelle {

/// Tells a thread that writes output whether the save it waits for has
/// committed. Starts pending; the saving thread settles it once.
class CommitGate {
 public:
  enum class State { kPending, kCommitted, kAbandoned };

  /// The save committed: held output may go out.
  void Commit() { Settle(State::kCommitted); }

  /// The save failed: held output is dropped, and so is all output meant to
  /// wait for the commit.
  void Abandon() { Settle(State::kAbandoned); }

  /// The state now, without waiting.
  State state() const { return state_.load(std::memory_order_acquire); }

  /// Waits until the gate is settled and returns how.
  State Wait();

 private:
  void Settle(State state);

  std::atomic<State> state_{State::kPending};
  std::mutex mutex_;
  std::condition_variable settled_;
};

/// A WarningSink that keeps every warning, in order, until Replay passes
/// them on.
class HeldWarnings : public WarningSink {
 public:
  void Warn(std::int32_t line, std::string_view text) override {
    held_.emplace_back(line, std::string(text));
  }

  /// Passes every warning held to `sink`, in the order they came, and
  /// forgets them.
  void Replay(WarningSink& sink) {
    for (const auto& [line, text] : held_) sink.Warn(line, text);
    held_.clear();
  }

 private:
  std::vector<std::pair<std::int32_t, std::string>> held_;
};

}  // namespace orvelle

#endif  // ORVELLE_TEXT_HELD_OUTPUT_H_
