#include "bytes/utf.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

std::size_t AsciiPrefixLength(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) {
    const int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (mask != 0) return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
  }
  if (i < n && n >= 16) {
    // The last sixteen bytes, of which the first 16 - (n - i) are known ASCII.
    const auto mask = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + n - 16))));
    const unsigned rest = mask >> (16 - (n - i));
    return rest != 0 ? i + static_cast<std::size_t>(__builtin_ctz(rest)) : n;
  }
#endif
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

std::size_t FindText(std::string_view text, std::string_view needle) {
  const std::size_t k = needle.size();
  if (k == 0 || k > text.size()) return k == 0 ? 0 : std::string_view::npos;
  const char* p = text.data();
  std::size_t i = 0;
#if defined(__SSE2__)
  // Compare the first and the last byte of the needle at sixteen places at
  // once; only where both agree is the whole needle compared.
  const __m128i first = _mm_set1_epi8(needle.front());
  const __m128i last = _mm_set1_epi8(needle.back());
  const auto agree = [&](std::size_t at) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + k - 1));
    return _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last));
  };
  // The needle at a place where both agree, or npos.
  const auto match_in = [&](std::size_t at, unsigned mask) {
    for (; mask != 0; mask &= mask - 1) {
      const std::size_t place = at + static_cast<std::size_t>(__builtin_ctz(mask));
      if (std::memcmp(p + place, needle.data(), k) == 0) return place;
    }
    return std::string_view::npos;
  };
  // Most text holds no candidate at all: 64 bytes are ruled out at a time.
  for (; i + 64 + k - 1 <= text.size(); i += 64) {
    const __m128i any = _mm_or_si128(_mm_or_si128(agree(i), agree(i + 16)),
                                     _mm_or_si128(agree(i + 32), agree(i + 48)));
    if (_mm_movemask_epi8(any) == 0) continue;
    for (std::size_t at = i; at < i + 64; at += 16) {
      const std::size_t found =
          match_in(at, static_cast<unsigned>(_mm_movemask_epi8(agree(at))));
      if (found != std::string_view::npos) return found;
    }
  }
  for (; i + 16 + k - 1 <= text.size(); i += 16) {
    const std::size_t found = match_in(i, static_cast<unsigned>(_mm_movemask_epi8(agree(i))));
    if (found != std::string_view::npos) return found;
  }
#endif
  const std::size_t rest = text.substr(i).find(needle);
  return rest == std::string_view::npos ? rest : i + rest;
}

std::size_t AsciiSuffixLength(std::string_view text) {
  const char* p = text.data();
  std::size_t i = text.size();
#if defined(__SSE2__)
  while (i >= 16 &&
         _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i - 16))) == 0) {
    i -= 16;
  }
#endif
  while (i >= 8 && (Load8(p + i - 8) & kHighBits) == 0) i -= 8;
  while (i > 0 && static_cast<unsigned char>(p[i - 1]) < 0x80) --i;
  return text.size() - i;
}

bool IsWellFormedUtf8(std::string_view bytes) {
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
      return false;
    }
    if (n - i < len) return false;
    if (s[i + 1] < lo || s[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if (!IsContinuation(s[i + k])) return false;
    }
    i += len;
  }
  return true;
}

void DecodeUtf16(std::string_view bytes, bool big_endian, ByteBuffer& out) {
  out.Clear();
  out.Append(bytes);
  DecodeUtf16InPlace(out, 0, big_endian);
}

void DecodeUtf16InPlace(ByteBuffer& buffer, std::size_t begin, bool big_endian) {
  const std::size_t units = (buffer.size() - begin) / 2;
  const auto* s = reinterpret_cast<const unsigned char*>(buffer.data() + begin);
  // The text goes to the front of the buffer while it stays behind the bytes
  // still to be read, which it does unless characters of three bytes come
  // from two; from then on it goes to a buffer of its own.
  ByteBuffer own;
  char* dst = buffer.data();
  std::size_t o = 0;
  const int hi = big_endian ? 0 : 1;
  const int lo = 1 - hi;
#if defined(__SSE2__)
  const auto load = [&](std::size_t at) {  // eight units, low byte first
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * at));
    return big_endian ? _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8)) : v;
  };
  const __m128i not_ascii = _mm_set1_epi16(static_cast<short>(0xFF80));
#endif
  for (std::size_t u = 0; u < units; ++u) {
#if defined(__SSE2__)
    // Sixteen ASCII units at a time become sixteen bytes; they are read before
    // the bytes are written, which never reach past them.
    while (u + 16 <= units) {
      const __m128i a = load(u);
      const __m128i b = load(u + 8);
      const __m128i high = _mm_and_si128(_mm_or_si128(a, b), not_ascii);
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xFFFF) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + o), _mm_packus_epi16(a, b));
      o += 16;
      u += 16;
    }
    if (u == units) break;
#endif
    char32_t unit = static_cast<char32_t>(s[2 * u + hi] << 8 | s[2 * u + lo]);
    std::size_t next = u + 1;
    if (unit >= 0xD800 && unit <= 0xDBFF && u + 1 < units) {
      const char32_t low = static_cast<char32_t>(s[2 * u + 2 + hi] << 8 | s[2 * u + 2 + lo]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        next = u + 2;
      }
    }
    const std::size_t length = unit < 0x80 ? 1 : unit < 0x800 ? 2 : unit < 0x10000 ? 3 : 4;
    if (dst == buffer.data() && o + length > begin + 2 * next) {
      own.Resize(o + (units - u) * 3);
      std::memcpy(own.data(), buffer.data(), o);
      dst = own.data();
    }
    o += PutCodePoint(unit, dst + o);
    u = next - 1;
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
  while (pos < text.size()) {
#if defined(__SSE2__)
    // Sixteen ASCII bytes at a time become sixteen units.
    const __m128i zero = _mm_setzero_si128();
    while (pos + 16 <= text.size()) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + pos));
      if (_mm_movemask_epi8(v) != 0) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + o),
                       big_endian ? _mm_unpacklo_epi8(zero, v) : _mm_unpacklo_epi8(v, zero));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + o + 16),
                       big_endian ? _mm_unpackhi_epi8(zero, v) : _mm_unpackhi_epi8(v, zero));
      o += 32;
      pos += 16;
    }
    if (pos == text.size()) break;
    if (text.size() >= 16 && text.size() - pos < 16) {
      // The last sixteen bytes, if all ASCII, cover the rest in one step: the
      // ones before `pos` are written again, as the same units.
      const std::size_t last = text.size() - 16;
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + last));
      if (_mm_movemask_epi8(v) == 0) {
        char* const at = dst + o - 2 * (pos - last);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at),
                         big_endian ? _mm_unpacklo_epi8(zero, v) : _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16),
                         big_endian ? _mm_unpackhi_epi8(zero, v) : _mm_unpackhi_epi8(v, zero));
        o += 2 * (text.size() - pos);
        break;
      }
    }
#endif
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (byte < 0x80) {  // the ASCII tail of a run
      PutUnit(byte, big_endian, dst + o);
      o += 2;
      ++pos;
      continue;
    }
    const char32_t cp = NextCodePoint(text, pos);
    if (cp >= 0x10000) {
      const char32_t v = cp - 0x10000;
      PutUnit(static_cast<char16_t>(0xD800 + (v >> 10)), big_endian, dst + o);
      PutUnit(static_cast<char16_t>(0xDC00 + (v & 0x3FF)), big_endian, dst + o + 2);
      o += 4;
    } else {
      PutUnit(static_cast<char16_t>(cp), big_endian, dst + o);
      o += 2;
    }
  }
  return o;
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

}  // namespace orvelle
