/*
 * Tests the ignore-list matcher on a table of patterns and names, the shape of ContentDigest's
 * UUID and how it reacts to each piece, and the recognizer of debug ID lines.
 */
#include "mapgen/map_fields.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace orvelle {
namespace {

TEST(MatchesPattern, StarsAndQuestionMarksOverTheWholeName) {
  const struct {
    std::string_view pattern;
    std::string_view name;
    bool matches;
  } cases[] = {
      {"lib/a.src", "lib/a.src", true},
      {"lib/a.src", "lib/a.srcx", false},
      {"lib/*", "lib/a.src", true},
      {"lib/*", "lib/sub/a.src", false},
      {"lib/**", "lib/sub/a.src", true},
      {"**/vendor/**", "src/vendor/x/y.src", true},
      {"**/vendor/**", "vendor/y.src", false},
      {"**vendor/**", "vendor/y.src", true},
      {"*.src", "a.src", true},
      {"*.src", "lib/a.src", false},
      {"**.src", "lib/a.src", true},
      {"?.src", "a.src", true},
      {"?.src", "ab.src", false},
      {"a?b", "a/b", false},
      {"caf?.src", "caf\xC3\xA9.src", true},
      {"*", "", true},
      {"?", "", false},
      {"", "", true},
      {"file:///C:/**", "file:///C:/proj/a.src", true},
      {"*a*b*", "xaybz", true},
      {"*a*b*", "xbya", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  }
}

TEST(ContentDigest, GivesAUuidThatFollowsEveryPiece) {
  const auto uuid = [](std::initializer_list<std::string_view> pieces) {
    ContentDigest digest;
    for (const std::string_view piece : pieces) digest.Add(piece);
    return digest.Uuid();
  };
  const std::string one = uuid({"a", "b"});
  EXPECT_EQ(one, uuid({"a", "b"}));
  ASSERT_EQ(one.size(), 36u);
  // Index 14 is the first digit of the third group, byte 6's high half, where the version goes.
  EXPECT_EQ(one[14], '4') << "the version";
  // Index 19 is the first digit of the fourth group; the variant bits 10 leave only 8, 9, a or b
  // there.
  EXPECT_NE(std::string("89ab").find(one[19]), std::string::npos) << "the variant";
  std::set<std::string> seen{one};
  // Each differs from {"a", "b"} only in joining, order, content, an added empty piece, no pieces
  // or a missing one, and every one must give a new UUID.
  for (const auto& other : {uuid({"ab"}), uuid({"b", "a"}), uuid({"a", "c"}), uuid({"a", "b", ""}),
                            uuid({}), uuid({"a"})}) {
    EXPECT_TRUE(seen.insert(other).second) << other;
  }
}

TEST(IsDebugIdLine, KnowsTheCommentLine) {
  EXPECT_TRUE(IsDebugIdLine(DebugIdLine("85314830-023f-4cf1-a267-535f4e37bb17")));
  EXPECT_TRUE(IsDebugIdLine("  //@ debugId=x"));
  // Code before the comment keeps the line from counting, since only blanks may come before it.
  EXPECT_FALSE(IsDebugIdLine("var debugId = 1; //# debugId=x"));
  EXPECT_FALSE(IsDebugIdLine("// debugId=x"));
  EXPECT_FALSE(IsDebugIdLine(""));
}

}  // namespace
}  // namespace orvelle
