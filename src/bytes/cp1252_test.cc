/*
 * Tests Windows-1252 conversion. All 256 bytes decode and encode back unchanged. Sample bytes
 * decode to the expected internal-form bytes. Each character the code page lacks encodes as one
 * question mark.
 */
#include "bytes/cp1252.h"

#include <gtest/gtest.h>

namespace orvelle {
namespace {

TEST(Cp1252, EveryByteDecodesAndEncodesBackUnchanged) {
  std::string all;
  // Includes the five unassigned bytes, whose C1 mapping keeps the round trip exact.
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  ByteBuffer text;
  text.Append(all);
  DecodeCp1252(text);
  std::string back;
  AppendCp1252(text.view(), back);
  EXPECT_EQ(back, all);
}

TEST(Cp1252, DecodesToTheCodePageCharacters) {
  const struct {
    std::string_view bytes;
    std::string_view text;
  } cases[] = {
      {"abc", "abc"},
      {"\x80", "\xE2\x82\xAC"},  // euro sign
      {"\x81", "\xC2\x81"},      // unassigned: U+0081
      {"\x9F", "\xC5\xB8"},      // U+0178
      {"Gr\xF6\xDF"
       "e",
       "Gr\xC3\xB6\xC3\x9F"
       "e"},
  };
  // Each case uses a fresh buffer because DecodeCp1252 rewrites it in place.
  for (const auto& c : cases) {
    ByteBuffer text;
    text.Append(c.bytes);
    DecodeCp1252(text);
    EXPECT_EQ(text.view(), c.text);
  }
}

TEST(Cp1252, CharactersItLacksBecomeOneQuestionMarkEach) {
  std::string out;
  // U+0100, U+4E2D, U+1F600 (a pair counts once), a lone surrogate, U+0080.
  AppendCp1252("a\xC4\x80\xE4\xB8\xAD\xF0\x9F\x98\x80\xED\xA0\x80\xC2\x80z", out);
  // U+0080 is lacked too: byte 0x80 is the euro sign, so it gives "?".
  EXPECT_EQ(out, "a?????z");
}

}  // namespace
}  // namespace orvelle
