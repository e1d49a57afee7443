/*
 * Holds the out-of-line half of Base64 VLQ encoding, which the inline EncodeBase64VLQ calls for
 * values outside -15..15, along with the range and overflow failures it raises. It also holds
 * plain padded Base64, whose output size is fixed before any digit is written.
 */
#include "encoder/base64_vlq.h"

#include "text/failure.h"

namespace orvelle {
namespace {

// Doubling this and adding the sign bit stays below 2^31, so the unsigned arithmetic below cannot
// wrap and seven digits always suffice.
constexpr std::int32_t kMaxMagnitude = 0x3FFFFFFF;

[[noreturn]] void RaiseRange() { throw Failure(ErrorKind::kRangeError, "EncodeBase64VLQ"); }

}  // namespace

void RaiseOverflow() { throw Failure(ErrorKind::kIntOverflow, "Integer overflow"); }

int base64_vlq_detail::EncodeDigits(std::int32_t i, char* out) {
  std::uint32_t value;
  if (i < 0) {
    // Only INT32_MIN reaches the overflow here, so it fails with kIntOverflow before the range
    // check can raise kRangeError.
    const std::int32_t magnitude = CheckedSub(0, i);  // -2147483648 overflows here
    if (magnitude > kMaxMagnitude) RaiseRange();
    value = static_cast<std::uint32_t>(magnitude) * 2 + 1;
  } else {
    if (i > kMaxMagnitude) RaiseRange();
    value = static_cast<std::uint32_t>(i) * 2;
  }
  int n = 0;
  // A worked case: 16 becomes 32, whose low five bits 0 plus the continuation bit 32 give 'g', and
  // the remaining 1 gives 'B', so the result is "gB".
  do {
    std::uint32_t digit = value & 31;
    value >>= 5;
    if (value > 0) digit += 32;
    out[n++] = Base64Chars[digit];
  } while (value != 0);
  return n;
}

void AppendBase64(std::string_view bytes, std::string& out) {
  const auto byte = [bytes](std::size_t i) -> std::uint32_t {
    return static_cast<unsigned char>(bytes[i]);
  };
  const std::size_t start = out.size();
  // Every started group of three bytes takes four characters; for example 4 bytes need (4 + 2) / 3
  // * 4 = 8.
  out.resize(start + (bytes.size() + 2) / 3 * 4);
  char* p = out.data() + start;
  std::size_t i = 0;
  // Three bytes make four digits of six bits each.
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = byte(i) << 16 | byte(i + 1) << 8 | byte(i + 2);
    *p++ = Base64Chars[v >> 18];
    *p++ = Base64Chars[(v >> 12) & 63];
    *p++ = Base64Chars[(v >> 6) & 63];
    *p++ = Base64Chars[v & 63];
  }
  // One leftover byte yields two digits and "==", and two leftover bytes yield three digits and
  // "=".
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const std::uint32_t v = byte(i) << 16 | (two ? byte(i + 1) << 8 : 0);
    *p++ = Base64Chars[v >> 18];
    *p++ = Base64Chars[(v >> 12) & 63];
    *p++ = two ? Base64Chars[(v >> 6) & 63] : '=';
    *p++ = '=';
  }
}

}  // namespace orvelle
