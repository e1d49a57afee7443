/*
 * Tests where maps go and how they are named: LocateMap's five fields for a file in the current
 * folder and in another one, MapUrl's escaping, MapFileName under Windows and POSIX separator
 * sets, and ReferenceUrl both for ordinary names and for the Windows-1252 spellings of the
 * line-ending separators in an ANSI file.
 */
#include "mapgen/map_location.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace orvelle {
namespace {

TEST(LocateMap, PutsTheMapBesideTheFileAndNamesItFromThere) {
  const struct {
    std::string_view directory;
    std::string_view name;
    bool js_map;
    // Given in MapLocation's declaration order: js_path, folder, name, path, from_js.
    MapLocation location;
  } cases[] = {
      {"", "app.js", false, {"app.js", "", "app.map", "app.map", "app.map"}},
      {"out/",
       "app.min.js",
       false,
       {"out/app.min.js", "out/", "app.min.map", "out/app.min.map", "app.min.map"}},
      {"out/",
       "app.js",
       true,
       {"out/app.js", "out/", "app.js.map", "out/app.js.map", "app.js.map"}},
  };
  for (const auto& c : cases) {
    MapFormat format;
    // LocateMap reads only js_map_name from the format, so every other field can keep its default.
    format.js_map_name = c.js_map;
    const MapLocation got = LocateMap(c.directory, c.name, format);
    EXPECT_EQ(got.js_path, c.location.js_path) << c.directory << c.name;
    EXPECT_EQ(got.folder, c.location.folder) << c.directory << c.name;
    EXPECT_EQ(got.name, c.location.name) << c.directory << c.name;
    EXPECT_EQ(got.path, c.location.path) << c.directory << c.name;
    EXPECT_EQ(got.from_js, c.location.from_js) << c.directory << c.name;
  }
}

TEST(MapUrl, EscapesTheMapSeenFromTheFile) {
  MapLocation location;
  location.from_js = "a b.map";
  EXPECT_EQ(MapUrl(location, /*unicode=*/false), "a%20b.map");
  // Both spellings give the same URL for this name, with the space escaped as %20.
  EXPECT_EQ(MapUrl(location, /*unicode=*/true), "a%20b.map");
}

TEST(MapFileName, ReplacesTheLastExtensionOrKeepsTheWholeName) {
  // kWindows counts "\\", ":" and "/" as separators and kPosix only "/", so "dir.x\\app" keeps its
  // whole name under Windows, but under POSIX ".x\\app" is its extension and the map is "dir.map".
  constexpr std::string_view kWindows = "\\:/", kPosix = "/";
  const struct {
    std::string_view separators;
    std::string_view js;
    bool js_map;
    // "a.mjs.js" gives "a.mjs.map" because only the last extension decides; an ".mjs" earlier in
    // the name does not keep the whole name.
    std::string_view map;
  } cases[] = {
      {kWindows, "app.js", false, "app.map"},
      {kWindows, "app.min.js", false, "app.min.map"},
      {kWindows, ".js", false, ".map"},
      {kWindows, "noext", false, "noext.map"},
      {kWindows, "dir.x/app", false, "dir.x/app.map"},
      {kWindows, "dir.x\\app", false, "dir.x\\app.map"},
      {kWindows, "c.x:app", false, "c.x:app.map"},
      {kPosix, "dir.x/app", false, "dir.x/app.map"},
      {kPosix, "dir.x\\app", false, "dir.map"},
      {kPosix, "c.x:app", false, "c.map"},
      {kPosix, "a:b.js", false, "a:b.map"},
      // The whole name: asked for, or a module's extension.
      {kPosix, "app.js", true, "app.js.map"},
      {kPosix, "app.min.js", true, "app.min.js.map"},
      {kPosix, ".js", true, ".js.map"},
      {kPosix, "noext", true, "noext.map"},
      {kPosix, "m.mjs", false, "m.mjs.map"},
      {kPosix, "c.cjs", false, "c.cjs.map"},
      {kPosix, "m.mjs", true, "m.mjs.map"},
      {kPosix, "m.MJS", false, "m.map"},
      {kPosix, "a.mjs.js", false, "a.mjs.map"},
      {kWindows, "x.mjs\\app", false, "x.mjs\\app.map"},
      {kPosix, "x.mjs\\app", false, "x.map"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MapFileName(c.js, c.separators, c.js_map), c.map)
        << c.js << " " << c.separators << " " << c.js_map;
  }
}

TEST(ReferenceUrl, EscapesWhatAUrlReadsOtherwise) {
  const struct {
    std::string_view name;
    // "%41.map" must become "%2541.map", or a URL reader would take "%41" for an escape; a newline
    // in the name must not end the reference line early.
    std::string_view url;
  } cases[] = {
      {"app.map", "app.map"},
      {"", ""},
      {"a b#c%d?e:f\\g.map", "a%20b%23c%25d%3Fe%3Af%5Cg.map"},
      {"x\nalert(1);.map", "x%0Aalert(1);.map"},
      {std::string_view("\0\r\t\x1f\x7f", 5), "%00%0D%09%1F%7F"},
      {"%41.map", "%2541.map"},
      // Other characters stay, non-ASCII ones included; the two that end a
      // line of JavaScript become their UTF-8 bytes.
      {"d/&=+;@$,'\"<>[]{}|^`~!*().map", "d/&=+;@$,'\"<>[]{}|^`~!*().map"},
      {"\xC3\xA9\xC2\x85\xE2\x80\xA7.map", "\xC3\xA9\xC2\x85\xE2\x80\xA7.map"},
      {"a\xE2\x80\xA8"
       "b\xE2\x80\xA9.map",
       "a%E2%80%A8b%E2%80%A9.map"},
  };
  // The empty name gives the empty URL, and the punctuation case shows that only the listed
  // characters are escaped.
  for (const auto& c : cases) EXPECT_EQ(ReferenceUrl(c.name), c.url) << c.name;
}

TEST(ReferenceUrl, EscapesTheSeparatorsBytesInAnAnsiFile) {
  // In an ANSI file the name is Windows-1252 text standing for its bytes:
  // "\u00E2\u20AC\u00A8" is written as E2 80 A8, which ends a line of
  // JavaScript when the file is read as UTF-8.
  const struct {
    std::string_view name;
    bool ansi;
    // The fourth case ends in another last byte and the fifth is cut short, so neither is the
    // seven-byte spelling and both stay as they are; without `ansi` the spelling also stays, while
    // the real separator bytes in the last case are escaped in either mode.
    std::string_view url;
  } cases[] = {
      {"a\xC3\xA2\xE2\x82\xAC\xC2\xA8"
       "b.map",
       true, "a%E2%80%A8b.map"},
      {"\xC3\xA2\xE2\x82\xAC\xC2\xA9", true, "%E2%80%A9"},
      {"a\xC3\xA2\xE2\x82\xAC\xC2\xA8"
       "b.map",
       false,
       "a\xC3\xA2\xE2\x82\xAC\xC2\xA8"
       "b.map"},
      {"\xC3\xA2\xE2\x82\xAC\xC2\xAA", true, "\xC3\xA2\xE2\x82\xAC\xC2\xAA"},
      {"\xC3\xA2\xE2\x82\xAC", true, "\xC3\xA2\xE2\x82\xAC"},
      {"a\xE2\x80\xA8"
       "b",
       true, "a%E2%80%A8b"},
  };
  for (const auto& c : cases) {
    // Each case prints the name and the flag on failure, since the bytes alone do not show which
    // mode failed.
    EXPECT_EQ(ReferenceUrl(c.name, c.ansi), c.url) << c.name << " " << c.ansi;
  }
}

}  // namespace
}  // namespace orvelle
