// Base64 VLQ digits of the "mappings" text, and the overflow-checked 32-bit
// arithmetic that the mapping encoder does around them; and plain Base64, in
// which a map travels inside a data: URL.
#ifndef ORVELLE_ENCODER_BASE64_VLQ_H_
#define ORVELLE_ENCODER_BASE64_VLQ_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvelle {

/// The Base64 alphabet of RFC 4648; digit value d is the character at d.
inline constexpr std::string_view Base64Chars =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

namespace base64_vlq_detail {
/// EncodeBase64VLQ for values of two digits or more.
int EncodeDigits(std::int32_t i, char* out);
}  // namespace base64_vlq_detail

/// Writes the Base64 VLQ digits of `i` at `out`, which has room for 7, and
/// returns their count: the sign in bit 0 of the first digit, five payload
/// bits a digit, continuation bit 32, least significant digit first; 1 to 7
/// digits. Accepts magnitudes up to 1073741823. Throws Failure, having
/// written nothing: EIntOverflow "Integer overflow" for -2147483648,
/// ERangeError "EncodeBase64VLQ" for any other magnitude above 1073741823.
inline int EncodeBase64VLQ(std::int32_t i, char* out) {
  if (i > -16 && i < 16) {  // one digit, the common case, without a call
    out[0] = Base64Chars[static_cast<std::size_t>(i < 0 ? 1 - 2 * i : 2 * i)];
    return 1;
  }
  return base64_vlq_detail::EncodeDigits(i, out);
}

/// Appends the Base64 of `bytes` to `out`: RFC 4648, "=" padding, no line
/// breaks.
void AppendBase64(std::string_view bytes, std::string& out);

/// Throws Failure EIntOverflow "Integer overflow".
[[noreturn]] void RaiseOverflow();

/// a + b; throws Failure EIntOverflow "Integer overflow" on overflow.
inline std::int32_t CheckedAdd(std::int32_t a, std::int32_t b) {
  std::int32_t r;
  if (__builtin_add_overflow(a, b, &r)) RaiseOverflow();
  return r;
}

/// a - b; throws Failure EIntOverflow "Integer overflow" on overflow.
inline std::int32_t CheckedSub(std::int32_t a, std::int32_t b) {
  std::int32_t r;
  if (__builtin_sub_overflow(a, b, &r)) RaiseOverflow();
  return r;
}

}  // namespace orvelle

#endif  // ORVELLE_ENCODER_BASE64_VLQ_H_
