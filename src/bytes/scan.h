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
#include "bytes/vector_ops.h"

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
// The vector forms, written once over the operations of an instruction set
// (bytes/vector_ops.h): the walk over the text and what looks at each block.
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

// A bit for each of the sixteen bytes from `p` on that is `a` or `b`.
template <typename Ops>
ORVELLE_ALWAYS_INLINE unsigned EitherByteMask(const char* p, typename Ops::Vec a,
                                              typename Ops::Vec b) {
  const typename Ops::Vec v = Ops::Load16(p);
  return Ops::HighBits(Ops::Or(Ops::Equal(v, a), Ops::Equal(v, b)));
}

template <typename Ops>
ORVELLE_ALWAYS_INLINE std::size_t FindEitherByte(std::string_view text, std::size_t from, char a,
                                                 char b) {
  if (text.size() < 16) return scalar::FindEitherByte(text, from, a, b);
  const typename Ops::Vec va = Ops::Splat(a);
  const typename Ops::Vec vb = Ops::Splat(b);
  return FindInBlocks<16>(text, from,
                          [va, vb](const char* p) { return EitherByteMask<Ops>(p, va, vb); });
}

// A bit for each of the sixteen places from `p` on where `first` stands with
// `second` after it; reads the seventeen bytes from `p` on.
template <typename Ops>
ORVELLE_ALWAYS_INLINE unsigned BytePairMask(const char* p, typename Ops::Vec first,
                                            typename Ops::Vec second) {
  return Ops::HighBits(
      Ops::And(Ops::Equal(Ops::Load16(p), first), Ops::Equal(Ops::Load16(p + 1), second)));
}

template <typename Ops>
ORVELLE_ALWAYS_INLINE std::size_t FindBytePair(std::string_view text, std::size_t from, char first,
                                               char second) {
  if (text.size() < 17) return scalar::FindBytePair(text, from, first, second);
  const typename Ops::Vec a = Ops::Splat(first);
  const typename Ops::Vec b = Ops::Splat(second);
  return FindInBlocks<17>(text, from, [a, b](const char* p) { return BytePairMask<Ops>(p, a, b); });
}

}  // namespace vector_scan
#endif

#if ORVELLE_SSE2
namespace sse2 {
inline std::size_t FindEitherByte(std::string_view text, std::size_t from, char a, char b) {
  return vector_scan::FindEitherByte<Ops>(text, from, a, b);
}
inline std::size_t FindBytePair(std::string_view text, std::size_t from, char first, char second) {
  return vector_scan::FindBytePair<Ops>(text, from, first, second);
}
}  // namespace sse2
#endif  // ORVELLE_SSE2

#if ORVELLE_WASM_SIMD
namespace wasm_simd {
inline std::size_t FindEitherByte(std::string_view text, std::size_t from, char a, char b) {
  return vector_scan::FindEitherByte<Ops>(text, from, a, b);
}
inline std::size_t FindBytePair(std::string_view text, std::size_t from, char first, char second) {
  return vector_scan::FindBytePair<Ops>(text, from, first, second);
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
