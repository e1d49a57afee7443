#include "text/log.h"

#include <algorithm>

#include "text/held_output.h"

namespace orvelle {
namespace {

// The buffer a log starts with.
constexpr std::size_t kFirstCapacity = 4096;

}  // namespace

Log::Log(std::string_view line_end)
    : line_end_{line_end[0], line_end.size() > 1 ? line_end[1] : '\0'},
      line_end_size_(line_end.size() > 1 ? 2 : 1),
      begin_(new char[kFirstCapacity]),
      cur_(begin_.get()),
      end_(begin_.get() + kFirstCapacity) {}

void Log::MakeRoom(std::size_t size) {
  const std::size_t used = text().size();
  const std::size_t capacity = static_cast<std::size_t>(end_ - begin_.get());
  const std::size_t new_capacity = std::max(capacity * 2, used + size);
  std::unique_ptr<char[]> bigger(new char[new_capacity]);
  std::memcpy(bigger.get(), begin_.get(), used);
  begin_ = std::move(bigger);
  cur_ = begin_.get() + used;
  end_ = begin_.get() + new_capacity;
}

Log::Span Log::MakeRoomAt(char* cur, std::size_t size) {
  cur_ = cur;
  MakeRoom(size);
  return {cur_, end_};
}

void Log::HandOver() {
  if (gate_ != nullptr && !PassGate()) return;
  const std::size_t start = done_;
  const int count = ended_;
  const bool ascii = line_ascii_;
  line_ascii_ = true;
  ended_ = 0;
  try {
    LinesDone(start, count, ascii);
  } catch (...) {
    Drop(start);
    throw;
  }
  done_ = text().size();
}

void Log::Drop(std::size_t start) {
  // Text written out before the throw is gone already.
  Truncate(std::min(text().size(), start));
  done_ = text().size();
}

void Log::Hold(CommitGate& gate, std::size_t limit) {
  if (ended_ > 0) HandOver();  // lines ended before the hold go their usual way now
  gate_ = &gate;
  hold_start_ = text().size();
  hold_limit_ = limit;
  keep_before_hold_ = keep_ascii_below_;
  keep_ascii_below_ = hold_start_ + limit;
  // The room for the held lines is taken once, not doubled up to it, with
  // some to spare for the line that goes past the limit.
  const std::size_t room = limit + (std::size_t{64} << 10);
  if (hold_start_ + room > static_cast<std::size_t>(end_ - begin_.get())) MakeRoom(room);
}

bool Log::PassGate() {
  // Below the limit the lines are handed over (a line that is not ASCII is
  // converted while it is small) and stay in the text while the hold lasts.
  if (text().size() - hold_start_ < hold_limit_) {
    if (gate_->state() == CommitGate::State::kCommitted) EndHold();
    return true;
  }
  if (gate_->Wait() != CommitGate::State::kCommitted) {
    DropHeld();
    return false;
  }
  EndHold();
  return true;
}

void Log::DropHeld() {
  Truncate(hold_start_);
  done_ = hold_start_;
  ended_ = 0;
  line_ascii_ = true;
}

void Log::EndHold() {
  gate_ = nullptr;
  keep_ascii_below_ = keep_before_hold_;
}

void Log::Unhold() {
  if (gate_ == nullptr) return;
  const bool committed = gate_->state() == CommitGate::State::kCommitted;
  if (!committed) DropHeld();
  EndHold();
  if (ended_ > 0) Done();
}

}  // namespace orvelle
