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

char* WriteLongDecimal(char* p, std::int32_t value) {
  // Work on the magnitude as unsigned so that -2147483648 needs no negation.
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) {
    *p++ = '-';
    magnitude = 0u - magnitude;
  }
  // The number of digits from the bit length: 1233 / 4096 is just below
  // log10(2), so the estimate is right or one short, which one compare settles.
  static constexpr std::uint32_t kPowersOfTen[] = {
      1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
  const int bits = 32 - __builtin_clz(magnitude | 1);
  int digits = (bits * 1233) >> 12;
  digits += magnitude >= kPowersOfTen[digits] ? 1 : 0;
  char* const end = p + digits;
  char* q = end;
  while (magnitude >= 100) {
    const std::uint32_t pair = magnitude % 100;
    magnitude /= 100;
    q -= 2;
    WriteDigitPair(q, pair);
  }
  if (magnitude >= 10) {
    WriteDigitPair(q - 2, magnitude);
  } else {
    q[-1] = static_cast<char>('0' + magnitude);
  }
  return end;
}

}  // namespace orvelle
