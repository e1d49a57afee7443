/*
 * Checks plain Base64 against fixed vectors and checks the VLQ digits of set values at the edges
 * of the accepted range. It also checks that rejected values fail with the stated kind and
 * message, leaving the buffer untouched, and that a sweep of values decodes back to itself.
 */
#include "encoder/base64_vlq.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "testing/expect_failure.h"
#include "text/failure.h"

namespace orvelle {
namespace {

std::string Encoded(std::int32_t i) {
  // Seven characters is the most EncodeBase64VLQ writes for any accepted value.
  char digits[7];
  return std::string(digits, static_cast<std::size_t>(EncodeBase64VLQ(i, digits)));
}

TEST(AppendBase64, GivesTheTestVectorsOfRfc4648) {
  // RFC 4648, section 10; then the two last digits of the alphabet and zeros.
  const struct {
    std::string_view bytes;
    std::string_view base64;
  } cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\xFB\xFF\xBF", "+/+/"},
      {std::string_view("\0\0", 2), "AAA="},
  };
  for (const auto& c : cases) {
    // The "x" prefix checks that AppendBase64 appends after existing text instead of overwriting
    // it.
    std::string out = "x";
    AppendBase64(c.bytes, out);
    EXPECT_EQ(out, "x" + std::string(c.base64)) << c.bytes;
  }
}

TEST(EncodeBase64VLQ, EncodesTheAcceptedRange) {
  const struct {
    std::int32_t value;
    std::string_view text;
  } cases[] = {
      {0, "A"},
      {1, "C"},
      {-1, "D"},
      {2, "E"},
      {-2, "F"},
      {15, "e"},
      {16, "gB"},
      {-16, "hB"},
      {31, "+B"},
      {512, "ggB"},
      {1000, "w+B"},
      {16384, "gggB"},
      {1073741823, "+/////B"},
      {-1073741823, "//////B"},
  };
  for (const auto& c : cases) EXPECT_EQ(Encoded(c.value), c.text) << c.value;
}

TEST(EncodeBase64VLQ, RejectsLargerMagnitudes) {
  const struct {
    std::int32_t value;
    ErrorKind kind;
    std::string_view message;
  } cases[] = {
      {1073741824, ErrorKind::kRangeError, "EncodeBase64VLQ"},
      {-1073741824, ErrorKind::kRangeError, "EncodeBase64VLQ"},
      {2147483647, ErrorKind::kRangeError, "EncodeBase64VLQ"},
      {-2147483647, ErrorKind::kRangeError, "EncodeBase64VLQ"},
      {INT32_MIN, ErrorKind::kIntOverflow, "Integer overflow"},
  };
  for (const auto& c : cases) {
    // The '?' fill detects any digit written before the throw.
    char digits[7] = {'?', '?', '?', '?', '?', '?', '?'};
    SCOPED_TRACE(c.value);
    testing::ExpectFailure([&] { EncodeBase64VLQ(c.value, digits); }, c.kind, c.message);
    EXPECT_EQ(std::string_view(digits, 7), "???????") << c.value << ": digits written";
  }
}

TEST(EncodeBase64VLQ, DecodesBackForASweepOfValues) {
  // Every digit but the last carries the continuation bit, the last never.
  for (std::int64_t v = -1073741823; v <= 1073741823; v += 9973) {
    const std::string text = Encoded(static_cast<std::int32_t>(v));
    std::uint64_t folded = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
      const auto d = static_cast<std::uint64_t>(Base64Chars.find(text[k]));
      // The continuation bit must be set on every digit except the last and clear on the last.
      ASSERT_EQ(d >= 32, k + 1 < text.size()) << v;
      folded |= (d & 31) << (5 * k);
    }
    // Bit 0 is the sign and the rest the magnitude; the 64-bit fold holds all 35 bits of seven
    // digits.
    const std::int64_t decoded = (folded & 1) ? -static_cast<std::int64_t>(folded >> 1)
                                              : static_cast<std::int64_t>(folded >> 1);
    ASSERT_EQ(decoded, v);
  }
}

}  // namespace
}  // namespace orvelle
