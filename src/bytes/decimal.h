// Plain decimal numbers written straight into a buffer, for the log's
// number pieces: a pair of digits at a time from one table.
#ifndef ORVELLE_BYTES_DECIMAL_H_
#define ORVELLE_BYTES_DECIMAL_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytes/attributes.h"

namespace orvelle {

/// The two digits of each number from 00 to 99 as one two-byte value that
/// holds them in memory order, so that a pair moves in one load and one
/// store.
inline constexpr auto kDigitPairs = [] {
  std::array<std::uint16_t, 100> pairs{};
  for (int i = 0; i < 100; ++i) {
    const int tens = '0' + i / 10;
    const int ones = '0' + i % 10;
    pairs[i] = static_cast<std::uint16_t>(
        std::endian::native == std::endian::little ? ones << 8 | tens : tens << 8 | ones);
  }
  return pairs;
}();

/// Writes the two digits of `pair` (below 100) at `p`.
inline void WriteDigitPair(char* p, std::uint32_t pair) {
  const std::uint16_t digits = kDigitPairs[pair];
  std::memcpy(p, &digits, 2);
}

/// Most bytes a number takes in plain decimal: "-2147483648".
inline constexpr std::size_t kMaxDecimalSize = 11;

/// Writes `value` (below 10000) in plain decimal at `p` and returns the end
/// of what it wrote.
ORVELLE_ALWAYS_INLINE char* WriteShortDecimal(char* p, std::uint32_t v) {
  if (v < 10) {
    *p = static_cast<char>('0' + v);
    return p + 1;
  }
  if (v < 100) {
    WriteDigitPair(p, v);
    return p + 2;
  }
  const std::uint32_t high = v / 100;
  const std::uint32_t low = v - high * 100;
  if (high < 10) {
    *p = static_cast<char>('0' + high);
    WriteDigitPair(p + 1, low);
    return p + 3;
  }
  WriteDigitPair(p, high);
  WriteDigitPair(p + 2, low);
  return p + 4;
}

/// WriteDecimal out of line, for any `value`; WriteDecimal leaves it the
/// negative numbers and those from 100,000,000 on.
char* WriteLongDecimal(char* p, std::int32_t value);

/// Writes `value` in plain decimal at `p` (kMaxDecimalSize bytes at most) and
/// returns the end of what it wrote. Numbers from 0 to 99,999,999 are
/// written inline, the rest by WriteLongDecimal.
ORVELLE_ALWAYS_INLINE char* WriteDecimal(char* p, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  if (v < 10000) return WriteShortDecimal(p, v);
  if (v < 100000000) {
    // Up to four digits, then four more.
    const std::uint32_t high = v / 10000;
    const std::uint32_t low = v - high * 10000;
    p = WriteShortDecimal(p, high);
    WriteDigitPair(p, low / 100);
    WriteDigitPair(p + 2, low % 100);
    return p + 4;
  }
  return WriteLongDecimal(p, value);
}

}  // namespace orvelle

#endif  // ORVELLE_BYTES_DECIMAL_H_
