#include "text/reporter.h"

#include <utility>

namespace orvelle {

void Reporter::Hold(CommitGate& gate, std::size_t log_room) {
  if (logs()) log_.Hold(gate, log_room);
  gate_ = &gate;
}

void Reporter::Unhold() {
  CommitGate* const gate = std::exchange(gate_, nullptr);
  std::vector<Warning> held = std::move(held_);
  held_.clear();
  if (gate != nullptr && gate->state() == CommitGate::State::kCommitted) {
    try {
      for (const Warning& warning : held) Put(warning);
    } catch (...) {
      log_.Unhold();  // the log must not keep a gate that is gone
      throw;
    }
  }
  log_.Unhold();
}

}  // namespace orvelle
