// ReplaceLineBreaks in every form (bytes/kernels.h).
#include <cstring>

#include "bytes/kernels.h"
#include "bytes/line_scan.h"

namespace orvelle {

namespace {

// Writes the first `size` bytes of `line_break` at `out` (all four: the rest
// is room the caller gives) and returns the place after the break.
char* PutBreak(char* out, const char (&line_break)[4], std::size_t size) {
  std::memcpy(out, line_break, sizeof line_break);
  return out + size;
}

}  // namespace

namespace scalar {

std::size_t ReplaceLineBreaks(std::string_view text, const char (&line_break)[4],
                              std::size_t break_size, char* out, std::size_t& breaks) {
  char* const begin = out;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char c = *p++;
    if (c != '\r' && c != '\n') {
      *out++ = c;
      continue;
    }
    if (c == '\r' && p < end && *p == '\n') ++p;
    out = PutBreak(out, line_break, break_size);
    ++breaks;
  }
  return static_cast<std::size_t>(out - begin);
}

}  // namespace scalar

#if ORVELLE_SSE2
namespace sse2 {

// Sixteen bytes a step: each step stores all sixteen, and where a break stands
// among them the output goes on from the break, which overwrites the bytes
// stored after it. The breaks that follow it directly (empty lines) are
// taken from the same look at the sixteen bytes.
std::size_t ReplaceLineBreaks(std::string_view text, const char (&line_break)[4],
                              std::size_t break_size, char* out, std::size_t& breaks) {
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  char* const begin = out;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
    const auto hits = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr))));
    if (hits == 0) {
      p += 16;
      out += 16;
      continue;
    }
    // The break, and those of the empty lines right after it within the
    // sixteen bytes, which need no new look at them.
    unsigned at = static_cast<unsigned>(__builtin_ctz(hits));
    out += at;
    do {
      if (p[at++] == '\r' && p + at < end && p[at] == '\n') ++at;
      out = PutBreak(out, line_break, break_size);
      ++breaks;
    } while (at < 16 && (hits >> at & 1) != 0);
    p += at;
  }
  out += scalar::ReplaceLineBreaks({p, static_cast<std::size_t>(end - p)}, line_break, break_size,
                                   out, breaks);
  return static_cast<std::size_t>(out - begin);
}

}  // namespace sse2
#endif  // ORVELLE_SSE2

#if ORVELLE_WASM_SIMD
namespace wasm_simd {

// The sse2 form, step for step, in WebAssembly simd128.
std::size_t ReplaceLineBreaks(std::string_view text, const char (&line_break)[4],
                              std::size_t break_size, char* out, std::size_t& breaks) {
  const v128_t lf = wasm_i8x16_splat('\n');
  const v128_t cr = wasm_i8x16_splat('\r');
  char* const begin = out;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (end - p >= 16) {
    const v128_t v = wasm_v128_load(p);
    wasm_v128_store(out, v);
    const auto hits = static_cast<unsigned>(
        wasm_i8x16_bitmask(wasm_v128_or(wasm_i8x16_eq(v, lf), wasm_i8x16_eq(v, cr))));
    if (hits == 0) {
      p += 16;
      out += 16;
      continue;
    }
    // The break, and those of the empty lines right after it within the
    // sixteen bytes, which need no new look at them.
    unsigned at = static_cast<unsigned>(__builtin_ctz(hits));
    out += at;
    do {
      if (p[at++] == '\r' && p + at < end && p[at] == '\n') ++at;
      out = PutBreak(out, line_break, break_size);
      ++breaks;
    } while (at < 16 && (hits >> at & 1) != 0);
    p += at;
  }
  out += scalar::ReplaceLineBreaks({p, static_cast<std::size_t>(end - p)}, line_break, break_size,
                                   out, breaks);
  return static_cast<std::size_t>(out - begin);
}

}  // namespace wasm_simd
#endif  // ORVELLE_WASM_SIMD

std::size_t ReplaceLineBreaks(std::string_view text, const char (&line_break)[4],
                              std::size_t break_size, char* out, std::size_t& breaks) {
  return chosen::ReplaceLineBreaks(text, line_break, break_size, out, breaks);
}

}  // namespace orvelle
