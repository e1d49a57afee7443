// ReplaceLineBreaks in every form (bytes/kernels.h).
#include <cstring>

#include "bytes/kernels.h"
#include "bytes/line_scan.h"
#include "bytes/vector_ops.h"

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

#if ORVELLE_SSE2 || ORVELLE_WASM_SIMD
namespace {

// Sixteen bytes a step: each step stores all sixteen, and where a break stands
// among them the output goes on from the break, which overwrites the bytes
// stored after it. The breaks that follow it directly (empty lines) are
// taken from the same look at the sixteen bytes.
template <typename Ops>
std::size_t ReplaceLineBreaksByVector(std::string_view text, const char (&line_break)[4],
                                      std::size_t break_size, char* out, std::size_t& breaks) {
  const typename Ops::Vec lf = Ops::Splat('\n');
  const typename Ops::Vec cr = Ops::Splat('\r');
  char* const begin = out;
  const char* p = text.data();
  const char* const end = p + text.size();
  while (end - p >= 16) {
    const typename Ops::Vec v = Ops::Load16(p);
    Ops::Store16(out, v);
    const unsigned hits = Ops::HighBits(Ops::Or(Ops::Equal(v, lf), Ops::Equal(v, cr)));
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

}  // namespace
#endif

#if ORVELLE_SSE2
std::size_t sse2::ReplaceLineBreaks(std::string_view text, const char (&line_break)[4],
                                    std::size_t break_size, char* out, std::size_t& breaks) {
  return ReplaceLineBreaksByVector<Ops>(text, line_break, break_size, out, breaks);
}
#endif

#if ORVELLE_WASM_SIMD
std::size_t wasm_simd::ReplaceLineBreaks(std::string_view text, const char (&line_break)[4],
                                         std::size_t break_size, char* out, std::size_t& breaks) {
  return ReplaceLineBreaksByVector<Ops>(text, line_break, break_size, out, breaks);
}
#endif

std::size_t ReplaceLineBreaks(std::string_view text, const char (&line_break)[4],
                              std::size_t break_size, char* out, std::size_t& breaks) {
  return chosen::ReplaceLineBreaks(text, line_break, break_size, out, breaks);
}

}  // namespace orvelle
