#include "bytes/decimal.h"

namespace orvelle {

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
  const int bits = std::bit_width(magnitude | 1);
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
