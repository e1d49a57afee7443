/*
 * Tests the run that writes a JavaScript file's map, piece by piece and whole: reading a reference
 * comment, telling a run's own inline reference line from other text, turning lines into mapping
 * groups, the fixed map layout, and a full run in a temporary directory. The full-run tests write
 * app.js, call writemapfile, then compare the file written back (with CRLF line ends) and the
 * warnings, in order. Each table test names its failing case by streaming or tracing its input
 * text.
 */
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

// A reference must begin its line, after blanks only, with "//" and then "#" or "@". Text before
// it, a block comment, "//!" or a missing "=" all give nothing. The URL stops at the first blank,
// so trailing words are dropped, and "%20" stays as written.
TEST(ReferenceCommentUrl, ReadsAReferenceCommentAsConsumersDo) {
  const struct {
    std::string_view line;
    std::optional<std::string_view> url;
  } cases[] = {
      {"//# sourceMappingURL=app.map", "app.map"},
      {"//@ sourceMappingURL=app.map", "app.map"},
      {"  \t//#sourceMappingURL=a%20b.map  ", "a%20b.map"},
      {"//#  sourceMappingURL=app.map trailing words", "app.map"},
      {"//# sourceMappingURL=", ""},
      {"// this runtime strips sourceMappingURL comments", std::nullopt},
      {"x; //# sourceMappingURL=app.map", std::nullopt},
      {"/*# sourceMappingURL=app.map */", std::nullopt},
      {"//! sourceMappingURL=app.map", std::nullopt},
      {"//# sourceMappingURL app.map", std::nullopt},
      {"var s = \"//# sourceMappingURL=app.map\";", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ReferenceCommentUrl(c.line), c.url) << c.line;
}

TEST(FindInlineReferences, TellsTheLineThatAnInlineRunWroteFromText) {
  const std::string ref(kInlineReference);
  using Line = std::optional<std::int32_t>;
  const struct {
    std::string text;
    Line own, other;
  } cases[] = {
      {ref, 0, {}},
      {"x;\n" + ref + "e30=\ny;", {}, 1},
      {ref + "e30=\nvar s = `\n" + ref + "SGVsbG8=\n`;", 0, 2},
      {"#!node\n" + ref + "ABC+/09=\n" + ref, 1, 2},
      {ref + "e30=\n#!node\n" + ref, 0, 2},
      {ref + "e30= x", {}, {}},
      {" " + ref + "e30=", {}, {}},
      {"//# sourceMappingURL=data:application/json;base64,e30=", {}, {}},
      {"//# sourceMappingURL=app.map", {}, {}},
  };
  for (const auto& c : cases) {
    LineList fil;
    fil.SetText(c.text);
    const InlineReferences found = FindInlineReferences(fil);
    EXPECT_EQ(found.own, c.own) << c.text;
    EXPECT_EQ(found.other, c.other) << c.text;
  }
}

// Runs ScanMarkers over `text` with a fresh encoder and reporter and returns the mapping text. The
// log is copied out only when `log_text` is given.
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

// A marker without a colon, or with a line that is not a number, logs only an empty line. The
// second a.src marker logs no "adding source file", because the source keeps the index 0 it got
// first.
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

// Encodes one mapping per name so each name enters the file list, writes the map, and reads it
// back with its lines joined by "|". Each source takes its own line, with a "," line between two
// sources and an empty line after the last. An empty name is still written as "".
TEST(WriteSourceMap, WritesTheFixedLayoutWithoutOptions) {
  const auto build = [](std::vector<std::string_view> names) {
    CaptureLog log;
    Reporter reporter(log, Reporter::Kind::kNormal);
    MappingEncoder encoder(reporter);
    for (std::size_t i = 0; i < names.size(); ++i) {
      encoder.encode_one_mapping(names[i], static_cast<std::int32_t>(i), 0, 1, 0);
    }
    testing::ScopedTempDir dir;
    const MapContent content{"app.map", "source", &encoder.filelist(), "A;"};
    WriteSourceMap(dir.Path("app.map"), TextEncoding::kUtf8, /*mark=*/true, content, MapFormat(),
                   reporter);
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
  const std::string kEmpty = "file: no readable mappit_1 marker; the map is empty";
  const struct {
    std::string_view text;
    bool sources_content;
    std::string_view js;  // the file as written back
    std::vector<std::string> warnings;
  } cases[] = {
      // A file without a marker gets a map that maps no line.
      {"a;\n", false, "//# sourceMappingURL=app.map\r\na;\r\n", {kEmpty}},
      // A first "#!" line stays first.
      {"#!/usr/bin/env node\na;\nmappit_1(\"a.src:1\")\n",
       false,
       "#!/usr/bin/env node\r\n//# sourceMappingURL=app.map\r\na;\r\nmappit_1(\"a.src:1\")\r\n",
       {}},
      // A text that names another map keeps its line and gets none.
      {"a;\n//# sourceMappingURL=other.map\n",
       false,
       "a;\r\n//# sourceMappingURL=other.map\r\n",
       {"2: sourceMappingURL names another map than app.map; no reference line added", kEmpty}},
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
    MapFormat format;
    format.sources_content = c.sources_content;
    // The sources are looked for in the temporary directory, where gone.src does not exist, so
    // sources_content makes reading it fail.
    format.sources_dir = dir.Path("");
    writemapfile(dir.Path(""), "app.js", reporter, format);
    EXPECT_EQ(dir.Read("app.js"), c.js);
    ASSERT_EQ(reporter.lines.size(), c.warnings.size());
    for (std::size_t i = 0; i < c.warnings.size(); ++i) {
      EXPECT_TRUE(reporter.lines[i].starts_with(c.warnings[i])) << reporter.lines[i];
    }
  }
}

// The hard link makes app.map the same file as app.js, so writing the map would overwrite the
// JavaScript.
TEST(Writemapfile, RefusesAMapThatLeadsToTheJavaScriptFileBeforeReadingIt) {
  testing::ScopedTempDir dir;
  // Not even decodable: the refusal comes before the load.
  dir.Write("app.js", "\xEF\xBB\xBF\xFF");
  std::filesystem::create_hard_link(dir.Path("app.js"), dir.Path("app.map"));
  CaptureLog log;
  testing::ExpectFailure([&] { writemapfile(dir.Path(""), "app.js", log); },
                         ErrorKind::kFCreateError,
                         "Cannot create file \"" + platform::FullPath(dir.Path("app.map")) +
                             "\". It leads to the JavaScript file itself");
  // The refusal comes before any write, so the bytes stay as they were.
  EXPECT_EQ(dir.Read("app.js"), "\xEF\xBB\xBF\xFF");
  // The log ends after naming the map file, which shows that no load or later step ran.
  EXPECT_EQ(log.text(), "creating MAP file : app.map\n");
}

}  // namespace
}  // namespace orvelle
