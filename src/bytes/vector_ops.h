// The sixteen-byte operations that the vector forms of the byte kernels are
// written over, one struct `Ops` for each instruction set the build has
// (bytes/simd.h): sse2::Ops and wasm_simd::Ops. A kernel written once as a
// template over Ops serves both. Only the byte layer uses them.
#ifndef ORVELLE_BYTES_VECTOR_OPS_H_
#define ORVELLE_BYTES_VECTOR_OPS_H_

#include "bytes/simd.h"

namespace orvelle {

#if ORVELLE_SSE2
namespace sse2 {
struct Ops {
  using Vec = __m128i;
  static Vec Load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
  static void Store16(char* p, Vec v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static Vec Or(Vec a, Vec b) { return _mm_or_si128(a, b); }
  static Vec And(Vec a, Vec b) { return _mm_and_si128(a, b); }
  // Sixteen copies of `byte`.
  static Vec Splat(char byte) { return _mm_set1_epi8(byte); }
  // A lane of ones where the bytes of `a` and `b` are equal.
  static Vec Equal(Vec a, Vec b) { return _mm_cmpeq_epi8(a, b); }
  // A bit for each byte of `v` whose high bit is set, the first byte lowest.
  static unsigned HighBits(Vec v) { return static_cast<unsigned>(_mm_movemask_epi8(v)); }
};
}  // namespace sse2
#endif

#if ORVELLE_WASM_SIMD
namespace wasm_simd {
struct Ops {
  using Vec = v128_t;
  static Vec Load16(const char* p) { return wasm_v128_load(p); }
  static void Store16(char* p, Vec v) { wasm_v128_store(p, v); }
  static Vec Or(Vec a, Vec b) { return wasm_v128_or(a, b); }
  static Vec And(Vec a, Vec b) { return wasm_v128_and(a, b); }
  static Vec Splat(char byte) { return wasm_i8x16_splat(byte); }
  static Vec Equal(Vec a, Vec b) { return wasm_i8x16_eq(a, b); }
  static unsigned HighBits(Vec v) { return static_cast<unsigned>(wasm_i8x16_bitmask(v)); }
};
}  // namespace wasm_simd
#endif

}  // namespace orvelle

#endif  // ORVELLE_BYTES_VECTOR_OPS_H_
