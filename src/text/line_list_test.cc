/*
 * Tests LineList, which splits text into lines at CR, LF and CR LF. It works out a file's encoding
 * from its mark or from a rule, and saves every line with CR LF or LF in that encoding. Each test
 * builds a list with SetText, or writes bytes into a ScopedTempDir and loads them, then edits it
 * with Add, PrependText, ReplaceLines, ReplacedText or Clear. It checks the lines through Lines or
 * LineVector and the saved bytes through dir.Read. The last test checks that LineWriter, fed in
 * pieces, writes the same bytes as a saved list.
 */
#include "text/line_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "testing/expect_failure.h"
#include "testing/reference_lines.h"
#include "testing/scoped_temp_dir.h"
#include "text/failure.h"

namespace orvelle {
namespace {

using testing::ExpectFailure;
using testing::ScopedTempDir;

// The lines as internal text, each in brackets.
std::string Lines(const LineList& list) {
  std::string out;
  // Counting the visited lines lets every test that goes through Lines also check that ForEachLine
  // and Count agree.
  std::int32_t count = 0;
  list.ForEachLine([&](std::string_view line) {
    out += "[" + std::string(line) + "]";
    ++count;
  });
  EXPECT_EQ(count, list.Count());
  return out;
}

// Unlike Lines, it keeps each line apart and does not check Count, for tests that look at parts of
// one line.
std::vector<std::string> LineVector(const LineList& list) {
  std::vector<std::string> lines;
  list.ForEachLine([&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

TEST(LineList, SplitsAtCrLfAndCrLf) {
  // The length 8 keeps the NUL inside the string; a plain literal would end at it.
  static const std::string kNulLines("[a\0b][c]", 8);
  // The rows show that a final break adds no empty line ("abc\n" is one line), that CR LF is one
  // break while LF CR is two ("a\n\rb" gives [a][][b]), and that NUL bytes stay inside a line.
  const struct {
    std::string_view text;
    std::string_view lines;
  } cases[] = {
      {"", ""},
      {"abc", "[abc]"},
      {"abc\r\n", "[abc]"},
      {"abc\r", "[abc]"},
      {"abc\n", "[abc]"},
      {"\r\n", "[]"},
      {"\r", "[]"},
      {"\n", "[]"},
      {"\n\n", "[][]"},
      {"a\r\n\r", "[a][]"},
      {"a\r\r\nb", "[a][][b]"},
      {"a\n\rb", "[a][][b]"},
      {"a\r\n\r\nb", "[a][][b]"},
      {"a\rb\nc\r\nd", "[a][b][c][d]"},
      {"a\xC2\x85"
       "b\xE2\x80\xA8"
       "c",
       "[a\xC2\x85"
       "b\xE2\x80\xA8"
       "c]"},  // only CR and LF break
      {std::string_view("a\0b\nc", 5), kNulLines},
  };
  for (const auto& c : cases) {
    LineList list;
    list.SetText(c.text);
    // The label prints the case's text with its control bytes escaped, so a failing row can be
    // found.
    EXPECT_EQ(Lines(list), c.lines) << ::testing::PrintToString(std::string(c.text));
  }
}

// The reference split of `text`, each line in brackets as Lines shows it.
std::string BracketedReferenceLines(std::string_view text) {
  std::string out;
  // testing::ReferenceLines gives the split each long text is compared with.
  for (const std::string_view line : testing::ReferenceLines(text)) {
    out.append("[").append(line).append("]");
  }
  return out;
}

// 5 first breaks, 3 second breaks, 140 positions, 7 gaps (0, 3, … 18) and 2 tails make 29400
// texts.
TEST(LineList, SplitsLongTextsWithBreaksAtEveryPlace) {
  // Breaks of every kind at every position around 16- and 64-byte
  // boundaries, CR LF across them included.
  for (const std::string_view first : {"\n", "\r", "\r\n", "\n\r", "\r\r\n"}) {
    for (const std::string_view second : {"\n", "\r\n", "\r"}) {
      for (std::size_t at = 0; at < 140; ++at) {
        for (std::size_t gap = 0; gap < 20; gap += 3) {
          // The tail is either short (0 to 6 bytes) or more than 64 bytes, so the text ends at
          // many places relative to the breaks.
          for (const std::size_t tail : {at % 7, 64 + at % 7}) {
            std::string text(at, 'a');
            text.append(first).append(gap, 'b').append(second).append(tail, 'c');
            LineList list;
            list.SetText(text);
            // ASSERT stops the loops at the first wrong split instead of reporting thousands.
            ASSERT_EQ(Lines(list), BracketedReferenceLines(text)) << ::testing::PrintToString(text);
          }
        }
      }
    }
  }
}

// Each row gives the file's bytes, the encoding found, the lines in internal (UTF-8) form and the
// bytes saved. For example, the ANSI byte E9 reads as C3 A9 and saves back as E9, and the two
// bytes EF BB are too short for the three-byte UTF-8 mark, so they load as ANSI text. A mark is
// written back as it was, and every line is ended with CR LF.
TEST(LineList, LoadsEveryEncodingAndSavesItBackWithCrLf) {
  const struct {
    std::string_view bytes;
    TextEncoding encoding;
    std::string_view lines;
    std::string_view saved;
  } cases[] = {
      {"", TextEncoding::kAnsi, "", ""},
      {"a\nb", TextEncoding::kAnsi, "[a][b]", "a\r\nb\r\n"},
      {"a\r\r\nb", TextEncoding::kAnsi, "[a][][b]", "a\r\n\r\nb\r\n"},
      {"a\r\n\r\n", TextEncoding::kAnsi, "[a][]", "a\r\n\r\n"},
      {"caf\xE9 \x80\x81\xFF", TextEncoding::kAnsi, "[caf\xC3\xA9 \xE2\x82\xAC\xC2\x81\xC3\xBF]",
       "caf\xE9 \x80\x81\xFF\r\n"},
      {"\xEF\xBB\xBF", TextEncoding::kUtf8, "", "\xEF\xBB\xBF"},
      {"\xEF\xBB\xBFx\xE2\x82\xAC\ry", TextEncoding::kUtf8, "[x\xE2\x82\xAC][y]",
       "\xEF\xBB\xBFx\xE2\x82\xAC\r\ny\r\n"},
      {"\xEF\xBB", TextEncoding::kAnsi, "[\xC3\xAF\xC2\xBB]",
       "\xEF\xBB\r\n"},  // too short for a mark
      {std::string_view("\xFF\xFE"
                        "A\0B",
                        5),
       TextEncoding::kUtf16LE, "[A]",
       std::string_view("\xFF\xFE"
                        "A\0\r\0\n\0",
                        8)},
      {std::string_view("\xFF\xFE\0\0"
                        "A\0",
                        6),
       TextEncoding::kUtf16LE, std::string_view("[\0A]", 4),
       std::string_view("\xFF\xFE\0\0A\0\r\0\n\0", 10)},
      {std::string_view("\xFE\xFF\0A\0\r\0\n", 8), TextEncoding::kUtf16BE, "[A]",
       std::string_view("\xFE\xFF\0A\0\r\0\n", 8)},
      {"\xFE\xFF", TextEncoding::kUtf16BE, "", "\xFE\xFF"},
  };
  for (const auto& c : cases) {
    // A fresh directory per row keeps one row's in.js and out.js from reaching the next.
    ScopedTempDir dir;
    dir.Write("in.js", c.bytes);
    LineList list;
    list.LoadFromFile(dir.Path("in.js"));
    const std::string label = ::testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(list.encoding(), c.encoding) << label;
    EXPECT_EQ(Lines(list), c.lines) << label;
    list.SaveToFile(dir.Path("out.js"));
    EXPECT_EQ(dir.Read("out.js"), c.saved) << label;
  }
}

TEST(LineList, UndecodableBytesFailAndLeaveTheLinesAlone) {
  // The bytes are a UTF-8 mark followed by C3 and a byte that cannot continue it, then each UTF-16
  // mark followed by a single byte.
  for (const std::string_view bytes :
       {std::string_view("\xEF\xBB\xBF\xC3\x28"), std::string_view("\xFF\xFE\x41"),
        std::string_view("\xFE\xFF\x41")}) {
    ScopedTempDir dir;
    dir.Write("bad.js", bytes);
    LineList list;
    list.SetText("kept");
    ExpectFailure([&] { list.LoadFromFile(dir.Path("bad.js")); }, ErrorKind::kEncodingError,
                  "No mapping for the Unicode character exists in the target multi-byte code page");
    EXPECT_EQ(Lines(list), "[kept]");
    // encoding() is an optional; it holds a value here although the load failed.
    EXPECT_TRUE(list.encoding().has_value());  // remembered before decoding
  }
}

// Clear empties the lines but keeps UTF-8 with its mark. The empty save writes only the mark, and
// each of the two added lines, "{" and "", gets CR LF.
TEST(LineList, ClearKeepsTheEncodingForTheNextSave) {
  ScopedTempDir dir;
  dir.Write("in.js", "\xEF\xBB\xBFold");
  LineList list;
  list.LoadFromFile(dir.Path("in.js"));
  list.Clear();
  list.SaveToFile(dir.Path("empty.map"));
  EXPECT_EQ(dir.Read("empty.map"), "\xEF\xBB\xBF");
  list.Add("{");
  list.Add("");
  list.SaveToFile(dir.Path("two.map"));
  EXPECT_EQ(dir.Read("two.map"), "\xEF\xBB\xBF{\r\n\r\n");
}

TEST(LineList, AnsiBytesStayBytesAndAddedTextIsStoredInTheirForm) {
  // Every byte but CR and LF, so that the file is one line.
  std::string all;
  // all holds 254 bytes: 0 to 255 without 13 and 10.
  for (int b = 0; b < 256; ++b) {
    if (b != '\r' && b != '\n') all.push_back(static_cast<char>(b));
  }
  ScopedTempDir dir;
  dir.Write("in.js", all + "\n\xE9t\xE9");
  LineList list;
  list.LoadFromFile(dir.Path("in.js"));
  // The lines read as text (Windows-1252 here: every byte is a character).
  std::vector<std::string> lines = LineVector(list);
  ASSERT_EQ(lines.size(), 2u);
  // Bytes 0 to 7F minus CR and LF are 126 (0x7E) bytes, the same in both forms. At index 0x7E
  // comes byte 80 (E2 82 AC, three bytes), then 81 (C2 81, two bytes): the five bytes checked
  // next.
  EXPECT_EQ(lines[0].substr(0, 0x7E), all.substr(0, 0x7E));
  EXPECT_EQ(lines[0].substr(0x7E, 5), "\xE2\x82\xAC\xC2\x81");  // 80 is the euro sign
  EXPECT_EQ(lines[1], "\xC3\xA9t\xC3\xA9");
  // The euro sign is 80; the code page has no character like U+540D.
  list.PrependText("// \xE2\x82\xAC \xE5\x90\x8D");
  lines = LineVector(list);
  EXPECT_EQ(lines[0], "// \xE2\x82\xAC ?");  // what the file will hold, read back
  list.SaveToFile(dir.Path("out.js"));
  // The prepended line comes first, then the 254-byte line as it was read and "\xE9t\xE9", each
  // ended with CR LF.
  EXPECT_EQ(dir.Read("out.js"), "// \x80 ?\r\n" + all + "\r\n\xE9t\xE9\r\n");
  list.Clear();  // a cleared list holds internal text again
  list.Add("\xC3\xA9");
  EXPECT_EQ(Lines(list), "[\xC3\xA9]");
  list.SaveToFile(dir.Path("out.map"));
  EXPECT_EQ(dir.Read("out.map"), "\xE9\r\n");
}

TEST(LineList, PrependedLinesComeFirstHoweverMany) {
  // The added texts are one line, four lines with mixed breaks, and six lines.
  for (const std::string_view added : {"x", "1\n2\r3\r\n4", "1\n2\n3\n4\n5\n6"}) {
    ScopedTempDir dir;
    dir.Write("in.js", "a\nb\n");
    LineList list;
    list.LoadFromFile(dir.Path("in.js"));
    list.PrependText(added);
    list.PrependText("top");
    list.Add("end");
    LineList expected;
    // "top", prepended last, comes before `added`. The list is also saved, so a loaded and edited
    // list must save the same bytes as one set from the whole text.
    expected.SetText("top\n" + std::string(added) + "\na\nb\nend");
    EXPECT_EQ(Lines(list), Lines(expected)) << added;
    list.SaveToFile(dir.Path("out.js"));
    expected.SaveToFile(dir.Path("expected.js"));
    EXPECT_EQ(dir.Read("out.js"), dir.Read("expected.js")) << added;
  }
}

TEST(LineList, ReplacedLinesTakeTheirPlaceInEveryBreakForm) {
  // The fields are the file bytes after a UTF-8 mark, the index and count of the lines replaced,
  // the new text, and the lines after. A count of 0 inserts before the index, index 5 past two
  // lines appends, and "1\n2\n3" over two lines gives three lines.
  const struct {
    std::string_view bytes;
    std::int32_t index, count;
    std::string_view text;
    std::string_view lines;
  } cases[] = {
      {"#!x\ny", 1, 0, "ref", "[#!x][ref][y]"},
      {"#!x\r\ny", 1, 0, "ref", "[#!x][ref][y]"},
      {"#!x\ry", 1, 0, "ref", "[#!x][ref][y]"},
      {"#!x\n\ry", 1, 0, "ref", "[#!x][ref][][y]"},
      {"#!x", 1, 0, "ref", "[#!x][ref]"},
      {"#!x\r", 1, 0, "ref", "[#!x][ref]"},
      {"", 0, 0, "ref", "[ref]"},
      {"a\nb", 0, 0, "ref", "[ref][a][b]"},
      {"a\nb\nc", 1, 1, "new", "[a][new][c]"},
      {"a\r\nold\r\n", 1, 1, "new", "[a][new]"},
      {"a\nold", 1, 1, "new", "[a][new]"},
      {"a\nb", 5, 1, "end", "[a][b][end]"},
      {"a\nb\nc", 0, 2, "1\n2\n3", "[1][2][3][c]"},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    // After a mark, so that the text does not start at the buffer's start.
    dir.Write("in.js", "\xEF\xBB\xBF" + std::string(c.bytes));
    LineList list;
    list.LoadFromFile(dir.Path("in.js"));
    list.ReplaceLines(c.index, c.count, c.text);
    list.Add("added");
    const std::string label = ::testing::PrintToString(std::string(c.bytes));
    EXPECT_EQ(Lines(list), std::string(c.lines) + "[added]") << label;
    // Saved: the mark, then every line with CR LF.
    list.SaveToFile(dir.Path("out.js"));
    // This rebuilds the saved bytes from the bracketed lines. For example, "[a][new]" finds ']' at
    // 2, appends "a\r\n" and drops three bytes, then does the same for "new". It relies on no line
    // in the table holding ']'.
    std::string want = "\xEF\xBB\xBF";
    std::string_view rest = c.lines;
    while (!rest.empty()) {
      const std::size_t close = rest.find(']');
      want.append(rest.substr(1, close - 1)).append("\r\n");
      rest.remove_prefix(close + 1);
    }
    EXPECT_EQ(dir.Read("out.js"), want + "added\r\n") << label;
  }
}

TEST(LineList, ReplacedTextChangesWhatWentInAndAnsiBytesStayBytes) {
  ScopedTempDir dir;
  dir.Write("in.js", "#!\xE9\n\xE9");
  LineList list;
  list.LoadFromFile(dir.Path("in.js"));
  EXPECT_TRUE(list.FirstLineStartsWith("#!"));
  // The placeholder line is inserted after the first line; ReplacedText then puts new text where
  // it went in, as the lines checked below show.
  list.ReplaceLines(1, 0, "placeholder");
  EXPECT_FALSE(list.Contains("sourceMappingURL"));
  // The text goes in as internal text and, in this ANSI file, is stored as byte 80 on save.
  list.ReplacedText("// sourceMappingURL=\xE2\x82\xAC");  // the euro sign is byte 80
  EXPECT_TRUE(list.Contains("sourceMappingURL"));
  EXPECT_EQ(Lines(list), "[#!\xC3\xA9][// sourceMappingURL=\xE2\x82\xAC][\xC3\xA9]");
  list.SaveToFile(dir.Path("out.js"));
  EXPECT_EQ(dir.Read("out.js"), "#!\xE9\r\n// sourceMappingURL=\x80\r\n\xE9\r\n");
}

TEST(LineList, FirstLineStartsWithLooksAtTheVeryFirstLineOnly) {
  // Only "#!" at the very start of the first line counts; "#!" alone and "#!\r\n" do, a leading
  // space or an earlier line does not.
  const struct {
    std::string_view text;
    bool shebang;
  } cases[] = {
      {"#!/usr/bin/env node\nx", true},
      {"#!", true},
      {"#!\r\n", true},
      {" #!x", false},
      {"\n#!x", false},
      {"#x\n!", false},
      {"#", false},
      {"", false},
      {"x\n#!y", false},
  };
  for (const auto& c : cases) {
    LineList list;
    list.SetText(c.text);
    EXPECT_EQ(list.FirstLineStartsWith("#!"), c.shebang) << c.text;
  }
  LineList list;
  list.SetText("#!x");
  list.PrependText("first");
  // After PrependText the first line is "first", so the shebang line no longer counts.
  EXPECT_FALSE(list.FirstLineStartsWith("#!"));
}

TEST(LineList, UnmarkedTextIsReadAsTheRuleSays) {
  // Bytes without a mark; under each rule: the encoding remembered, whether
  // the save writes a mark, the lines (or a failure) and the bytes saved.
  constexpr std::string_view kUtf8 = "na\xC3\xAFve\n";  // valid UTF-8
  constexpr std::string_view kLatin = "na\xEFve\n";     // not UTF-8
  // Under kAnsi every byte is a character: kUtf8's C3 AF reads as C3 83 C2 AF but saves back
  // unchanged. Under kUtf8, kLatin and ED A0 80 fail to load. Under kAuto, valid non-ASCII UTF-8
  // becomes kUtf8, and invalid bytes become kAnsi with not_utf8 set.
  const struct {
    std::string_view bytes;
    InputEncoding rule;
    TextEncoding encoding;
    bool mark, not_utf8;
    std::string_view lines;  // empty: the load fails
    std::string_view saved;
  } cases[] = {
      {kUtf8, InputEncoding::kAnsi, TextEncoding::kAnsi, true, false, "[na\xC3\x83\xC2\xAFve]",
       "na\xC3\xAFve\r\n"},
      {kUtf8, InputEncoding::kUtf8, TextEncoding::kUtf8, false, false, "[na\xC3\xAFve]",
       "na\xC3\xAFve\r\n"},
      {kUtf8, InputEncoding::kAuto, TextEncoding::kUtf8, false, false, "[na\xC3\xAFve]",
       "na\xC3\xAFve\r\n"},
      {kLatin, InputEncoding::kAnsi, TextEncoding::kAnsi, true, false, "[na\xC3\xAFve]",
       "na\xEFve\r\n"},
      {kLatin, InputEncoding::kAuto, TextEncoding::kAnsi, true, true, "[na\xC3\xAFve]",
       "na\xEFve\r\n"},
      {kLatin, InputEncoding::kUtf8, TextEncoding::kAnsi, true, false, "", ""},
      {"a\xED\xA0\x80", InputEncoding::kUtf8, TextEncoding::kAnsi, true, false, "", ""},
      // A mark always decides.
      {"\xEF\xBB\xBFx\xC3\xA9", InputEncoding::kAnsi, TextEncoding::kUtf8, true, false,
       "[x\xC3\xA9]", "\xEF\xBB\xBFx\xC3\xA9\r\n"},
      {std::string_view("\xFF\xFEx\0", 4), InputEncoding::kUtf8, TextEncoding::kUtf16LE, true,
       false, "[x]", std::string_view("\xFF\xFEx\0\r\0\n\0", 8)},
      // ASCII is the same text in both and stays ANSI under kAuto.
      {"", InputEncoding::kAuto, TextEncoding::kAnsi, true, false, "", ""},
      {"x;", InputEncoding::kAuto, TextEncoding::kAnsi, true, false, "[x;]", "x;\r\n"},
      {"x;", InputEncoding::kUtf8, TextEncoding::kUtf8, false, false, "[x;]", "x;\r\n"},
  };
  for (const auto& c : cases) {
    const std::string label = ::testing::PrintToString(std::string(c.bytes)) + " rule " +
                              std::to_string(static_cast<int>(c.rule));
    ScopedTempDir dir;
    dir.Write("in.js", c.bytes);
    LineList list;
    list.SetText("kept");
    try {
      list.LoadFromFile(dir.Path("in.js"), c.rule);
    } catch (const Failure& f) {
      // A throw is right only for a row with empty lines and non-empty bytes. The empty file under
      // kAuto also has empty lines but must load.
      EXPECT_TRUE(c.lines.empty() && !c.bytes.empty()) << label;
      EXPECT_EQ(f.kind_name(), "EEncodingError") << label;
      EXPECT_EQ(Lines(list), "[kept]") << label;
      continue;
    }
    EXPECT_EQ(list.encoding(), c.encoding) << label;
    EXPECT_EQ(list.mark(), c.mark) << label;
    EXPECT_EQ(list.not_utf8(), c.not_utf8) << label;
    EXPECT_EQ(Lines(list), c.lines) << label;
    list.SaveToFile(dir.Path("out.js"));
    EXPECT_EQ(dir.Read("out.js"), c.saved) << label;
  }
}

TEST(LineList, LargeUtf16FilesSaveByteForByte) {
  // Enough lines to fill many chunks of a save, one line longer than a chunk,
  // characters of one, two and three bytes inside and surrogate pairs.
  for (const bool big_endian : {false, true}) {
    // There are 20000 short lines, every seventh with é, € (one unit each) and a surrogate pair,
    // then one line of 300000 é.
    std::u16string text;
    for (int i = 0; i < 20000; ++i) {
      text += u"line " + std::u16string(static_cast<std::size_t>(i % 50), u'x');
      if (i % 7 == 0) text += u"\u00e9\u20ac\U0001F600";
      text += u"\n";
    }
    text += std::u16string(300000, u'\u00e9') + u"\n";
    std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    std::string saved = bytes;
    for (const char16_t unit : text) {
      // Each UTF-16 unit is split into its two bytes and written in the file's byte order.
      const char high = static_cast<char>(unit >> 8);
      const char low = static_cast<char>(unit & 0xFF);
      const std::string pair = big_endian ? std::string{high, low} : std::string{low, high};
      bytes += pair;
      if (unit == u'\n') {
        // Every line in the file ends with LF alone, so the save differs only by a CR unit before
        // each LF unit.
        saved += big_endian ? std::string("\0\r", 2) : std::string("\r\0", 2);
      }
      saved += pair;
    }
    ScopedTempDir dir;
    dir.Write("in.js", bytes);
    LineList list;
    list.LoadFromFile(dir.Path("in.js"));
    list.SaveToFile(dir.Path("out.js"));
    // Comparing with == reports only the flag on a mismatch, not two strings of over a megabyte.
    EXPECT_TRUE(dir.Read("out.js") == saved) << big_endian;
  }
}

TEST(LineList, ContainsSearchesWithinLinesOnly) {
  // Contains matches inside a single line, so text split across lines, whether set or added, is
  // not found.
  LineList list;
  list.SetText("var sourceMapping;\nURL = 1;");
  EXPECT_FALSE(list.Contains("sourceMappingURL"));
  list.Add("sourceMapping");
  list.Add("URL");
  EXPECT_FALSE(list.Contains("sourceMappingURL"));
  list.PrependText("// sourceMappingURL=a\nb.map");
  EXPECT_TRUE(list.Contains("sourceMappingURL"));
  EXPECT_EQ(Lines(list),
            "[// sourceMappingURL=a][b.map][var sourceMapping;][URL = 1;][sourceMapping][URL]");
}

// The file is rewritten after the load, so saving to the same path fails, keeps the other version
// and, as the listing shows, leaves no other file behind.
TEST(LineList, SaveKeepsAnotherProgramsChangeToTheLoadedFile) {
  ScopedTempDir dir;
  dir.Write("app.js", "old\r\n");
  LineList list;
  list.LoadFromFile(dir.Path("app.js"));
  dir.Write("app.js", "theirs\r\n");  // written again after the load
  ExpectFailure([&] { list.SaveToFile(dir.Path("app.js")); }, ErrorKind::kFCreateError,
                "Cannot create file \"" + dir.Path("app.js") +
                    "\". Another program changed the file while it was being rewritten; its "
                    "version is kept");
  EXPECT_EQ(dir.Read("app.js"), "theirs\r\n");
  EXPECT_EQ(dir.Listing(), "app.js\n");
  // Another path is no concern of the loaded file's.
  list.SaveToFile(dir.Path("copy.js"));
  EXPECT_EQ(dir.Read("copy.js"), "old\r\n");
}

TEST(LineList, SavesWithLfLineEndsInEveryEncoding) {
  using namespace std::string_view_literals;
  // Each way a line is written (the ANSI file's bytes, a non-ASCII line, the
  // UTF-16 forms, a line longer than a chunk): LF alone after every line,
  // whatever ended it in the file.
  const std::string long_line(300000, 'y');
  // The files are ANSI with CR LF and CR, UTF-8 with a mark, UTF-16 LE and UTF-16 BE, each ending
  // lines with CR LF, CR or nothing. The save must end every line with LF alone.
  const struct {
    std::string_view file;
    std::string_view saved_prefix;  // the saved bytes before the long line
    std::string_view lf;            // LF in the encoding
    std::string_view end;           // the long line's last character and LF
  } cases[] = {
      {"a\r\n\xE9\rc"sv, "top\na\n\xE9\nc\n"sv, "\n"sv, "y\n"sv},
      {"\xEF\xBB\xBF\x61\r\n\xC3\xA9\rc"sv, "\xEF\xBB\xBFtop\na\n\xC3\xA9\nc\n"sv, "\n"sv, "y\n"sv},
      {"\xFF\xFE\x61\0\r\0\n\0\xE9\0"sv, "\xFF\xFEt\0o\0p\0\n\0a\0\n\0\xE9\0\n\0"sv, "\n\0"sv,
       "y\0\n\0"sv},
      {"\xFE\xFF\0a\0\r\0\n\0\xE9"sv, "\xFE\xFF\0t\0o\0p\0\n\0a\0\n\0\xE9\0\n"sv, "\0\n"sv,
       "\0y\0\n"sv},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    dir.Write("in.js", c.file);
    LineList list;
    list.LoadFromFile(dir.Path("in.js"));
    list.PrependText("top");
    list.Add(long_line);
    list.SaveToFile(dir.Path("out.js"), nullptr, LineEnd::kLf);
    const std::string saved = dir.Read("out.js");
    const std::size_t unit = c.lf.size();
    // The label is the file's first six bytes at most, enough to tell the rows apart.
    const std::string_view file(c.file.data(), std::min<std::size_t>(c.file.size(), 6));
    // The size is the prefix, 300000 characters of one unit each and one LF unit: for ANSI, prefix
    // + 300000 + 1.
    ASSERT_EQ(saved.size(), c.saved_prefix.size() + long_line.size() * unit + unit) << file;
    EXPECT_TRUE(saved.starts_with(c.saved_prefix)) << file;
    EXPECT_TRUE(saved.ends_with(c.end)) << file;
    // A writer of its own ends its lines the same way.
    {
      // The check at offset `unit` finds the LF right after "{", so this writer's file starts with
      // no mark.
      LineWriter out(dir.Path("w.map"), *list.encoding(), false, std::nullopt, LineEnd::kLf);
      out.WriteLine("{");
      out << "\xC3\xA9";
      out.EndLine();
      out.Commit();
    }
    const std::string map = dir.Read("w.map");
    EXPECT_EQ(std::count(map.begin(), map.end(), '\r'), 0) << file;
    EXPECT_EQ(map.substr(unit, unit), std::string(c.lf)) << file;
    EXPECT_EQ(map.substr(map.size() - unit), std::string(c.lf)) << file;
  }
}

TEST(LineWriter, PiecesOfAnyLengthGiveTheBytesOfTheSavedLine) {
  // Pieces longer than a chunk of the save, cut between characters of two
  // and four bytes, in every encoding: the same bytes as the line saved whole.
  std::string long_text;
  // 23334 four-byte characters (every i divisible by 3) and 46666 two-byte ones make 186668 bytes.
  for (int i = 0; i < 70000; ++i) long_text += i % 3 ? "\xC3\xA9" : "\xF0\x9F\x98\x80";
  const std::string ascii(300000, 'A');
  for (const std::string_view mark : {std::string_view(""), std::string_view("\xEF\xBB\xBF"),
                                      std::string_view("\xFF\xFE"), std::string_view("\xFE\xFF")}) {
    ScopedTempDir dir;
    // Loading only a mark, or an empty file, picks the encoding for both writes.
    dir.Write("in.js", mark);
    LineList list;
    list.LoadFromFile(dir.Path("in.js"));
    const TextEncoding encoding = *list.encoding();
    // The final break adds no line, so Add("") makes the second, empty line. This matches the
    // writer's line of four pieces, one of them empty, followed by WriteLine("").
    list.SetText("x" + long_text + ascii + "\n");
    list.Add("");
    list.SaveToFile(dir.Path("whole.js"));
    {
      LineWriter out(dir.Path("pieces.js"), encoding);
      out << "x" << long_text << "" << ascii;
      out.EndLine();
      out.WriteLine("");
      out.Commit();
    }
    // Comparing with == keeps a mismatch from printing both large files.
    EXPECT_TRUE(dir.Read("pieces.js") == dir.Read("whole.js")) << static_cast<int>(encoding);
    // The saved file starts with the mark it was loaded with, and with nothing in the unmarked
    // case.
    EXPECT_EQ(dir.Read("whole.js").substr(0, mark.size()), mark);
  }
}

}  // namespace
}  // namespace orvelle
