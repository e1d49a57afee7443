#include "bytes/scan.h"

#include "bytes/kernels.h"

namespace orvelle {

std::size_t FindBytePair(std::string_view text, std::size_t from, char first, char second) {
  return chosen::FindBytePair(text, from, first, second);
}

std::size_t scalar::FindBytePair(std::string_view text, std::size_t from, char first, char second) {
  for (std::size_t at = from; at + 1 < text.size(); ++at) {
    if (text[at] == first && text[at + 1] == second) return at;
  }
  return std::string_view::npos;
}

#if ORVELLE_SSE2
namespace sse2 {
namespace {

// A bit for each of the sixteen places from `p` on where `first` stands with
// `second` after it; reads the seventeen bytes from `p` on.
inline unsigned PairMask(const char* p, __m128i first, __m128i second) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second))));
}

inline std::size_t LowestBit(unsigned mask) {
  return static_cast<std::size_t>(__builtin_ctz(mask));
}

}  // namespace

// Sixteen places at a time; the last places are looked at in the block that
// ends with the text, so no byte past it is read.
std::size_t FindBytePair(std::string_view text, std::size_t from, char first, char second) {
  const std::size_t n = text.size();
  if (n < 17) return scalar::FindBytePair(text, from, first, second);
  const char* const p = text.data();
  const __m128i a = _mm_set1_epi8(first);
  const __m128i b = _mm_set1_epi8(second);
  std::size_t at = from;
  for (; at + 17 <= n; at += 16) {
    const unsigned mask = PairMask(p + at, a, b);
    if (mask != 0) return at + LowestBit(mask);
  }
  if (at + 1 >= n) return std::string_view::npos;
  // Places before `at` were looked at already.
  const std::size_t last = n - 17;
  const unsigned mask = PairMask(p + last, a, b) & (~0u << (at - last));
  return mask != 0 ? last + LowestBit(mask) : std::string_view::npos;
}

}  // namespace sse2
#endif  // ORVELLE_SSE2

}  // namespace orvelle
