#include "encoder/base64_vlq.h"

#include "text/failure.h"

namespace orvelle {
namespace {

constexpr std::int32_t kMaxMagnitude = 0x3FFFFFFF;

[[noreturn]] void RaiseRange() {
  throw Failure(ErrorKind::kRangeError, "EncodeBase64VLQ");
}

}  // namespace

void RaiseOverflow() { throw Failure(ErrorKind::kIntOverflow, "Integer overflow"); }

int base64_vlq_detail::EncodeDigits(std::int32_t i, char* out) {
  std::uint32_t value;
  if (i < 0) {
    const std::int32_t magnitude = CheckedSub(0, i);  // -2147483648 overflows here
    if (magnitude > kMaxMagnitude) RaiseRange();
    value = static_cast<std::uint32_t>(magnitude) * 2 + 1;
  } else {
    if (i > kMaxMagnitude) RaiseRange();
    value = static_cast<std::uint32_t>(i) * 2;
  }
  int n = 0;
  do {
    std::uint32_t digit = value & 31;
    value >>= 5;
    if (value > 0) digit += 32;
    out[n++] = Base64Chars[digit];
  } while (value != 0);
  return n;
}

}  // namespace orvelle
