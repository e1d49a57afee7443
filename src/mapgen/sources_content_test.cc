/*
 * Tests SourcePath joining, and ReadSourceText decoding and failure statuses on files written into
 * a temporary directory. Each table case writes raw bytes, reads them back and compares read(),
 * the internal-form text and, for unmarked texts, not_utf8, printing SourceFailureText when a read
 * fails. Separate checks cover a missing file and a directory.
 */
#include "mapgen/sources_content.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/scoped_temp_dir.h"

namespace orvelle {
namespace {

// "src/" already ends in "/", so no second slash is added; a directory ending in "\\" likewise
// gets none.
TEST(SourcePath, JoinsWithOneSlashAndKeepsARootedName) {
  EXPECT_EQ(SourcePath("", "a.src"), "a.src");
  EXPECT_EQ(SourcePath("src", "a.src"), "src/a.src");
  EXPECT_EQ(SourcePath("src/", "lib/a.src"), "src/lib/a.src");
  EXPECT_EQ(SourcePath("c:\\src\\", "a.src"), "c:\\src\\a.src");
  EXPECT_EQ(SourcePath("src", "/etc/a.src"), "/etc/a.src");
}

// In "le.src" the FF FE mark is followed by 'x' 00 (U+0078) and A9 03 (U+03A9, UTF-8 CE A9); the
// odd last byte '!' is dropped. In "lone.src" a single byte follows the mark, so the read fails.
// "plain.src" falls under the default kAnsi rule, so E4 becomes C3 A4.
TEST(ReadSourceText, DecodesByTheMarkAndSaysWhyNot) {
  testing::ScopedTempDir dir;
  const struct {
    std::string name;
    std::string bytes;
    std::string text;  // internal form; empty with `why`
    bool readable;
  } cases[] = {
      {"plain.src", "a\r\nb\xE4", "a\r\nb\xC3\xA4", true},
      {"utf8.src", "\xEF\xBB\xBFx\xCE\xA9", "x\xCE\xA9", true},
      {"bad.src", "\xEF\xBB\xBFx\xFF", "", false},
      {"le.src", std::string("\xFF\xFEx\0\xA9\x03!", 7), "x\xCE\xA9", true},
      {"be.src", std::string("\xFE\xFF\0x\x03\xA9", 6), "x\xCE\xA9", true},
      {"lone.src", "\xFF\xFE\x41", "", false},
      {"empty.src", "", "", true},
  };
  for (const auto& c : cases) {
    // The temporary stream is flushed and closed at the end of this statement, before
    // ReadSourceText opens the file.
    std::ofstream(dir.Path(c.name), std::ios::binary) << c.bytes;
    ByteBuffer bytes;
    const SourceText source = ReadSourceText(dir.Path(""), c.name, bytes);
    EXPECT_EQ(source.read(), c.readable) << c.name << ": " << SourceFailureText(source);
    EXPECT_EQ(std::string(source.text), c.text) << c.name;
  }
  ByteBuffer bytes;
  const SourceText missing = ReadSourceText(dir.Path(""), "missing.src", bytes);
  // A missing file is kUnreadable, whose text comes from the system's error code and so is not
  // empty.
  EXPECT_EQ(missing.status, SourceStatus::kUnreadable);
  EXPECT_NE(SourceFailureText(missing), "");
  std::filesystem::create_directory(dir.Path("sub"));
  const SourceText sub = ReadSourceText(dir.Path(""), "sub", bytes);
  EXPECT_EQ(sub.status, SourceStatus::kNotRegular);
  EXPECT_EQ(SourceFailureText(sub), "not a regular file");
  // A failed read leaves the text empty.
  EXPECT_TRUE(sub.text.empty());
}

// kAnsi decodes each byte of UTF-8 input as one Windows-1252 character, so C3 B6 becomes C3 83 C2
// B6. kAuto falls back to that reading only when the bytes are not UTF-8, and then sets not_utf8.
// kUtf8 refuses such bytes outright, and a mark overrides the rule.
TEST(ReadSourceText, ReadsAnUnmarkedTextAsTheRuleSays) {
  testing::ScopedTempDir dir;
  const struct {
    std::string bytes;
    InputEncoding rule;
    std::string text;  // internal form; empty when unreadable
    bool readable, not_utf8;
  } cases[] = {
      {"Gr\xC3\xB6\xC3\x9F"
       "e",
       InputEncoding::kAnsi,
       "Gr\xC3\x83\xC2\xB6\xC3\x83\xC5\xB8"
       "e",
       true, false},
      {"Gr\xC3\xB6\xC3\x9F"
       "e",
       InputEncoding::kUtf8,
       "Gr\xC3\xB6\xC3\x9F"
       "e",
       true, false},
      {"Gr\xC3\xB6\xC3\x9F"
       "e",
       InputEncoding::kAuto,
       "Gr\xC3\xB6\xC3\x9F"
       "e",
       true, false},
      {"Gr\xF6\xDF"
       "e",
       InputEncoding::kAuto,
       "Gr\xC3\xB6\xC3\x9F"
       "e",
       true, true},
      {"Gr\xF6\xDF"
       "e",
       InputEncoding::kUtf8, "", false, false},
      {"\xEF\xBB\xBFx\xCE\xA9", InputEncoding::kAnsi, "x\xCE\xA9", true, false},
  };
  for (const auto& c : cases) {
    // The same file name serves every case, so trunc makes each write replace the previous content
    // entirely.
    std::ofstream(dir.Path("s.src"), std::ios::binary | std::ios::trunc) << c.bytes;
    ByteBuffer bytes;
    const SourceText source = ReadSourceText(dir.Path(""), "s.src", bytes, c.rule);
    // The rule is cast to int so that it prints as a number in the failure label.
    const std::string label = c.bytes + " rule " + std::to_string(static_cast<int>(c.rule));
    EXPECT_EQ(source.read(), c.readable) << label << ": " << SourceFailureText(source);
    EXPECT_EQ(std::string(source.text), c.text) << label;
    EXPECT_EQ(source.not_utf8, c.not_utf8) << label;
  }
}

}  // namespace
}  // namespace orvelle
