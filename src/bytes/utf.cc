#include "bytes/utf.h"

#include <bit>
#include <cstring>

#include "bytes/kernels.h"
#include "bytes/vector_ops.h"

namespace orvelle {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

inline std::uint64_t Load8(const char* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

inline void PutUnit(char16_t unit, bool big_endian, char* out) {
  const char lo = static_cast<char>(unit & 0xFF);
  const char hi = static_cast<char>(unit >> 8);
  out[0] = big_endian ? hi : lo;
  out[1] = big_endian ? lo : hi;
}

// Writes `cp` as one UTF-16 unit or a surrogate pair at `out` and returns the
// number of bytes.
inline std::size_t PutUtf16(char32_t cp, bool big_endian, char* out) {
  if (cp < 0x10000) {
    PutUnit(static_cast<char16_t>(cp), big_endian, out);
    return 2;
  }
  const char32_t v = cp - 0x10000;
  PutUnit(static_cast<char16_t>(0xD800 + (v >> 10)), big_endian, out);
  PutUnit(static_cast<char16_t>(0xDC00 + (v & 0x3FF)), big_endian, out + 2);
  return 4;
}

// The UTF-16 unit at `s` (low byte first unless `big_endian`).
inline char32_t UnitAt(const char* s, bool big_endian) {
  const auto* b = reinterpret_cast<const unsigned char*>(s);
  return big_endian ? static_cast<char32_t>(b[0] << 8 | b[1])
                    : static_cast<char32_t>(b[1] << 8 | b[0]);
}

// Writes `cp` in internal form at `out` and returns the number of bytes.
inline std::size_t PutCodePoint(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace

std::size_t AsciiPrefixLength(std::string_view text) { return chosen::AsciiPrefixLength(text); }

std::size_t AsciiSuffixLength(std::string_view text) { return chosen::AsciiSuffixLength(text); }

std::size_t FindText(std::string_view text, std::string_view needle) {
  return chosen::FindText(text, needle);
}

std::size_t WellFormedUtf8Length(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    if (s[i] < 0x80) {
      i += AsciiPrefixLength(bytes.substr(i));
      continue;
    }
    const unsigned char c = s[i];
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return i;
    }
    if (n - i < len) return i;
    if (s[i + 1] < lo || s[i + 1] > hi) return i;
    for (std::size_t k = 2; k < len; ++k) {
      if (!IsContinuation(s[i + k])) return i;
    }
    i += len;
  }
  return n;
}

void DecodeUtf16(std::string_view bytes, bool big_endian, ByteBuffer& out) {
  out.Clear();
  out.Append(bytes);
  DecodeUtf16InPlace(out, 0, big_endian);
}

void DecodeUtf16InPlace(ByteBuffer& buffer, std::size_t begin, bool big_endian) {
  const std::size_t units = (buffer.size() - begin) / 2;
  const char* const s = buffer.data() + begin;
  // The text goes to the front of the buffer while it stays behind the bytes
  // still to be read, which it does unless characters of three bytes come
  // from two; from then on it goes to a buffer of its own.
  ByteBuffer own;
  char* dst = buffer.data();
  std::size_t o = 0;
  std::size_t u = 0;
  while (true) {
    const std::size_t run = chosen::DecodeAsciiUnits(s + 2 * u, units - u, big_endian, dst + o);
    o += run;
    u += run;
    if (u == units) break;
    char32_t cp = UnitAt(s + 2 * u, big_endian);
    std::size_t used = 1;
    if (cp >= 0xD800 && cp <= 0xDBFF && u + 1 < units) {
      const char32_t low = UnitAt(s + 2 * u + 2, big_endian);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        used = 2;
      }
    }
    const std::size_t length = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    if (dst == buffer.data() && o + length > begin + 2 * (u + used)) {
      own.Resize(o + (units - u) * 3);
      std::memcpy(own.data(), buffer.data(), o);
      dst = own.data();
    }
    o += PutCodePoint(cp, dst + o);
    u += used;
  }
  if (dst == buffer.data()) {
    buffer.Resize(o);
  } else {
    own.Resize(o);
    buffer = std::move(own);
  }
}

char32_t NextCodePoint(std::string_view text, std::size_t& pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const unsigned char c = s[pos];
  std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (c >= 0x80 && (c < 0xC0 || pos + len > n)) {
    ++pos;  // not a sequence start: never produced internally
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = cp << 6 | (s[pos + k] & 0x3F);
  pos += len;
  return cp;
}

void AppendCodePoint(char32_t cp, std::string& out) {
  char buf[4];
  out.append(buf, PutCodePoint(cp, buf));
}

void AppendUtf16(std::string_view text, bool big_endian, std::string& out) {
  const std::size_t o = out.size();
  out.resize(o + text.size() * 2);  // never more units than bytes
  out.resize(o + EncodeUtf16(text, big_endian, out.data() + o));
}

std::size_t EncodeUtf16(std::string_view text, bool big_endian, char* dst) {
  std::size_t o = 0;
  std::size_t pos = 0;
  while (true) {
    const std::size_t run = chosen::EncodeAsciiRun(text, pos, big_endian, dst + o);
    pos += run;
    o += 2 * run;
    if (pos == text.size()) return o;
    o += PutUtf16(NextCodePoint(text, pos), big_endian, dst + o);
  }
}

void AppendUtf8(std::string_view text, std::string& out) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t run = AsciiPrefixLength(text.substr(pos));
    if (run > 0) {
      out.append(text.substr(pos, run));
      pos += run;
      continue;
    }
    const std::size_t start = pos;
    const char32_t cp = NextCodePoint(text, pos);
    if (cp >= 0xD800 && cp <= 0xDFFF) {
      out.append("\xEF\xBF\xBD");  // U+FFFD
    } else {
      out.append(text.substr(start, pos - start));
    }
  }
}

std::size_t Utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (unsigned char c : text) {
    if (!IsContinuation(c)) ++units;
    if (c >= 0xF0) ++units;  // four-byte sequences need a surrogate pair
  }
  return units;
}

std::string_view Utf16Prefix(std::string_view text, std::size_t units, std::string& scratch) {
  const std::size_t ascii = AsciiPrefixLength(text.substr(0, units));
  if (ascii == units || ascii == text.size()) return text.substr(0, ascii);
  std::size_t pos = 0;
  while (units > 0 && pos < text.size()) {
    const std::size_t start = pos;
    const char32_t cp = NextCodePoint(text, pos);
    if (cp >= 0x10000 && units == 1) {  // the cut splits the pair: keep the high half
      scratch.assign(text.substr(0, start));
      AppendCodePoint(0xD800 + ((cp - 0x10000) >> 10), scratch);
      return scratch;
    }
    units -= cp >= 0x10000 ? 2 : 1;
  }
  return text.substr(0, pos);
}

// The plain forms of the kernels.

std::size_t scalar::AsciiPrefixLength(std::string_view text) {
  const char* const p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const std::uint64_t high = Load8(p + i) & kHighBits;
    if (high != 0) {
      // The lowest address is the least significant byte on little-endian
      // machines, the most significant one elsewhere.
      if constexpr (std::endian::native == std::endian::little) {
        return i + static_cast<std::size_t>(__builtin_ctzll(high)) / 8;
      } else {
        return i + static_cast<std::size_t>(__builtin_clzll(high)) / 8;
      }
    }
  }
  while (i < n && static_cast<unsigned char>(p[i]) < 0x80) ++i;
  return i;
}

std::size_t scalar::AsciiSuffixLength(std::string_view text) {
  const char* const p = text.data();
  std::size_t i = text.size();
  while (i >= 8 && (Load8(p + i - 8) & kHighBits) == 0) i -= 8;
  while (i > 0 && static_cast<unsigned char>(p[i - 1]) < 0x80) --i;
  return text.size() - i;
}

std::size_t scalar::FindText(std::string_view text, std::string_view needle) {
  return text.find(needle);
}

std::size_t scalar::DecodeAsciiUnits(const char* units, std::size_t count, bool big_endian,
                                     char* out) {
  std::size_t i = 0;
  for (; i < count; ++i) {
    const char32_t unit = UnitAt(units + 2 * i, big_endian);
    if (unit >= 0x80) break;
    out[i] = static_cast<char>(unit);
  }
  return i;
}

std::size_t scalar::EncodeAsciiRun(std::string_view text, std::size_t pos, bool big_endian,
                                   char* out) {
  std::size_t i = pos;
  for (; i < text.size() && static_cast<unsigned char>(text[i]) < 0x80; ++i) {
    PutUnit(static_cast<char16_t>(text[i]), big_endian, out + 2 * (i - pos));
  }
  return i - pos;
}

#if ORVELLE_SSE2 || ORVELLE_WASM_SIMD
namespace {

// The vector forms that both instruction sets write alike, sixteen bytes at
// a time, over the operations of one of them (`Ops`: those of
// bytes/vector_ops.h, and StoreUnits, sixteen ASCII bytes as sixteen UTF-16
// units, low byte first unless big-endian).
template <typename Ops>
struct VectorForms {
  using Vec = typename Ops::Vec;

  static std::size_t LowestBit(unsigned mask) {
    return static_cast<std::size_t>(__builtin_ctz(mask));
  }

  static std::size_t AsciiPrefixLength(std::string_view text) {
    const std::size_t n = text.size();
    if (n < 16) return scalar::AsciiPrefixLength(text);
    const char* const p = text.data();
    std::size_t i = 0;
    // Long runs of ASCII are passed 64 bytes at a time.
    for (; i + 64 <= n; i += 64) {
      const Vec any = Ops::Or(Ops::Or(Ops::Load16(p + i), Ops::Load16(p + i + 16)),
                              Ops::Or(Ops::Load16(p + i + 32), Ops::Load16(p + i + 48)));
      if (Ops::HighBits(any) != 0) break;
    }
    for (; i + 16 <= n; i += 16) {
      const unsigned mask = Ops::HighBits(Ops::Load16(p + i));
      if (mask != 0) return i + LowestBit(mask);
    }
    if (i == n) return n;
    // The last sixteen bytes, of which the first 16 - (n - i) are known ASCII.
    const unsigned rest = Ops::HighBits(Ops::Load16(p + n - 16)) >> (16 - (n - i));
    return rest != 0 ? i + LowestBit(rest) : n;
  }

  static std::size_t AsciiSuffixLength(std::string_view text) {
    const char* const p = text.data();
    std::size_t i = text.size();
    while (i >= 16 && Ops::HighBits(Ops::Load16(p + i - 16)) == 0) i -= 16;
    return (text.size() - i) + scalar::AsciiSuffixLength(text.substr(0, i));
  }

  // Where the first and the last byte of a needle both stand, sixteen places
  // at a time: only there is the whole needle compared.
  class NeedleEnds {
   public:
    explicit NeedleEnds(std::string_view needle)
        : first_(Ops::Splat(needle.front())),
          last_(Ops::Splat(needle.back())),
          span_(needle.size() - 1) {}

    // A lane of ones for each of the sixteen places from `p` on where both
    // ends agree; reads the bytes p[0, 16 + needle size - 1).
    Vec Agree(const char* p) const {
      return Ops::And(Ops::Equal(Ops::Load16(p), first_),
                      Ops::Equal(Ops::Load16(p + span_), last_));
    }

   private:
    Vec first_;
    Vec last_;
    std::size_t span_;
  };

  // The first of the places `at` + (bit of `mask`) where `needle` stands in
  // full, or npos.
  static std::size_t MatchAmong(const char* p, std::size_t at, unsigned mask,
                                std::string_view needle) {
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t place = at + LowestBit(mask);
      if (std::memcmp(p + place, needle.data(), needle.size()) == 0) return place;
    }
    return std::string_view::npos;
  }

  static std::size_t FindText(std::string_view text, std::string_view needle) {
    const std::size_t k = needle.size();
    const std::size_t n = text.size();
    if (k == 0 || k > n) return scalar::FindText(text, needle);
    const char* const p = text.data();
    const NeedleEnds ends(needle);
    std::size_t i = 0;
    // Most text holds no candidate at all: 64 bytes are ruled out at a time.
    for (; i + 64 + k - 1 <= n; i += 64) {
      const Vec any = Ops::Or(Ops::Or(ends.Agree(p + i), ends.Agree(p + i + 16)),
                              Ops::Or(ends.Agree(p + i + 32), ends.Agree(p + i + 48)));
      if (Ops::HighBits(any) == 0) continue;
      for (std::size_t at = i; at < i + 64; at += 16) {
        const std::size_t found = MatchAmong(p, at, Ops::HighBits(ends.Agree(p + at)), needle);
        if (found != std::string_view::npos) return found;
      }
    }
    for (; i + 16 + k - 1 <= n; i += 16) {
      const std::size_t found = MatchAmong(p, i, Ops::HighBits(ends.Agree(p + i)), needle);
      if (found != std::string_view::npos) return found;
    }
    const std::size_t rest = scalar::FindText(text.substr(i), needle);
    return rest == std::string_view::npos ? rest : i + rest;
  }

  static std::size_t EncodeAsciiRun(std::string_view text, std::size_t pos, bool big_endian,
                                    char* out) {
    const char* const p = text.data();
    const std::size_t n = text.size();
    std::size_t i = pos;
    for (; i + 16 <= n; i += 16) {
      const Vec v = Ops::Load16(p + i);
      if (Ops::HighBits(v) != 0) break;
      Ops::StoreUnits(v, big_endian, out + 2 * (i - pos));
    }
    if (i < n && i + 16 > n && n - pos >= 16) {
      // The last sixteen bytes, if all ASCII, finish the run in one step: the
      // units of those before `i`, all written by this call, are written
      // again, the same as they were. (Units before `pos` need not be one a
      // byte: a sequence cut short takes ASCII bytes with it.)
      const std::size_t last = n - 16;
      const Vec v = Ops::Load16(p + last);
      if (Ops::HighBits(v) == 0) {
        Ops::StoreUnits(v, big_endian, out + 2 * (i - pos) - 2 * (i - last));
        return n - pos;
      }
    }
    return (i - pos) + scalar::EncodeAsciiRun(text, i, big_endian, out + 2 * (i - pos));
  }
};

}  // namespace
#endif  // ORVELLE_SSE2 || ORVELLE_WASM_SIMD

#if ORVELLE_SSE2
namespace sse2 {
namespace {

// The shared operations, and sixteen ASCII bytes as sixteen UTF-16 units.
struct Utf16Ops : Ops {
  static void StoreUnits(Vec bytes, bool big_endian, char* out) {
    const Vec zero = _mm_setzero_si128();
    Store16(out, big_endian ? _mm_unpacklo_epi8(zero, bytes) : _mm_unpacklo_epi8(bytes, zero));
    Store16(out + 16, big_endian ? _mm_unpackhi_epi8(zero, bytes) : _mm_unpackhi_epi8(bytes, zero));
  }
};
using Forms = VectorForms<Utf16Ops>;

// Eight UTF-16 units from `p` on (low byte first unless `big_endian`), each
// with its low byte first.
inline __m128i LoadUnits(const char* p, bool big_endian) {
  const __m128i v = Ops::Load16(p);
  return big_endian ? _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)) : v;
}

}  // namespace

std::size_t AsciiPrefixLength(std::string_view text) { return Forms::AsciiPrefixLength(text); }

std::size_t AsciiSuffixLength(std::string_view text) { return Forms::AsciiSuffixLength(text); }

std::size_t FindText(std::string_view text, std::string_view needle) {
  return Forms::FindText(text, needle);
}

std::size_t DecodeAsciiUnits(const char* units, std::size_t count, bool big_endian, char* out) {
  // Sixteen units are read before their sixteen bytes are written, which
  // never reach past them.
  const __m128i not_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const __m128i a = LoadUnits(units + 2 * i, big_endian);
    const __m128i b = LoadUnits(units + 2 * i + 16, big_endian);
    const __m128i high = _mm_and_si128(_mm_or_si128(a, b), not_ascii);
    if (Ops::HighBits(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) break;
    Ops::Store16(out + i, _mm_packus_epi16(a, b));
  }
  return i + scalar::DecodeAsciiUnits(units + 2 * i, count - i, big_endian, out + i);
}

std::size_t EncodeAsciiRun(std::string_view text, std::size_t pos, bool big_endian, char* out) {
  return Forms::EncodeAsciiRun(text, pos, big_endian, out);
}

}  // namespace sse2
#endif  // ORVELLE_SSE2

#if ORVELLE_WASM_SIMD
// The vector forms for WebAssembly simd128.
namespace wasm_simd {
namespace {

// The shared operations, and sixteen ASCII bytes as sixteen UTF-16 units.
struct Utf16Ops : Ops {
  static void StoreUnits(Vec bytes, bool big_endian, char* out) {
    const Vec low = wasm_u16x8_extend_low_u8x16(bytes);
    const Vec high = wasm_u16x8_extend_high_u8x16(bytes);
    Store16(out, big_endian ? wasm_i16x8_shl(low, 8) : low);
    Store16(out + 16, big_endian ? wasm_i16x8_shl(high, 8) : high);
  }
};
using Forms = VectorForms<Utf16Ops>;

// Eight UTF-16 units from `p` on (low byte first unless `big_endian`), each
// with its low byte first.
inline v128_t LoadUnits(const char* p, bool big_endian) {
  const v128_t v = Ops::Load16(p);
  return big_endian ? wasm_v128_or(wasm_i16x8_shl(v, 8), wasm_u16x8_shr(v, 8)) : v;
}

}  // namespace

std::size_t AsciiPrefixLength(std::string_view text) { return Forms::AsciiPrefixLength(text); }

std::size_t AsciiSuffixLength(std::string_view text) { return Forms::AsciiSuffixLength(text); }

std::size_t FindText(std::string_view text, std::string_view needle) {
  return Forms::FindText(text, needle);
}

std::size_t DecodeAsciiUnits(const char* units, std::size_t count, bool big_endian, char* out) {
  // Sixteen units are read before their sixteen bytes are written, which
  // never reach past them.
  const v128_t not_ascii = wasm_i16x8_splat(static_cast<std::int16_t>(0xFF80));
  std::size_t i = 0;
  for (; i + 16 <= count; i += 16) {
    const v128_t a = LoadUnits(units + 2 * i, big_endian);
    const v128_t b = LoadUnits(units + 2 * i + 16, big_endian);
    if (wasm_v128_any_true(wasm_v128_and(wasm_v128_or(a, b), not_ascii))) break;
    Ops::Store16(out + i, wasm_u8x16_narrow_i16x8(a, b));
  }
  return i + scalar::DecodeAsciiUnits(units + 2 * i, count - i, big_endian, out + i);
}

std::size_t EncodeAsciiRun(std::string_view text, std::size_t pos, bool big_endian, char* out) {
  return Forms::EncodeAsciiRun(text, pos, big_endian, out);
}

}  // namespace wasm_simd
#endif  // ORVELLE_WASM_SIMD

void AppendControlEscaped(std::string_view text, bool keep_line_ends, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // U+0080-U+009F are C2 80 to C2 9F in internal form.
  const auto control_at = [&text](std::size_t i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u < 0x20) return u != '\t';
    if (u == 0x7F) return true;
    return u == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0;
  };
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && !control_at(end)) ++end;
    out.append(text.substr(pos, end - pos));
    pos = end;
    if (pos == text.size()) break;
    if (keep_line_ends) {
      const std::size_t lf = text.find_first_not_of('\r', pos);
      if (lf != std::string_view::npos && lf > pos && text[lf] == '\n') {
        out.append(text.substr(pos, lf + 1 - pos));
        pos = lf + 1;
        continue;
      }
    }
    const auto u = static_cast<unsigned char>(text[pos]);
    const unsigned cp = u == 0xC2 ? static_cast<unsigned char>(text[pos + 1]) : u;
    pos += u == 0xC2 ? 2 : 1;
    out.append({'\\', 'x', kHex[cp >> 4], kHex[cp & 15]});
  }
}

void AppendUtf8C1Escaped(std::string_view bytes, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::size_t pos = 0;
  for (std::size_t c2 = bytes.find('\xC2'); c2 != std::string_view::npos;
       c2 = bytes.find('\xC2', c2 + 1)) {
    if (c2 + 1 == bytes.size()) break;
    const auto next = static_cast<unsigned char>(bytes[c2 + 1]);
    if (next < 0x80 || next > 0x9F) continue;
    out.append(bytes.substr(pos, c2 - pos)).append({'\\', 'x', kHex[next >> 4], kHex[next & 15]});
    pos = c2 + 2;
    ++c2;
  }
  out.append(bytes.substr(pos));
}

std::string ControlEscaped(std::string_view text) {
  std::string out;
  AppendControlEscaped(text, /*keep_line_ends=*/false, out);
  return out;
}

}  // namespace orvelle
