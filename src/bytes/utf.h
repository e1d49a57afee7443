// The internal text form and its conversions to and from Unicode encodings.
//
// Text inside the tool is UTF-8 in which an unpaired UTF-16 surrogate is kept
// as its own three-byte sequence (ED A0..BF xx). Every sequence of UTF-16 code
// units therefore has exactly one internal spelling, and positions and lengths
// that count UTF-16 code units can be computed without converting. ASCII bytes
// stand for themselves, so searching for ASCII text needs no decoding at all.
//
// Nothing here does I/O.
#ifndef ORVELLE_BYTES_UTF_H_
#define ORVELLE_BYTES_UTF_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "bytes/byte_buffer.h"

namespace orvelle {

/// Length of the longest start of `bytes` that is well-formed UTF-8: no
/// overlong forms, no encoded surrogates, nothing above U+10FFFF, no
/// truncated sequence. Where it is shorter than `bytes`, the first sequence
/// that is not UTF-8 starts.
std::size_t WellFormedUtf8Length(std::string_view bytes);

/// True when `bytes` are well-formed UTF-8 throughout.
inline bool IsWellFormedUtf8(std::string_view bytes) {
  return WellFormedUtf8Length(bytes) == bytes.size();
}

/// Decodes UTF-16 bytes (low byte first unless `big_endian`) to internal form,
/// replacing the content of `out`. An odd last byte is ignored; surrogates are
/// taken as they come, paired or not.
void DecodeUtf16(std::string_view bytes, bool big_endian, ByteBuffer& out);

/// DecodeUtf16 of the bytes of `buffer` from `begin` on, replacing its whole
/// content with the text; works in place where the text allows.
void DecodeUtf16InPlace(ByteBuffer& buffer, std::size_t begin, bool big_endian);

/// Appends `text` as UTF-16 bytes (low byte first unless `big_endian`).
void AppendUtf16(std::string_view text, bool big_endian, std::string& out);

/// Writes `text` as UTF-16 bytes at `out`, which has room for twice its size,
/// and returns the number of bytes written.
std::size_t EncodeUtf16(std::string_view text, bool big_endian, char* out);

/// Appends `text` as well-formed UTF-8: an unpaired surrogate becomes U+FFFD.
void AppendUtf8(std::string_view text, std::string& out);

/// Number of UTF-16 code units that `text` stands for.
std::size_t Utf16Length(std::string_view text);

/// The first `units` UTF-16 code units of `text` (all of it when shorter), as
/// a view into `text`. When the cut falls inside a surrogate pair, the high
/// surrogate is kept alone, and that text is built in `scratch`.
std::string_view Utf16Prefix(std::string_view text, std::size_t units, std::string& scratch);

/// Decodes the character at `pos`, which must start one, and advances `pos`
/// past it. An unpaired surrogate is returned as its own value.
char32_t NextCodePoint(std::string_view text, std::size_t& pos);

/// Appends code point `cp` (a surrogate value included) in internal form.
void AppendCodePoint(char32_t cp, std::string& out);

/// Appends `text` (internal form) with each control character written as
/// "\x" and two upper-case hex digits of its code point: U+0000-U+001F except
/// TAB, U+007F and U+0080-U+009F (so U+009B is "\x9B"). Everything else,
/// the backslash included, stays as it is. With `keep_line_ends`, a run of
/// one or more CR that ends with LF stays as it is too.
void AppendControlEscaped(std::string_view text, bool keep_line_ends, std::string& out);

/// `text` with its control characters escaped as AppendControlEscaped does,
/// line ends included.
std::string ControlEscaped(std::string_view text);

/// Appends `bytes`, text already in a system's bytes, with each pair C2 80
/// to C2 9F (the UTF-8 of U+0080-U+009F) written as AppendControlEscaped
/// writes that control character; every other byte stays as it is. For a
/// system whose names are bytes, where a name that is UTF-8 is carried as
/// other characters until it is written.
void AppendUtf8C1Escaped(std::string_view bytes, std::string& out);

/// Position of the first occurrence of `needle` (not empty) in `text`, or
/// std::string_view::npos. Compares bytes exactly.
std::size_t FindText(std::string_view text, std::string_view needle);

/// True when `text` is ASCII throughout; for short texts.
inline bool IsAsciiText(std::string_view text) {
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t any = 0;
  if (n >= 8) {
    // Eight bytes at a time; the last eight overlap what came before.
    for (; n > 8; n -= 8, p += 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      any |= word;
    }
    std::uint64_t last;
    std::memcpy(&last, p + n - 8, 8);
    any |= last;
  } else {
    for (; n > 0; --n, ++p) any |= static_cast<unsigned char>(*p);
  }
  return (any & 0x8080808080808080ULL) == 0;
}

/// Length of the leading run of ASCII bytes in `text`.
std::size_t AsciiPrefixLength(std::string_view text);

/// Length of the trailing run of ASCII bytes in `text`.
std::size_t AsciiSuffixLength(std::string_view text);

}  // namespace orvelle

#endif  // ORVELLE_BYTES_UTF_H_
