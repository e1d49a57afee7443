#include "bytes/cp1252.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bytes/utf.h"

namespace orvelle {
namespace {

constexpr char16_t kHighHalf[128] = {
#include "bytes/cp1252_table.inc"
};

// Length of the internal form of a code point below U+10000.
inline std::size_t EncodedLength(char16_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : 3; }

// The byte for `cp`, or 0 when Windows-1252 lacks it. `cp` is not ASCII.
inline unsigned char ByteFor(char32_t cp) {
  if (cp >= 0xA0 && cp <= 0xFF) return static_cast<unsigned char>(cp);
  for (int b = 0; b < 0x20; ++b) {
    if (kHighHalf[b] == cp) return static_cast<unsigned char>(0x80 + b);
  }
  return 0;
}

}  // namespace

void DecodeCp1252(ByteBuffer& bytes) {
  const std::size_t n = bytes.size();
  const std::size_t first = AsciiPrefixLength(bytes.view());
  if (first == n) return;
  std::size_t extra = 0;
  for (std::size_t i = first; i < n;) {
    const auto c = static_cast<unsigned char>(bytes.data()[i]);
    if (c < 0x80) {
      i += AsciiPrefixLength({bytes.data() + i, n - i});
      continue;
    }
    extra += EncodedLength(kHighHalf[c - 0x80]) - 1;
    ++i;
  }
  bytes.Resize(n + extra);
  // Expand from the back so that no byte is overwritten before it is read;
  // runs of ASCII move in one piece.
  char* p = bytes.data();
  std::size_t dst = n + extra;
  std::size_t i = n;
  while (dst != i) {
    const std::size_t run = AsciiSuffixLength({p + first, i - first});
    if (run > 0) {
      dst -= run;
      i -= run;
      std::memmove(p + dst, p + i, run);
      continue;
    }
    const auto c = static_cast<unsigned char>(p[--i]);
    const char16_t cp = kHighHalf[c - 0x80];
    if (cp < 0x800) {
      p[--dst] = static_cast<char>(0x80 | (cp & 0x3F));
      p[--dst] = static_cast<char>(0xC0 | (cp >> 6));
    } else {
      p[--dst] = static_cast<char>(0x80 | (cp & 0x3F));
      p[--dst] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      p[--dst] = static_cast<char>(0xE0 | (cp >> 12));
    }
  }
}

void AppendCp1252(std::string_view text, std::string& out) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t run = AsciiPrefixLength(text.substr(pos));
    if (run > 0) {
      out.append(text.data() + pos, run);
      pos += run;
      if (pos == text.size()) break;
    }
    const unsigned char b = ByteFor(NextCodePoint(text, pos));
    out.push_back(b != 0 ? static_cast<char>(b) : '?');
  }
}

}  // namespace orvelle
