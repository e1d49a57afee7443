/*
 * Tests the marker readers one table at a time: ParseMarkerNumber for the number rule, ReadMarker
 * for the plain reading, ReadScriptMarker for the JavaScript-string reading, and MarkerProblem and
 * ScriptMarkerProblem for the warning texts. Each table pairs an input line with the status,
 * source and line number it should give, and ExpectMarker checks all three with the line as the
 * failure message. One test ties ReadMarker's own number reading to ParseMarkerNumber so the two
 * cannot drift apart. Another slides markers across byte offsets so that a block-wise search is
 * checked at every alignment.
 */
#include "mapgen/marker.h"

#include <gtest/gtest.h>

#include <string>

namespace orvelle {
namespace {

// Hex takes "$", "x" or "0x" and keeps at most eight significant digits, wrapping into int32:
// "$FFFFFFFF" gives -1 and "$80000000" gives INT32_MIN, while "$100000000" has nine significant
// digits and gives nothing. Decimal must fit: "2147483647" reads, "2147483648" does not. Only
// leading spaces are skipped, so a tab or any trailing character fails the whole text.
TEST(ParseMarkerNumber, ReadsTheWholeTextOrNothing) {
  const struct {
    std::string_view text;
    std::optional<std::int32_t> value;
  } cases[] = {
      {"12", 12},
      {"0012", 12},
      {"   7", 7},
      {"+5", 5},
      {"-4", -4},
      {"0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", INT32_MIN},
      {"2147483648", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"$10", 16},
      {"x10", 16},
      {"X1f", 31},
      {"0x10", 16},
      {"0XfF", 255},
      {"$FFFFFFFF", -1},
      {"$80000000", INT32_MIN},
      {"-$10", -16},
      {"$000000000010", 16},         // leading zeros are not significant
      {"$100000000", std::nullopt},  // nine significant digits
      {"$", std::nullopt},
      {"0x", std::nullopt},
      {"$0x10", std::nullopt},
      {"12 ", std::nullopt},
      {"\t12", std::nullopt},
      {"- 5", std::nullopt},
      {"+-5", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"12)", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"\xEF\xBC\x91", std::nullopt},  // a full-width digit is no digit
  };
  // The text is printed between quotes so that leading or trailing spaces show in a failure.
  for (const auto& c : cases) {
    EXPECT_EQ(ParseMarkerNumber(c.text), c.value) << '"' << c.text << '"';
  }
}

// A line and the marker that a reading finds in it.
struct MarkerCase {
  std::string_view line;
  MarkerStatus status;
  // A reading that finds no marker or no usable colon leaves the source empty and the line number
  // -1. With kBadNumber the name before the colon still comes back.
  std::string_view source;
  std::int32_t linenum;
};

void ExpectMarker(const Marker& m, const MarkerCase& c) {
  EXPECT_EQ(m.status, c.status) << c.line;
  EXPECT_EQ(m.srcfilename, c.source) << c.line;
  EXPECT_EQ(m.linenum, c.linenum) << c.line;
}

// The plain reading matches the lower-case prefix exactly, with the quote straight after the
// parenthesis. Only the first marker on a line counts, and the name ends at the first colon, so
// "C:\\src\\main.src:12" gives the source "C" and a bad number. The argument runs to the closing
// quote and parenthesis, so `main.src:3", "x` makes the number text `3", "x` and gives kBadNumber.
// A missing close also reports kNoColon.
TEST(ReadMarker, FindsTheFirstMarkerAndItsArgument) {
  const MarkerCase cases[] = {
      {"mappit_1(\"main.src:12\");", MarkerStatus::kValid, "main.src", 12},
      {"  x = 1; mappit_1(\"lib/util.src:7\") // note", MarkerStatus::kValid, "lib/util.src", 7},
      {"var a = 1;", MarkerStatus::kNone, "", -1},
      {"mappit_1(\"main.src: 12\");", MarkerStatus::kValid, "main.src", 12},
      {"f(); mappit_1(\"main.src:$10\")", MarkerStatus::kValid, "main.src", 16},
      {"mappit_1(\"main.src:3\") + g(\"q\")", MarkerStatus::kValid, "main.src", 3},
      {"mappit_1(\"main.src:12\"); mappit_1(\"util.src:3\");", MarkerStatus::kValid, "main.src",
       12},
      {"mappit_1(\":5\")", MarkerStatus::kValid, "", 5},
      {"mappit_1(\"main.src:2147483647\")", MarkerStatus::kValid, "main.src", 2147483647},
      {"MAPPIT_1(\"main.src:5\")", MarkerStatus::kNone, "", -1},
      {"mappit_1( \"main.src:5\")", MarkerStatus::kNone, "", -1},
      {"mappit_1(\"main.src\");", MarkerStatus::kNoColon, "", -1},
      {"mappit_1(\"main.src:12\"", MarkerStatus::kNoColon, "", -1},
      {"mappit_1(\"\")", MarkerStatus::kNoColon, "", -1},
      {"mappit_1(\"C:\\src\\main.src:12\");", MarkerStatus::kBadNumber, "C", -1},
      {"mappit_1(\"main.src:0\");", MarkerStatus::kBadNumber, "main.src", -1},
      {"mappit_1(\"main.src:-4\");", MarkerStatus::kBadNumber, "main.src", -1},
      {"mappit_1(\"main.src:12 \");", MarkerStatus::kBadNumber, "main.src", -1},
      {"mappit_1(\"main.src:3\", \"x\")", MarkerStatus::kBadNumber, "main.src", -1},
      {"mappit_1(\"main.src:2147483648\")", MarkerStatus::kBadNumber, "main.src", -1},
      {"mappit_mappit_1(\"a:1\")", MarkerStatus::kValid, "a", 1},
      {"mappit_1(\"a:007\")", MarkerStatus::kValid, "a", 7},
      {"mappit_1(\"a:+7\")", MarkerStatus::kValid, "a", 7},
  };
  for (const auto& c : cases) {
    ExpectMarker(ReadMarker(c.line), c);
  }
}

TEST(ReadMarker, ReadsTheLineNumberByTheNumberRule) {
  // The marker reads plain decimal numbers itself; every text must give what
  // ParseMarkerNumber gives, near the width it reads itself above all.
  for (const std::string_view number :
       {"1",           "7",         "0",          "00",         "000000001",  "012345678",
        "123456789",   "999999999", "0999999999", "1000000000", "2147483647", "2147483648",
        "99999999999", "",          " 5",         "+5",         "-5",         "5 ",
        "0x10",        "$10",       "x1F",        "1e3",        "12a",        "4294967295",
        "4294967297",  "/1",        ":1"}) {
    // Only the number text varies, so the source must come back as "a.src" whether the number
    // reads or not.
    const std::string line = "mappit_1(\"a.src:" + std::string(number) + "\")";
    const Marker marker = ReadMarker(line);
    const std::optional<std::int32_t> value = ParseMarkerNumber(number);
    SCOPED_TRACE(line);
    // A number that ParseMarkerNumber reads but that is below 1, such as "0" or "-5", still counts
    // as a bad line number.
    if (value && *value >= 1) {
      EXPECT_EQ(marker.status, MarkerStatus::kValid);
      EXPECT_EQ(marker.linenum, *value);
    } else {
      EXPECT_EQ(marker.status, MarkerStatus::kBadNumber);
    }
    EXPECT_EQ(marker.srcfilename, "a.src");
  }
}

TEST(ReadMarker, FindsTheMarkerAtEveryPlaceInALine) {
  // Markers at every place around 16-byte blocks and near the end of the
  // line, after look-alikes that a search must pass over.
  for (const std::string_view before :
       {"", "f(\"x\"); ", "mappit_2(\"a:1\") (\"", "appit_1(\"b:2\")"}) {
    // Forty pads move the marker over more than two 16-byte blocks, so every alignment of the
    // prefix is tried.
    for (std::size_t pad = 0; pad < 40; ++pad) {
      for (const std::string_view after : {"mappit_1(\"a.src:3\")", "mappit_1(\"", "mappit_1("}) {
        const std::string line = std::string(before) + std::string(pad, ' ') + std::string(after);
        const Marker m = ReadMarker(line);
        // The "mappit_2(" and "appit_1(" look-alikes do not match the full prefix, so find gives
        // the only true marker start, or npos.
        const std::size_t at = line.find("mappit_1(\"");
        if (at == std::string::npos) {
          EXPECT_EQ(m.status, MarkerStatus::kNone) << line;
        } else if (after.size() > 10) {
          EXPECT_EQ(m.status, MarkerStatus::kValid) << line;
          // The source is a view into the line itself, starting just after the 10-byte prefix, not
          // a copy.
          EXPECT_EQ(m.srcfilename.data(), line.data() + at + 10) << line;
        } else {
          EXPECT_EQ(m.status, MarkerStatus::kNoColon) << line;
        }
      }
    }
  }
}

// In the last case the message is about the first marker: "-$1" reads as -1 and so is below 1,
// even though a later marker on the line is valid.
TEST(MarkerProblem, SaysWhyAMarkerCannotBeRead) {
  const struct {
    std::string_view line;
    MarkerStatus status;
    std::string_view problem;
  } cases[] = {
      {"mappit_1(\"a.src\")", MarkerStatus::kNoColon,
       "marker has no ':' between the source name and the line number"},
      {"mappit_1(\"\")", MarkerStatus::kNoColon, "marker names no source and line"},
      {"mappit_1(\"a.src:1)", MarkerStatus::kNoColon, "marker has no closing '\")'"},
      {"mappit_1(\"a.src:1 \")", MarkerStatus::kBadNumber,
       "marker line number is not a whole number"},
      {"mappit_1(\"a.src:\")", MarkerStatus::kBadNumber,
       "marker line number is not a whole number"},
      {"mappit_1(\"a.src:0\")", MarkerStatus::kBadNumber, "marker line number is below 1"},
      {"x mappit_1(\"a.src:-$1\") mappit_1(\"b:1\")", MarkerStatus::kBadNumber,
       "marker line number is below 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadMarker(c.line).status, c.status) << c.line;
    EXPECT_EQ(MarkerProblem(c.line), c.problem) << c.line;
  }
}

TEST(ReadScriptMarker, ReadsTheArgumentAsAJavaScriptString) {
  const MarkerCase cases[] = {
      {"mappit_1(\"main.src:12\");", MarkerStatus::kValid, "main.src", 12},
      {"var a;", MarkerStatus::kNone, "", -1},
      // The number follows the last ":"; a backslash is a separator.
      {R"(mappit_1("C:\\proj\\src\\app.src:3"))", MarkerStatus::kValid, "C:/proj/src/app.src", 3},
      {"mappit_1(\"C:/p/a.src:3\")", MarkerStatus::kValid, "C:/p/a.src", 3},
      {R"(mappit_1("lib\\util.src:4"))", MarkerStatus::kValid, "lib/util.src", 4},
      {R"(mappit_1("lib\util.src:4"))", MarkerStatus::kBadString, "", -1},  // \u needs hex
      {R"(mappit_1("lib\qtil.src:4"))", MarkerStatus::kValid, "libqtil.src", 4},
      {R"(mappit_1("caf\u00e9.src:5"))", MarkerStatus::kValid, "caf\xC3\xA9.src", 5},
      {R"(mappit_1("caf\xe9.src:5"))", MarkerStatus::kValid, "caf\xC3\xA9.src", 5},
      {R"(mappit_1("\u{1F600}.src:6"))", MarkerStatus::kValid, "\xF0\x9F\x98\x80.src", 6},
      {R"(mappit_1("\uD83D\uDE00.src:6"))", MarkerStatus::kValid, "\xF0\x9F\x98\x80.src", 6},
      {R"(mappit_1("a\"b.src:7"))", MarkerStatus::kValid, "a\"b.src", 7},
      {R"(mappit_1("a\'b\tc\0.src:7"))", MarkerStatus::kValid, std::string_view("a'b\tc\0.src", 10),
       7},
      {"mappit_1(\"a\\\xE2\x80\xA8"
       "b.src:8\")",
       MarkerStatus::kValid, "ab.src", 8},
      {R"(mappit_1("a\")b.src:9"))", MarkerStatus::kValid, "a\")b.src", 9},
      // The string ends at its quote, which ")" must follow.
      {R"(mappit_1("a.src:3", "x"))", MarkerStatus::kNoColon, "", -1},
      {R"(mappit_1("a"+"b.src:3"))", MarkerStatus::kNoColon, "", -1},
      {R"(mappit_1("a.src:3\"))", MarkerStatus::kNoColon, "", -1},
      {R"(mappit_1("a.src:3\)", MarkerStatus::kNoColon, "", -1},
      {"mappit_1(\"a.src\")", MarkerStatus::kNoColon, "", -1},
      {"mappit_1(\"a.src:x\")", MarkerStatus::kBadNumber, "a.src", -1},
      {R"(mappit_1("a.src:\x33"))", MarkerStatus::kValid, "a.src", 3},
      // The number read from the end: its common form and every other.
      {"mappit_1(\"a:b:007\")", MarkerStatus::kValid, "a:b", 7},
      {"mappit_1(\":5\")", MarkerStatus::kValid, "", 5},
      {"mappit_1(\"a:123456789\")", MarkerStatus::kValid, "a", 123456789},
      {"mappit_1(\"a:2147483647\")", MarkerStatus::kValid, "a", 2147483647},
      {"mappit_1(\"a:2147483648\")", MarkerStatus::kBadNumber, "a", -1},
      {"mappit_1(\"a:0000000001\")", MarkerStatus::kValid, "a", 1},
      {"mappit_1(\"a:0\")", MarkerStatus::kBadNumber, "a", -1},
      {"mappit_1(\"a:-3\")", MarkerStatus::kBadNumber, "a", -1},
      {"mappit_1(\"a: 3\")", MarkerStatus::kValid, "a", 3},
      {"mappit_1(\"a:$1F\")", MarkerStatus::kValid, "a", 31},
      {"mappit_1(\"a3\")", MarkerStatus::kNoColon, "", -1},
      {"mappit_1(\"a:\")", MarkerStatus::kBadNumber, "a", -1},
      {R"(mappit_1("\uD800.src:1"))", MarkerStatus::kBadString, "", -1},
      {"mappit_1(\"\xED\xA0\x80.src:1\")", MarkerStatus::kBadString, "", -1},
      {R"(mappit_1("\1.src:1"))", MarkerStatus::kBadString, "", -1},
  };
  // One buffer serves every case, as the scan reuses its own across lines, so each result must not
  // depend on what an earlier line left in it.
  std::string decoded;
  for (const auto& c : cases) {
    ExpectMarker(ReadScriptMarker(c.line, decoded), c);
  }
}

// A string that does not decode gets the fixed lead sentence and the name of its first bad escape.
TEST(ScriptMarkerProblem, SaysWhyAStringIsNoLiteral) {
  const struct {
    std::string_view line;
    std::string_view problem;
  } cases[] = {
      {R"(mappit_1("\uD800.src:1"))", "a lone surrogate"},
      {R"(mappit_1("\uDC00\uD800.src:1"))", "a lone surrogate"},
      {R"(mappit_1("a\uD83D"))", "a lone surrogate"},
      {R"(mappit_1("\12.src:1"))", "an octal escape"},
      {R"(mappit_1("\01.src:1"))", "an octal escape"},
      {R"(mappit_1("\8.src:1"))", "the escape '\\8' or '\\9'"},
      {R"(mappit_1("\x4.src:1"))", "'\\x' without two hexadecimal digits"},
      {R"(mappit_1("\u12.src:1"))", "'\\u' without four hexadecimal digits"},
      {R"(mappit_1("\u{}.src:1"))", "'\\u{' without hexadecimal digits and '}'"},
      {R"(mappit_1("\u{110000}.src:1"))", "a code point beyond U+10FFFF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScriptMarkerProblem(c.line),
              "marker string is no valid JavaScript string: it holds " + std::string(c.problem))
        << c.line;
  }
  // For strings that decode, the messages are those of the plain reading, judged on the decoded
  // text. "a\\src" decodes with a slash and no colon, and "\x31 " decodes to "1 ", which is not a
  // whole number.
  EXPECT_EQ(ScriptMarkerProblem(R"(mappit_1("a.src:1" + x))"), "marker has no closing '\")'");
  EXPECT_EQ(ScriptMarkerProblem(R"(mappit_1("a\\src"))"),
            "marker has no ':' between the source name and the line number");
  EXPECT_EQ(ScriptMarkerProblem(R"(mappit_1("C:\\a.src:0"))"), "marker line number is below 1");
  EXPECT_EQ(ScriptMarkerProblem(R"(mappit_1("a.src:\x31 "))"),
            "marker line number is not a whole number");
}

}  // namespace
}  // namespace orvelle
