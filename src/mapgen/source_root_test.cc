/*
 * Tests RelativeRoot and DirectoryFileUrl against tables of POSIX and Windows paths, with each
 * case checked in a loop that prints its input on failure. The cases cover the same directory,
 * steps down and up, repeated and trailing separators, names that share a prefix, root case
 * folding, drives and shares, and roots that differ and so give no way.
 */
#include "mapgen/source_root.h"

#include <gtest/gtest.h>

namespace orvelle {
namespace {

// Neither function ever treats ":" as a separator, so "C:" stays whole as the drive root; kPosix
// holds only "/", so "\\" stays inside a name.
constexpr std::string_view kPosix = "/", kWindows = "\\:/";

TEST(RelativeRoot, LeadsFromTheMapsFolderToTheSources) {
  const struct {
    std::string_view separators, from, to;
    std::optional<std::string> way;
  } cases[] = {
      {kPosix, "/w/dist", "/w/dist", "./"},
      {kPosix, "/w/dist", "/w/dist/src", "src/"},
      {kPosix, "/w/dist", "/w/dist/a/b", "a/b/"},
      {kPosix, "/w/dist/lib", "/w", "../../"},
      {kPosix, "/w/dist", "/w/src", "../src/"},
      {kPosix, "/w/dist/lib/deep", "/w/src", "../../../src/"},
      {kPosix, "/w/dist", "/", "../../"},
      {kPosix, "/", "/src", "src/"},
      {kPosix, "/", "/", "./"},
      {kPosix, "/w/dist/", "/w//src/", "../src/"},
      {kPosix, "/w/ab", "/w/abc", "../abc/"},
      {kPosix, "/w/a\\b", "/w/c", "../c/"},  // "\" is part of a POSIX name
      {kPosix, "/W/x", "/w/x", "../../w/x/"},
      {kWindows, "C:\\w\\dist\\lib", "C:\\w\\src", "../../src/"},
      {kWindows, "C:\\w", "c:\\w\\src", "src/"},
      {kWindows, "C:\\", "C:\\src", "src/"},
      {kWindows, "C:\\w\\Dist", "C:\\w\\dist", "../dist/"},
      {kWindows, "C:\\w", "D:\\w", std::nullopt},
      {kWindows, "\\\\srv\\share\\a", "\\\\srv\\share\\b", "../b/"},
      {kWindows, "\\\\srv\\share", "\\\\SRV\\share\\b", "b/"},
      {kWindows, "\\\\srv\\s1\\a", "\\\\srv\\s2\\a", std::nullopt},
      {kWindows, "C:\\w", "\\\\srv\\share\\w", std::nullopt},
  };
  // For "/W/x" to "/w/x", both roots are empty and the names compare exactly: "W" differs from
  // "w", so there are no common names, one "../" for each of the two names of `from`, then "w/x/".
  for (const auto& c : cases) {
    EXPECT_EQ(RelativeRoot(c.from, c.to, c.separators), c.way) << c.from << " -> " << c.to;
  }
}

TEST(DirectoryFileUrl, NamesTheFolderAbsolutely) {
  const struct {
    std::string_view separators, dir, url;
  } cases[] = {
      {kPosix, "/w/src", "file:///w/src/"},
      {kPosix, "/", "file:///"},
      {kWindows, "D:\\src", "file:///D:/src/"},
      {kWindows, "D:\\", "file:///D:/"},
      {kWindows, "\\\\srv\\share\\src", "file://srv/share/src/"},
  };
  for (const auto& c : cases) EXPECT_EQ(DirectoryFileUrl(c.dir, c.separators), c.url) << c.dir;
}

}  // namespace
}  // namespace orvelle
