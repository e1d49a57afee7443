/*
 * Checks SimpleCaseFold on chosen code points, both folding and fixed ones, and above U+10FFFF. It
 * then checks every code point from U+0000 to U+10FFFF: each result stays in range and folds to
 * itself.
 */
#include "bytes/case_fold.h"

#include <gtest/gtest.h>

namespace orvelle {
namespace {

// Each 0x0100 and 0x0101 pair, and each 0x012E and 0x012F pair, checks a step-2 range's folded
// member and its in-between member. 0x1E921 is the last member of its range, and its target
// 0x1E943 stays unchanged. 0x110000 lies past the table.
TEST(CaseFold, FoldsAsUnicodeSimpleCaseFolding) {
  const struct {
    char32_t cp;
    char32_t folded;
  } cases[] = {
      {U'A', U'a'},         {U'Z', U'z'},         {U'a', U'a'},
      {U'@', U'@'},         {U'[', U'['},         {0x00B5, 0x03BC},
      {0x00C0, 0x00E0},     {0x00D7, 0x00D7},  // multiplication sign
      {0x00DF, 0x00DF},                        // sharp s folds to "ss" only in full folding
      {0x0100, 0x0101},     {0x0101, 0x0101},     {0x012E, 0x012F},
      {0x012F, 0x012F},     {0x0130, 0x0130},  // dotted capital I: full and Turkic folding only
      {0x0131, 0x0131},     {0x017F, U's'},       {0x0345, 0x03B9},
      {0x03A3, 0x03C3},     {0x03C2, 0x03C3},     {0x1E9E, 0x00DF},
      {0x2126, 0x03C9},     {0x212A, U'k'},       {0x13F8, 0x13F0},
      {0xAB70, 0x13A0},  // Cherokee small letters fold to capitals
      {0xFF21, 0xFF41},     {0xD800, 0xD800},     {0x10400, 0x10428},
      {0x1E900, 0x1E922},   {0x1E921, 0x1E943},   {0x1E943, 0x1E943},
      {0x10FFFF, 0x10FFFF}, {0x110000, 0x110000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SimpleCaseFold(c.cp), c.folded) << std::hex << static_cast<unsigned>(c.cp);
  }
}

TEST(CaseFold, AFoldedCodePointFoldsToItself) {
  // ASSERT stops at the first bad code point, so one wrong range reports once, not thousands of
  // times.
  for (char32_t cp = 0; cp <= 0x10FFFF; ++cp) {
    const char32_t folded = SimpleCaseFold(cp);
    ASSERT_LE(folded, char32_t{0x10FFFF}) << std::hex << static_cast<unsigned>(cp);
    // A fold to a code point that folds again would fail here.
    ASSERT_EQ(SimpleCaseFold(folded), folded) << std::hex << static_cast<unsigned>(cp);
  }
}

}  // namespace
}  // namespace orvelle
