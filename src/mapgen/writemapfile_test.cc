#include "mapgen/writemapfile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mapgen/map_writer.h"
#include "mapgen/marker_scan.h"
#include "platform/platform.h"
#include "testing/captured_warnings.h"
#include "testing/expect_failure.h"
#include "testing/scoped_temp_dir.h"

namespace orvelle {
namespace {

TEST(MapFileName, ReplacesTheLastExtensionOrKeepsTheWholeName) {
  constexpr std::string_view kWindows = "\\:/", kPosix = "/";
  const struct {
    std::string_view separators;
    std::string_view js;
    bool js_map;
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
  for (const auto& c : cases) EXPECT_EQ(ReferenceUrl(c.name), c.url) << c.name;
}

TEST(ReferenceUrl, EscapesTheSeparatorsBytesInAnAnsiFile) {
  // In an ANSI file the name is Windows-1252 text standing for its bytes:
  // "\u00E2\u20AC\u00A8" is written as E2 80 A8, which ends a line of
  // JavaScript when the file is read as UTF-8.
  const struct {
    std::string_view name;
    bool ansi;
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
    EXPECT_EQ(ReferenceUrl(c.name, c.ansi), c.url) << c.name << " " << c.ansi;
  }
}

TEST(InlineReferenceLine, FindsTheLineThatAnInlineRunWrote) {
  const std::string ref(kInlineReference);
  const struct {
    std::string text;
    std::optional<std::int32_t> line;
  } cases[] = {
      {"x;\n" + ref + "e30=\ny;", 1},
      {ref, 0},
      {"#!node\n" + ref + "ABC+/09=\n" + ref, 1},
      {ref + "e30= x", std::nullopt},
      {" " + ref + "e30=", std::nullopt},
      {"//# sourceMappingURL=data:application/json;base64,e30=", std::nullopt},
      {"//# sourceMappingURL=app.map", std::nullopt},
  };
  for (const auto& c : cases) {
    LineList fil;
    fil.SetText(c.text);
    EXPECT_EQ(InlineReferenceLine(fil), c.line) << c.text;
  }
}

std::string Scan(std::string_view text, std::string* log_text = nullptr) {
  LineList fil;
  fil.SetText(text);
  CaptureLog log;
  Reporter reporter(log, Reporter::Kind::kNormal);
  MappingEncoder encoder(reporter);
  ByteBuffer mappings;
  ScanMarkers(fil, encoder, reporter, mappings);
  if (log_text) *log_text = log.text();
  return std::string(mappings.view());
}

TEST(ScanMarkers, EveryLineGetsExactlyOneGroup) {
  const struct {
    std::string_view text;
    std::string_view mappings;
  } cases[] = {
      {"", ""},
      {"a\nb\nc", "A;A;A;"},
      {"var a;\nmappit_1(\"x\")\nvar b;", "A;A;A;"},
      {"//# sourceMappingURL=app.map\nvar a = 1;\nmappit_1(\"main.src:1\"); a = 2;\n"
       "mappit_1(\"main.src\");\nmappit_1(\"util.src:7\"); b();\n}",
       "A;A;A,AAAA;A;A,ACMA;A;"},
      {"mappit_1(\"a:0\")\nmappit_1(\"a:3\")", "A;A,AAEA;"},
      {"mappit_1(\"x\") // sourceMappingURL", "A;"},
  };
  for (const auto& c : cases) EXPECT_EQ(Scan(c.text), c.mappings) << c.text;
}

TEST(ScanMarkers, LogsEveryMarkerThatNamesASource) {
  std::string log;
  Scan(
      "mappit_1(\"nocolon\")\nmappit_1(\"a.src:zero\")\nx; mappit_1(\"a.src:2\")\n"
      "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80"
      "mappit_1(\"a.src:3\")",
      &log);
  EXPECT_EQ(log,
            "\n"
            "\n"
            "REFERENCE: a.src : 2 : @0 : x; mappit_\n"
            "adding source file: a.src\n"
            "0 file last offset 0 = 0\n"
            "Encode 1 2 jsposn 0 file index 0 offset 1 column 0\n"
            "\n"
            "REFERENCE: a.src : 3 : @0 : "
            "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80\n"
            "0 file last offset 1 = 1\n"
            "Encode 1 3 jsposn 0 file index 0 offset 1 column 0\n");
}

TEST(WriteSourceMap, WritesTheFixedLayoutWithoutOptions) {
  const auto build = [](std::vector<std::string_view> names) {
    CaptureLog log;
    Reporter reporter(log, Reporter::Kind::kNormal);
    MappingEncoder encoder(reporter);
    for (std::size_t i = 0; i < names.size(); ++i) {
      encoder.encode_one_mapping(names[i], static_cast<std::int32_t>(i), 0, 1, 0);
    }
    testing::ScopedTempDir dir;
    const MapContent content{"app.map", &encoder.filelist(), "A;"};
    WriteSourceMap(dir.Path("app.map"), TextEncoding::kUtf8, /*mark=*/true, content, MapOptions(),
                   MapFormat(), reporter);
    std::string out;
    LineList fil;
    fil.LoadFromFile(dir.Path("app.map"));
    fil.ForEachLine([&](std::string_view line) { out.append(line).append("|"); });
    return out;
  };
  const std::string head =
      "{ |\"version\": 3,|\"file\" : \"app.map\",|\"sourceRoot\" : \"source\", | \"sources\": [ |";
  EXPECT_EQ(build({}), head + "],|\"mappings\": \"A;\"|}|");
  EXPECT_EQ(build({"a.src"}), head + "\"a.src\"||],|\"mappings\": \"A;\"|}|");
  EXPECT_EQ(build({"a.src", "b.src", "c.src"}),
            head + "\"a.src\"|,|\"b.src\"|,|\"c.src\"||],|\"mappings\": \"A;\"|}|");
  EXPECT_EQ(build({""}), head + "\"\"||],|\"mappings\": \"A;\"|}|");
}

TEST(Writemapfile, PlacesTheReferenceAndPointsEachWarningAtItsLine) {
  const struct {
    std::string_view text;
    bool sources_content;
    std::string_view js;  // the file as written back
    std::vector<std::string> warnings;
  } cases[] = {
      {"a;\n", false, "//# sourceMappingURL=app.map\r\na;\r\n", {}},
      // A first "#!" line stays first.
      {"#!/usr/bin/env node\na;\n",
       false,
       "#!/usr/bin/env node\r\n//# sourceMappingURL=app.map\r\na;\r\n",
       {}},
      // A text that names another map keeps its line and gets none.
      {"a;\n//# sourceMappingURL=other.map\n",
       false,
       "a;\r\n//# sourceMappingURL=other.map\r\n",
       {"2: sourceMappingURL names another map than app.map; no reference line added"}},
      // A warning about a source points at the line whose marker brought it
      // in (the reference line counts), not at a later spelling of it.
      {"x;\nmappit_1(\"gone.src:1\")\nmappit_1(\"GONE.SRC:2\")\nmappit_1(\"b:\")\n",
       true,
       "//# sourceMappingURL=app.map\r\nx;\r\nmappit_1(\"gone.src:1\")\r\n"
       "mappit_1(\"GONE.SRC:2\")\r\nmappit_1(\"b:\")\r\n",
       {"5: ", "3: cannot read source gone.src from "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    testing::ScopedTempDir dir;
    dir.Write("app.js", c.text);
    CaptureLog log;
    testing::CapturedWarnings reporter(log, Reporter::Kind::kQuietWarnings, 1);
    MapOptions options;
    options.sources_content = c.sources_content;
    options.sources_dir = dir.Path("");
    writemapfile(dir.Path(""), "app.js", reporter, options);
    EXPECT_EQ(dir.Read("app.js"), c.js);
    ASSERT_EQ(reporter.lines.size(), c.warnings.size());
    for (std::size_t i = 0; i < c.warnings.size(); ++i) {
      EXPECT_TRUE(reporter.lines[i].starts_with(c.warnings[i])) << reporter.lines[i];
    }
  }
}

TEST(Writemapfile, RefusesAMapThatLeadsToTheJavaScriptFileBeforeReadingIt) {
  testing::ScopedTempDir dir;
  // Not even decodable: the refusal comes before the load.
  dir.Write("app.js", "\xEF\xBB\xBF\xFF");
  std::filesystem::create_symlink(dir.Path("app.js"), dir.Path("app.map"));
  CaptureLog log;
  testing::ExpectFailure([&] { writemapfile(dir.Path(""), "app.js", log); },
                         ErrorKind::kFCreateError,
                         "Cannot create file \"" + platform::FullPath(dir.Path("app.map")) +
                             "\". It leads to the JavaScript file itself");
  EXPECT_EQ(dir.Read("app.js"), "\xEF\xBB\xBF\xFF");
  EXPECT_EQ(log.text(), "creating MAP file : app.map\n");
}

}  // namespace
}  // namespace orvelle
