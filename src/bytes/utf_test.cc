/*
 * Tests for the internal text form in bytes/utf.h. They cover the well-formedness length, UTF-16
 * round trips that keep unpaired surrogates, the ASCII run helpers, FindText around block edges,
 * Utf16Prefix cuts, and both control escapers. Most tests walk a table or a loop of cases and
 * print the case with each EXPECT_EQ, so a failure names its input.
 */
#include "bytes/utf.h"

#include <gtest/gtest.h>

namespace orvelle {
namespace {

TEST(WellFormedUtf8Length, StopsWhereTheFirstSequenceThatIsNotUtf8Starts) {
  // `length`: how much of `bytes` is well-formed; all of it when it is.
  const struct {
    std::string_view bytes;
    std::size_t length;
  } cases[] = {
      {"", 0},
      {"plain ascii \x7F", 13},
      {"\xC3\xA4", 2},              // U+00E4
      {"\xE2\x82\xAC", 3},          // U+20AC
      {"\xF0\x9F\x98\x80", 4},      // U+1F600
      {"\xEF\xBF\xBE", 3},          // U+FFFE, a noncharacter, is still well-formed
      {"\xC3\x28", 0},              // bad continuation
      {"\xC0\xAF", 0},              // overlong
      {"a\xE0\x80\xAF", 1},         // overlong
      {"\xC3\xA4\xED\xA0\x80", 2},  // encoded surrogate
      {"\xF4\x90\x80\x80", 0},      // above U+10FFFF
      {"x\xE2\x82", 1},             // truncated at the end
      {"\x80", 0},                  // lone continuation
      {"abcdefgh\xFF", 8},          // after the fast ASCII path
      {"abcdefghijklmnopq\xF0\x9F", 17},
  };
  for (const auto& c : cases) {
    // PrintToString shows the bytes escaped, so a failing case with bytes above 0x7F stays
    // readable.
    const std::string shown = ::testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(WellFormedUtf8Length(c.bytes), c.length) << shown;
    // IsWellFormedUtf8 must be true exactly when the well-formed length covers every byte.
    EXPECT_EQ(IsWellFormedUtf8(c.bytes), c.length == c.bytes.size()) << shown;
  }
}

TEST(Utf16, DecodesAndEncodesBackEveryCodeUnitSequence) {
  // "A", U+00E9, U+20AC, a pair for U+1F600, a lone low and a lone high surrogate.
  const std::string le("A\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE\x00\xDC\x00\xD8", 14);
  ByteBuffer text;
  DecodeUtf16(le, /*big_endian=*/false, text);
  EXPECT_EQ(std::string(text.view()),
            "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xED\xB0\x80\xED\xA0\x80");
  // A, U+00E9 and U+20AC are one unit each, the pair is two, and each lone surrogate is one, which
  // makes 7.
  EXPECT_EQ(Utf16Length(text.view()), 7u);
  std::string back;
  AppendUtf16(text.view(), false, back);
  EXPECT_EQ(back, le);

  std::string be;
  AppendUtf16(text.view(), true, be);
  ByteBuffer again;
  // The extra 0x01 makes the byte count odd, and the decoder must drop it.
  DecodeUtf16(be + "\x01", /*big_endian=*/true, again);  // an odd last byte is ignored
  EXPECT_EQ(again.view(), text.view());
}

TEST(Utf16, LongAsciiRunsBetweenOtherCharactersGoBothWays) {
  // U+0141 has a low byte that is ASCII; U+0080 is just past ASCII.
  for (const char16_t other : {u'\u0141', u'\u0080', u'\u4100', u'\u007F'}) {
    for (std::size_t run = 0; run < 20; ++run) {
      // Runs of 0 to 19 'a' and 0 to 8 'b' move the non-ASCII units across every offset of an
      // eight- or sixteen-byte block.
      std::u16string units(run, u'a');
      units.push_back(other);
      units.append(run % 9, u'b');
      units.push_back(other);
      units.append(17, u'z');
      std::string text;
      // Every unit here is a BMP value that is not a surrogate, so appending each one as a code
      // point builds the internal text.
      for (const char16_t unit : units) AppendCodePoint(unit, text);
      for (const bool big_endian : {false, true}) {
        std::string bytes;
        // The expected bytes are built by hand, apart from AppendUtf16, as the reference.
        for (const char16_t unit : units) {
          const char high = static_cast<char>(unit >> 8);
          const char low = static_cast<char>(unit & 0xFF);
          bytes += big_endian ? std::string{high, low} : std::string{low, high};
        }
        std::string encoded;
        AppendUtf16(text, big_endian, encoded);
        EXPECT_EQ(encoded, bytes) << run << " " << big_endian;
        ByteBuffer decoded;
        DecodeUtf16(bytes, big_endian, decoded);
        EXPECT_EQ(decoded.view(), text) << run << " " << big_endian;
      }
    }
  }
}

TEST(Utf8, UnpairedSurrogateIsWrittenAsReplacementCharacter) {
  std::string out;
  // The literal is split because "\x80b" would be read as one hex escape.
  AppendUtf8(
      "a\xED\xA0\x80"
      "b\xF0\x9F\x98\x80",
      out);
  // The lone ED A0 80 (U+D800) becomes EF BF BD, and the paired four-byte sequence is kept.
  EXPECT_EQ(out,
            "a\xEF\xBF\xBD"
            "b\xF0\x9F\x98\x80");
}

TEST(AsciiPrefixLength, StopsAtTheFirstByteAbove0x7FAndIsAsciiTextSeesIt) {
  // Sizes up to 39 cover the byte loop below eight and the overlapping last word of IsAsciiText.
  // at == size places no 0xC3 byte at all.
  for (std::size_t size = 0; size < 40; ++size) {
    for (std::size_t at = 0; at <= size; ++at) {
      std::string text(size, 'a');
      if (at < size) text[at] = '\xC3';
      EXPECT_EQ(AsciiPrefixLength(text), at) << size << " " << at;
      // The suffix is what follows the 0xC3 byte. For example, size 10 with at 3 gives 6.
      EXPECT_EQ(AsciiSuffixLength(text), at < size ? size - at - 1 : size) << size << " " << at;
      EXPECT_EQ(IsAsciiText(text), at == size) << size << " " << at;
    }
  }
}

TEST(FindText, FindsTheFirstOccurrenceAnywhere) {
  const std::string needle = "sourceMappingURL";
  // Positions on both sides of every 16- and 64-byte block edge, and near the end.
  for (std::size_t at = 0; at < 160; ++at) {
    for (const std::size_t tail : {0, 1, 2, 70}) {
      // The fill uses the needle's first byte and the tail uses its last, so near misses are
      // everywhere.
      const std::string text = std::string(at, 's') + needle + std::string(tail, 'L');
      EXPECT_EQ(FindText(text, needle), at) << at << " " << tail;
    }
  }
  // The final L is missing, so no match may run past the end of the text.
  EXPECT_EQ(FindText(std::string(100, 'x') + "sourceMappingUR", needle), std::string_view::npos);
  EXPECT_EQ(FindText("ab sourceMappingURLsourceMappingURL", needle), 3u);
  EXPECT_EQ(FindText("short", needle), std::string_view::npos);
  // Places where the first and the last byte agree but the rest does not.
  std::string decoys;
  // Each decoy is 16 bytes, as long as the needle, with 's' and 'L' where the needle has them.
  // Nine decoys make 144 bytes.
  for (int i = 0; i < 9; ++i) decoys += "s" + std::string(14, 'x') + "L";
  EXPECT_EQ(FindText(decoys + needle + decoys, needle), decoys.size());
  EXPECT_EQ(FindText(decoys + decoys, needle), std::string_view::npos);
}

TEST(Utf16Prefix, CountsCodeUnitsAndKeepsTheHighHalfOfACutPair) {
  std::string scratch;
  // The result is copied because the view may point into `scratch`, which the next call
  // overwrites.
  const auto Utf16Prefix = [&scratch](std::string_view text, std::size_t units) {
    return std::string(orvelle::Utf16Prefix(text, units, scratch));
  };
  EXPECT_EQ(Utf16Prefix("mappit_1(\"main", 10), "mappit_1(\"");
  EXPECT_EQ(Utf16Prefix("short", 10), "short");
  // Each two-byte character is one unit, so 2 units take 4 bytes.
  EXPECT_EQ(Utf16Prefix("\xC3\xA4\xC3\xB6x", 2), "\xC3\xA4\xC3\xB6");
  EXPECT_EQ(Utf16Prefix("\xC3\xA4\xC3\xB6", 10), "\xC3\xA4\xC3\xB6");
  // U+1F600 is two code units: a cut after its first keeps U+D83D alone.
  EXPECT_EQ(Utf16Prefix("ab\xF0\x9F\x98\x80", 3), "ab\xED\xA0\xBD");
  EXPECT_EQ(Utf16Prefix("ab\xF0\x9F\x98\x80", 4), "ab\xF0\x9F\x98\x80");
}

TEST(AppendUtf8C1Escaped, WritesTheUtf8OfEachC1ControlAsItsCodePoint) {
  const struct {
    std::string_view bytes, escaped;
  } cases[] = {
      {"", ""},
      {"-\xC2\x85"
       "a.js",
       "-\\x85a.js"},
      {"\xC2\x80\xC2\x9F\xC2\xA0\xC2\x7F", "\\x80\\x9F\xC2\xA0\xC2\x7F"},
      {"\xC2\xC2\x9B", "\xC2\\x9B"},
      {"\x85 \xC2", "\x85 \xC2"},
      {"\x1B stays", "\x1B stays"},
  };
  for (const auto& c : cases) {
    // The leading "[" checks that the text is appended and not replacing what `out` holds.
    std::string out = "[";
    AppendUtf8C1Escaped(c.bytes, out);
    EXPECT_EQ(out, "[" + std::string(c.escaped)) << c.bytes;
  }
}

TEST(AppendControlEscaped, WritesEveryControlCharacterAsItsCodePoint) {
  const struct {
    std::string_view text;
    bool keep_line_ends;
    std::string_view escaped;
  } cases[] = {
      {"plain name.src", false, "plain name.src"},
      {"a\tb\\c", false, "a\tb\\c"},
      {"\x1B]0;pwned\x07\x1B[2K", false, "\\x1B]0;pwned\\x07\\x1B[2K"},
      {std::string_view("\0\x1F\x7F", 3), false, "\\x00\\x1F\\x7F"},
      {"\xC2\x80 \xC2\x9B \xC2\x9F \xC2\xA0 \xC3\xA4", false,
       "\\x80 \\x9B \\x9F \xC2\xA0 \xC3\xA4"},
      {"\xC2", false, "\xC2"},
      {"line\r\n", false, "line\\x0D\\x0A"},
      {"line\r\n", true, "line\r\n"},
      {"done\r\r\n", true, "done\r\r\n"},
      {"a\rb\nc\r", true, "a\\x0Db\\x0Ac\\x0D"},
  };
  for (const auto& c : cases) {
    std::string out = "[";
    AppendControlEscaped(c.text, c.keep_line_ends, out);
    EXPECT_EQ(out, "[" + std::string(c.escaped)) << c.text;
  }
}

}  // namespace
}  // namespace orvelle
