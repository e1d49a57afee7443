#include "text/log.h"


namespace orvelle {
namespace {

constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

}  // namespace

void Log::Grow(std::size_t size) { out_.resize(std::max(out_.size() * 2, length_ + size)); }

char* WriteLongDecimal(char* p, std::int32_t value) {
  // Work on the magnitude as unsigned so that -2147483648 needs no negation.
  std::uint32_t magnitude = static_cast<std::uint32_t>(value);
  if (value < 0) {
    *p++ = '-';
    magnitude = 0u - magnitude;
  }
  // The number of digits from the bit length: 1233 / 4096 is just below
  // log10(2), so the estimate is right or one short, which one compare settles.
  static constexpr std::uint32_t kPowersOfTen[] = {1,      10,      100,      1000,      10000,
                                                   100000, 1000000, 10000000, 100000000, 1000000000};
  const int bits = 32 - __builtin_clz(magnitude | 1);
  int digits = (bits * 1233) >> 12;
  digits += magnitude >= kPowersOfTen[digits] ? 1 : 0;
  char* const end = p + digits;
  char* q = end;
  while (magnitude >= 100) {
    const std::uint32_t pair = (magnitude % 100) * 2;
    magnitude /= 100;
    q -= 2;
    std::memcpy(q, kDigitPairs + pair, 2);
  }
  if (magnitude >= 10) {
    std::memcpy(q - 2, kDigitPairs + magnitude * 2, 2);
  } else {
    q[-1] = static_cast<char>('0' + magnitude);
  }
  return end;
}

}  // namespace orvelle
