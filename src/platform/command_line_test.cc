#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace orvelle::platform {
namespace {

std::string Narrow(const std::u16string& text) {
  std::string out;
  for (const char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

TEST(SplitCommandLine, FollowsTheSplittingRule) {
  const struct {
    std::u16string_view line;
    std::u16string_view first;  // empty: no argument
    std::size_t count;
  } cases[] = {
      // The rows as a user types them after the program's name.
      {u"orvelle.exe a.js b.js", u"a.js", 2},
      {u"orvelle.exe \"my dir\\a.js\"", u"my dir\\a.js", 1},
      {u"orvelle.exe my dir\\a.js", u"my", 2},
      {u"orvelle.exe \"\" a.js", u"a.js", 1},
      {u"orvelle.exe a\"b c\".js", u"ab c.js", 1},
      {u"orvelle.exe \"a.js", u"a.js", 1},
      {u"orvelle.exe \"\"", u"", 0},
      {u"orvelle.exe", u"", 0},
      {u"", u"", 0},
      // The program's name is cut by the same rule, quotes and blanks included.
      {u"\"C:\\Program Files\\orvelle.exe\" a.js", u"a.js", 1},
      {u"\"C:\\Program Files\\orvelle.exe\"a.js", u"", 0},
      {u"\"\" orvelle.exe a.js", u"a.js", 1},
      // Every code unit from 1 to 32 separates; 127 and above do not.
      {u"x\ta.js\x01"
       u"b.js",
       u"a.js", 2},
      {u"x \x1F\x0D\x0A a.js   ", u"a.js", 1},
      {u"x a\x7F"
       u"b",
       u"a\x7F"
       u"b",
       1},
      {u"x a\u00A0b", u"a\u00A0b", 1},
      {u"x a\u3000b \u00C4rger.js", u"a\u3000b", 2},
      // No escape character: a backslash is ordinary, "" inside a piece adds nothing.
      {u"x \"a\\\" b\"", u"a\\", 2},
      {u"x a\"\"b", u"ab", 1},
      {u"x a\\\\\"b c\"", u"a\\\\b c", 1},
      // Pairs of quotes are skipped only where a piece would begin.
      {u"x \"\"\"\" \"\" a.js", u"a.js", 1},
      {u"x \"\"\" a\"", u" a", 1},
      {u"x \"", u"", 0},
      {u"x a.js \"", u"a.js", 1},
      {u"x \"\"a.js", u"a.js", 1},
      // A code unit 0 ends the text.
      {std::u16string_view(u"x a.js\0b.js", 11), u"a.js", 1},
  };
  for (const auto& c : cases) {
    const std::vector<std::u16string> args = SplitCommandLine(c.line);
    const std::string row = Narrow(std::u16string(c.line));
    EXPECT_EQ(args.size(), c.count) << row;
    if (c.first.empty()) {
      EXPECT_TRUE(args.empty()) << row;
    } else if (!args.empty()) {
      EXPECT_EQ(args.front(), c.first) << row;
    }
  }
}

TEST(SplitCommandLine, KeepsEveryArgumentInOrder) {
  const std::vector<std::u16string> expected = {u"a", u"b c", u"de"};
  // Quotes never stand for themselves: each one opens or closes a stretch.
  EXPECT_EQ(SplitCommandLine(u"p a \"b c\" \"d\"\"\"e\""), expected);
}

}  // namespace
}  // namespace orvelle::platform
