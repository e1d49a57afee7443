#include "driver/driver.h"

#include <gtest/gtest.h>

#include "driver/console.h"

namespace orvelle {
namespace {

TEST(SplitArgument, CutsAfterTheLastSeparator) {
  // Windows separates directories at "\\", ":" and "/"; POSIX at "/" alone,
  // where the other two are characters of a name.
  constexpr std::string_view kWindows = "\\:/", kPosix = "/";
  const struct {
    std::string_view separators;
    std::string_view combo;
    std::string_view path;
    std::string_view filename;
    std::string_view extension;
  } cases[] = {
      {kWindows, "z:\\sourcemap\\test.js", "z:\\sourcemap\\", "test.js", ".js"},
      {kWindows, "test.js", "", "test.js", ".js"},
      {kWindows, "c:test.js", "c:", "test.js", ".js"},
      {kWindows, "a.b.js", "", "a.b.js", ".js"},
      {kWindows, ".js", "", ".js", ".js"},
      {kWindows, "dir/test.js", "dir/", "test.js", ".js"},
      {kWindows, "/abs/dir.js/x.JS", "/abs/dir.js/", "x.JS", ".JS"},
      {kWindows, "dir\\", "dir\\", "", ""},
      {kWindows, "x.", "", "x.", "."},
      {kWindows, "dir.js\\readme", "dir.js\\", "readme", ""},
      {kWindows, "test.js ", "", "test.js ", ".js "},
      {kPosix, "z:\\sourcemap\\test.js", "", "z:\\sourcemap\\test.js", ".js"},
      {kPosix, "c:test.js", "", "c:test.js", ".js"},
      {kPosix, "dir/a:b\\test.js", "dir/", "a:b\\test.js", ".js"},
      {kPosix, "/abs/dir.js/x.JS", "/abs/dir.js/", "x.JS", ".JS"},
      {kPosix, "dir.js\\readme", "", "dir.js\\readme", ".js\\readme"},
      {kPosix, "dir/", "dir/", "", ""},
  };
  for (const auto& c : cases) {
    const ArgumentParts parts = SplitArgument(c.combo, c.separators);
    EXPECT_EQ(parts.path, c.path) << c.combo << " " << c.separators;
    EXPECT_EQ(parts.filename, c.filename) << c.combo << " " << c.separators;
    EXPECT_EQ(Extension(parts.filename), c.extension) << c.combo << " " << c.separators;
  }
}

TEST(FailureReport, AddsAFinalPeriodOnlyWhenMissing) {
  EXPECT_EQ(FailureReport("EFOpenError", "orvelle", "Cannot open file \"/a.js\". Denied"),
            "Exception EFOpenError in module orvelle at 00000000.\r\n"
            "Cannot open file \"/a.js\". Denied.\r\n");
  EXPECT_EQ(FailureReport("EWriteError", "orvelle", "Stream write error."),
            "Exception EWriteError in module orvelle at 00000000.\r\nStream write error.\r\n");
  EXPECT_EQ(FailureReport("EInOutError", "orvelle", ""),
            "Exception EInOutError in module orvelle at 00000000.\r\n\r\n");
}

TEST(FailureReport, EscapesTheControlCharactersOfNamesOnly) {
  EXPECT_EQ(FailureReport("EFCreateError", "orv\x1B[2Kelle",
                          "Cannot create file \"/\x1B]0;x\x07\xC2\x9B.map\". Is a directory"),
            "Exception EFCreateError in module orv\\x1B[2Kelle at 00000000.\r\n"
            "Cannot create file \"/\\x1B]0;x\\x07\\x9B.map\". Is a directory.\r\n");
}

TEST(FailureReport, HoldsAtMost1024Characters) {
  const std::string report = FailureReport("EFOpenError", "orvelle", std::string(2000, 'x'));
  EXPECT_EQ(report.size(), 1024u);
  EXPECT_EQ(report.substr(0, 54), "Exception EFOpenError in module orvelle at 00000000.\r\n");
}

TEST(IoErrorMessage, FixedTextsAndNumbers) {
  EXPECT_EQ(IoErrorMessage(101), "Disk full");
  EXPECT_EQ(IoErrorMessage(5), "File access denied");
  EXPECT_EQ(IoErrorMessage(105), "I/O error 105");
  EXPECT_EQ(IoErrorMessage(32), "I/O error 32");
}

}  // namespace
}  // namespace orvelle
