// What the POSIX and the Windows implementations of platform.h share: the
// limits of the tool's reads and saves, and the loop that reads a file into a
// buffer. Included only by the platform_*.cc files and their tests.
#ifndef ORVELLE_PLATFORM_PLATFORM_COMMON_H_
#define ORVELLE_PLATFORM_PLATFORM_COMMON_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "bytes/byte_buffer.h"
#include "platform/platform.h"

namespace orvelle::platform {

// Files of this size or more are beyond what the tool holds.
inline constexpr std::int64_t kMaxFileSize = std::int64_t{1} << 31;

// How FillBuffer ended.
enum class FillEnd {
  kWhole,     // the reader reported the end
  kFailed,    // the reader failed; `error` holds the reason
  kTooLarge,  // more than `limit` bytes came
};

// Reads into the empty buffer `out` through `read` until the end: `read(at,
// room, error)` reads at most `room` bytes to `at` and returns how many, 0
// at the end, or a negative count with `error` set. Room for `expected` + 1
// bytes is made first, so that a file of the expected size is read, and its
// end seen, without growing; the buffer then doubles as needed. At most
// `limit` + 1 bytes are ever read, which is enough to tell a file of more
// than `limit` bytes. On any end but kWhole, `out` is left empty.
template <typename Read>
FillEnd FillBuffer(ByteBuffer& out, std::size_t expected, std::size_t limit, int& error,
                   Read read) {
  const std::size_t most = limit + 1;
  out.Reserve(std::min(expected, limit) + 1);
  FillEnd end = FillEnd::kWhole;
  for (;;) {
    if (out.size() == out.capacity()) out.Reserve(std::min(out.capacity() * 2, most));
    const std::size_t room = std::min(out.capacity(), most) - out.size();
    const auto n = read(out.data() + out.size(), room, error);
    if (n < 0) {
      end = FillEnd::kFailed;
      break;
    }
    if (n == 0) break;
    out.Resize(out.size() + static_cast<std::size_t>(n));
    if (out.size() > limit) {
      end = FillEnd::kTooLarge;
      break;
    }
  }
  if (end != FillEnd::kWhole) out.Release();
  return end;
}

// A system error code of a refused write that standard output reports as an
// IoError number instead.
struct StdoutErrorCode {
  int system;
  IoError reported;
};

// What WriteStdout reports for `error`, the system error code of a write
// (0 when it succeeded): its IoError number where `codes` names one, else
// `error` itself.
inline int StdoutError(int error, std::span<const StdoutErrorCode> codes) {
  for (const StdoutErrorCode& code : codes) {
    if (code.system == error) return static_cast<int>(code.reported);
  }
  return error;
}

// ReadWholeFile's outcome for a read that FillBuffer ended with `end`:
// `whole` (the file's state) when it read the file whole.
inline ReadResult WholeReadOutcome(FillEnd end, int error, const ReadResult& whole) {
  switch (end) {
    case FillEnd::kWhole:
      return whole;
    case FillEnd::kFailed:
      return ReadResult::Unread(ReadStatus::kReadFailed, error);
    case FillEnd::kTooLarge:
      break;
  }
  return ReadResult::Unread(ReadStatus::kTooLarge, 0);
}

// ReadFileBeneath's outcome for a read that FillBuffer ended with `end`.
inline BeneathResult BeneathReadOutcome(FillEnd end, int error) {
  switch (end) {
    case FillEnd::kWhole:
      return {};
    case FillEnd::kFailed:
      return {BeneathStatus::kUnreadable, error};
    case FillEnd::kTooLarge:
      break;
  }
  return {BeneathStatus::kTooLarge, 0};
}

}  // namespace orvelle::platform

#endif  // ORVELLE_PLATFORM_PLATFORM_COMMON_H_
