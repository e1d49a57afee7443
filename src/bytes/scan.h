// Searches in plain bytes that the layers above build their scans on.
//
// The search runs once for every line of a file, so it lives in this header
// where the caller's loop can take it in. Its plain form in namespace
// `scalar` is compiled by every build, its vector form in namespace `sse2`
// where ORVELLE_SSE2 is 1 or in namespace `wasm_simd` where ORVELLE_WASM_SIMD
// is 1 (bytes/simd.h); all give the same result for every input, and the
// tests compare them. Nothing here does I/O or knows what the
// bytes mean.
#ifndef ORVELLE_BYTES_SCAN_H_
#define ORVELLE_BYTES_SCAN_H_

#include <cstddef>
#include <string_view>

#include "bytes/attributes.h"
#include "bytes/simd.h"

namespace orvelle {

namespace scalar {
inline std::size_t FindBytePair(std::string_view text, std::size_t from, char first, char second) {
  for (std::size_t at = from; at + 1 < text.size(); ++at) {
    if (text[at] == first && text[at + 1] == second) return at;
  }
  return std::string_view::npos;
}
inline std::size_t FindEitherByte(std::string_view text, std::size_t from, char a, char b) {
  for (std::size_t at = from; at < text.size(); ++at) {
    if (text[at] == a || text[at] == b) return at;
  }
  return std::string_view::npos;
}
}  // namespace scalar

#if ORVELLE_SSE2 || ORVELLE_WASM_SIMD
// What the vector forms share: the walk over the text, whatever instructions
// look at each block.
namespace vector_scan {

// The first place at or after `from` for which `mask_at`, given the place
// of a block, sets a bit: one for each of the sixteen places from it on,
// reading `kReach` bytes from it. Sixteen places at a time; the last places
// are looked at in the block that ends with the text, so no byte past it is
// read. The text holds at least `kReach` bytes.
template <std::size_t kReach, typename MaskAt>
ORVELLE_ALWAYS_INLINE std::size_t FindInBlocks(std::string_view text, std::size_t from,
                                               MaskAt mask_at) {
  const std::size_t n = text.size();
  const char* const p = text.data();
  std::size_t at = from;
  for (; at + kReach <= n; at += 16) {
    const unsigned mask = mask_at(p + at);
    if (mask != 0) return at + static_cast<std::size_t>(__builtin_ctz(mask));
  }
  if (at + (kReach - 16) >= n) return std::string_view::npos;
  // Places before `at` were looked at already.
  const std::size_t last = n - kReach;
  const unsigned mask = mask_at(p + last) & (~0u << (at - last));
  return mask != 0 ? last + static_cast<std::size_t>(__builtin_ctz(mask)) : std::string_view::npos;
}

}  // namespace vector_scan
#endif

#if ORVELLE_SSE2
namespace sse2 {

using vector_scan::FindInBlocks;

// A bit for each of the sixteen bytes from `p` on that is `a` or `b`.
inline unsigned EitherByteMask(const char* p, __m128i a, __m128i b) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, a), _mm_cmpeq_epi8(v, b))));
}

inline std::size_t FindEitherByte(std::string_view text, std::size_t from, char a, char b) {
  if (text.size() < 16) return scalar::FindEitherByte(text, from, a, b);
  const __m128i va = _mm_set1_epi8(a);
  const __m128i vb = _mm_set1_epi8(b);
  return FindInBlocks<16>(text, from,
                          [va, vb](const char* p) { return EitherByteMask(p, va, vb); });
}

// A bit for each of the sixteen places from `p` on where `first` stands with
// `second` after it; reads the seventeen bytes from `p` on.
inline unsigned BytePairMask(const char* p, __m128i first, __m128i second) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, second))));
}

inline std::size_t FindBytePair(std::string_view text, std::size_t from, char first, char second) {
  if (text.size() < 17) return scalar::FindBytePair(text, from, first, second);
  const __m128i a = _mm_set1_epi8(first);
  const __m128i b = _mm_set1_epi8(second);
  return FindInBlocks<17>(text, from, [a, b](const char* p) { return BytePairMask(p, a, b); });
}

}  // namespace sse2
#endif  // ORVELLE_SSE2

#if ORVELLE_WASM_SIMD
// The sse2 forms, step for step, in WebAssembly simd128.
namespace wasm_simd {

using vector_scan::FindInBlocks;

// A bit for each of the sixteen bytes from `p` on that is `a` or `b`.
inline unsigned EitherByteMask(const char* p, v128_t a, v128_t b) {
  const v128_t v = wasm_v128_load(p);
  return static_cast<unsigned>(
      wasm_i8x16_bitmask(wasm_v128_or(wasm_i8x16_eq(v, a), wasm_i8x16_eq(v, b))));
}

inline std::size_t FindEitherByte(std::string_view text, std::size_t from, char a, char b) {
  if (text.size() < 16) return scalar::FindEitherByte(text, from, a, b);
  const v128_t va = wasm_i8x16_splat(a);
  const v128_t vb = wasm_i8x16_splat(b);
  return FindInBlocks<16>(text, from,
                          [va, vb](const char* p) { return EitherByteMask(p, va, vb); });
}

// A bit for each of the sixteen places from `p` on where `first` stands with
// `second` after it; reads the seventeen bytes from `p` on.
inline unsigned BytePairMask(const char* p, v128_t first, v128_t second) {
  const v128_t a = wasm_v128_load(p);
  const v128_t b = wasm_v128_load(p + 1);
  return static_cast<unsigned>(
      wasm_i8x16_bitmask(wasm_v128_and(wasm_i8x16_eq(a, first), wasm_i8x16_eq(b, second))));
}

inline std::size_t FindBytePair(std::string_view text, std::size_t from, char first, char second) {
  if (text.size() < 17) return scalar::FindBytePair(text, from, first, second);
  const v128_t a = wasm_i8x16_splat(first);
  const v128_t b = wasm_i8x16_splat(second);
  return FindInBlocks<17>(text, from, [a, b](const char* p) { return BytePairMask(p, a, b); });
}

}  // namespace wasm_simd
#endif  // ORVELLE_WASM_SIMD

/// Position of the first place at or after `from` where byte `first` stands
/// with byte `second` right after it, or std::string_view::npos. Meant for a
/// pair that is rare in the text: a search for a longer needle looks for its
/// rarest two bytes and compares the rest only where they stand.
inline std::size_t FindBytePair(std::string_view text, std::size_t from, char first, char second) {
#if ORVELLE_SSE2
  return sse2::FindBytePair(text, from, first, second);
#elif ORVELLE_WASM_SIMD
  return wasm_simd::FindBytePair(text, from, first, second);
#else
  return scalar::FindBytePair(text, from, first, second);
#endif
}

/// Position of the first byte at or after `from` that is `a` or `b`, or
/// std::string_view::npos.
inline std::size_t FindEitherByte(std::string_view text, std::size_t from, char a, char b) {
#if ORVELLE_SSE2
  return sse2::FindEitherByte(text, from, a, b);
#elif ORVELLE_WASM_SIMD
  return wasm_simd::FindEitherByte(text, from, a, b);
#else
  return scalar::FindEitherByte(text, from, a, b);
#endif
}

}  // namespace orvelle

#endif  // ORVELLE_BYTES_SCAN_H_
