/*
 * Checks the path cutting and the device-name rule against tables of rows, each row run through
 * the function and reported with its input when it fails. The split table feeds the name it
 * expects back into Extension, so the extension is taken from the name alone. The device table
 * holds names that come close to a device without being one.
 */
#include "platform/path_name.h"

#include <gtest/gtest.h>

namespace orvelle {
namespace {

TEST(SplitPath, CutsAfterTheLastSeparator) {
  // Windows separates directories at "\\", ":" and "/"; POSIX at "/" alone,
  // where the other two are characters of a name.
  constexpr std::string_view kWindows = "\\:/", kPosix = "/";
  // In each row, combo is the path that is cut, path and filename are the directory part and name
  // expected, and extension is what Extension gives for that name.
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
    const PathParts parts = SplitPath(c.combo, c.separators);
    EXPECT_EQ(parts.directory, c.path) << c.combo << " " << c.separators;
    EXPECT_EQ(parts.name, c.filename) << c.combo << " " << c.separators;
    // With kPosix the backslash belongs to the name, so "dir.js\\readme" yields the extension
    // ".js\\readme".
    EXPECT_EQ(Extension(parts.name, c.separators), c.extension) << c.combo << " " << c.separators;
  }
}

TEST(IsWindowsDeviceName, TellsTheNamesThatWindowsTakesForDevices) {
  // The near misses test each rule in turn: com0 and com10 fail the single digit, " nul.js" fails
  // on its leading space, and "xaux.js" fails because the three letters must start the name.
  const struct {
    std::string_view name;
    bool device;
  } cases[] = {
      {"aux.js", true},
      {"AUX.JS", true},
      {"Nul.map", true},
      {"con", true},
      {"prn.x.js", true},
      {"com1.js", true},
      {"COM9.mjs", true},
      {"lpt1.cjs", true},
      {"nul .js", true},
      {"com1:", true},
      {"com\xC2\xB9.js", true},
      {"LPT\xC2\xB3.map", true},
      {"com0.js", false},
      {"com10.js", false},
      {"lpt.js", false},
      {"auxiliary.js", false},
      {"xaux.js", false},
      {"nul_.js", false},
      {"com\xC2\xB4.js", false},
      {"", false},
      {".js", false},
      {"app.js", false},
      {"co", false},
      {" nul.js", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsWindowsDeviceName(c.name), c.device) << c.name;
}

}  // namespace
}  // namespace orvelle
