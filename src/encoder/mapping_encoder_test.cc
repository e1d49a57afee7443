#include "encoder/mapping_encoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testing/captured_warnings.h"
#include "testing/refusing_log.h"
#include "text/failure.h"

namespace orvelle {
namespace {

// One JavaScript line: without a marker, or naming a source and a line.
using Line = std::optional<std::pair<std::string_view, std::int32_t>>;

struct Outcome {
  std::string mappings;
  std::string sources;  // names joined by "|"
  std::string log;
};

// Encodes `lines`; with `one_field_before_mapped` false, in the standard
// form's groups.
Outcome Encode(const std::vector<Line>& lines, bool one_field_before_mapped = true,
               std::vector<std::string>* warnings = nullptr) {
  CaptureLog log;
  testing::CapturedWarnings reporter(log);
  MappingEncoder encoder(reporter);
  encoder.set_one_field_before_mapped(one_field_before_mapped);
  Outcome out;
  // Appended as the marker scan appends them.
  ByteBuffer mappings;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto jsline = static_cast<std::int32_t>(i);
    if (lines[i]) {
      encoder.encode_one_mapping(lines[i]->first, jsline, 0, lines[i]->second, 0)
          .AppendTo(mappings);
    } else {
      encoder.append_one_null(jsline, mappings);
    }
  }
  out.mappings = mappings.view();
  for (std::int32_t i = 0; i < encoder.filelist().Count(); ++i) {
    out.sources.append(i ? "|" : "").append(encoder.filelist().Get(i).filename);
  }
  out.log = log.text();
  if (warnings != nullptr) *warnings = reporter.lines;
  return out;
}

constexpr Line kNone = std::nullopt;
Line L(std::string_view source, std::int32_t line) { return std::make_pair(source, line); }

TEST(MappingEncoder, GroupsFollowTheDeltaBookkeeping) {
  const struct {
    std::vector<Line> lines;
    std::string_view mappings;
    std::string_view sources;
  } cases[] = {
      {{kNone, kNone}, "A;A;", ""},
      {{L("a.src", 1)}, "A,AAAA;", "a.src"},
      {{kNone, kNone, kNone, L("a.src", 10)}, "A;A;A;A,AASA;", "a.src"},
      {{L("a.src", 1), L("b.src", 1), L("a.src", 2), kNone, L("b.src", 7)},
       "A,AAAA;A,ACAA;A,ADCA;A;A,ACKA;",
       "a.src|b.src"},
      {{L("a.src", 10), L("a.src", 3)}, "A,AASA;A,AAPA;", "a.src"},
      {{L("a.src", 1073741824)}, "A,AA+/////BA;", "a.src"},
      // Letter case is ignored and the first spelling wins; any other
      // difference, a trailing blank included, makes a new source.
      {{L("Main.src", 1), L("MAIN.SRC", 2), L("main.src ", 3)},
       "A,AAAA;A,AACA;A,ACCA;",
       "Main.src|main.src "},
      // Unicode letters fold too (a UTF-16 length test comes first).
      {{L("\xC3\x84rger.src", 1), L("\xC3\xA4RGER.SRC", 2)}, "A,AAAA;A,AACA;", "\xC3\x84rger.src"},
  };
  for (const auto& c : cases) {
    const Outcome out = Encode(c.lines);
    EXPECT_EQ(out.mappings, c.mappings);
    EXPECT_EQ(out.sources, c.sources);
  }
}

TEST(MappingEncoder, StandardGroupsLeaveOutTheOneFieldSegmentOfMappedLines) {
  const struct {
    std::vector<Line> lines;
    std::string_view mappings;
  } cases[] = {
      {{kNone, kNone}, "A;A;"},
      {{L("a.src", 1)}, "AAAA;"},
      {{kNone, kNone, kNone, L("a.src", 10)}, "A;A;A;AASA;"},
      {{L("a.src", 1), L("b.src", 1), L("a.src", 2), kNone, L("b.src", 7)},
       "AAAA;ACAA;ADCA;A;ACKA;"},
      {{L("a.src", 1073741824), L("a.src", 1)}, "AA+/////BA;AA//////BA;"},
  };
  for (const auto& c : cases) {
    const Outcome standard = Encode(c.lines, /*one_field_before_mapped=*/false);
    EXPECT_EQ(standard.mappings, c.mappings);
    // The log and the sources are those of the default form.
    const Outcome plain = Encode(c.lines);
    EXPECT_EQ(standard.log, plain.log);
    EXPECT_EQ(standard.sources, plain.sources);
  }
}

TEST(MappingEncoder, ALineLeftUnmappedIsAWarning) {
  std::vector<std::string> warnings;
  const Outcome out = Encode({kNone, L("a.src", 1073741825), L("a.src", 2)}, true, &warnings);
  EXPECT_EQ(out.mappings, "A;A;A,AACA;");
  EXPECT_EQ(warnings, std::vector<std::string>{
                          "1: line delta too large to encode; the line is left unmapped"});
  std::vector<std::string> standard_warnings;
  EXPECT_EQ(Encode({L("a.src", 1073741825)}, false, &standard_warnings).mappings, "A;");
  EXPECT_EQ(standard_warnings.size(), 1u);
}

TEST(MappingEncoder, AnUnmappedGroupThatOverflowsAppendsNothing) {
  CaptureLog log;
  Reporter reporter(log, Reporter::Kind::kQuiet);
  MappingEncoder encoder(reporter);
  ByteBuffer out;
  encoder.append_one_null(0, out);
  EXPECT_THROW(encoder.append_one_null(INT32_MIN, out), Failure);
  EXPECT_EQ(out.view(), "A;");
  encoder.append_one_null(1, out);  // the state did not move either
  EXPECT_EQ(out.view(), "A;A;");
}

TEST(MappingEncoder, EachSourceKeepsTheLineThatRegisteredIt) {
  // The warnings about a source point at this line; a later spelling in
  // another letter case, or a line whose group fails after the source is
  // registered, does not move it.
  CaptureLog log;
  Reporter reporter(log, Reporter::Kind::kQuiet);
  MappingEncoder encoder(reporter);
  encoder.keep_first_lines();
  encoder.encode_one_null(0);
  encoder.encode_one_mapping("b.src", 1, 0, 1073741825, 0);
  encoder.encode_one_mapping("a.src", 2, 0, 1, 0);
  encoder.encode_one_mapping("B.SRC", 3, 0, 2, 0);
  encoder.encode_one_mapping("A.src", 4, 0, 2, 0);
  ASSERT_EQ(encoder.filelist().Count(), 2);
  EXPECT_EQ(encoder.filelist().FirstLine(0), 1);
  EXPECT_EQ(encoder.filelist().FirstLine(1), 2);
  EXPECT_EQ(log.text(), "");  // a quiet run builds no log line
}

TEST(MappingEncoder, LogsNewSourcesAndTheBookkeepingOfEveryMappedLine) {
  const Outcome out =
      Encode({L("a.src", 1), L("b.src", 1), L("a.src", 2), kNone, L("b.src", 7), L("A.SRC", 3)});
  EXPECT_EQ(out.log,
            "adding source file: a.src\n"
            "0 file last offset 0 = 0\n"
            "Encode 1 0 jsposn 0 file index 0 offset 0 column 0\n"
            "adding source file: b.src\n"
            "1 file last offset 0 = 0\n"
            "Encode 1 1 jsposn 0 file index 1 offset 0 column 0\n"
            "0 file last offset 0 = 0\n"
            "Encode 1 2 jsposn 0 file index 0 offset 1 column 0\n"
            "1 file last offset 1 = 0\n"
            "Encode 1 4 jsposn 0 file index 1 offset 5 column 0\n"
            "0 file last offset 6 = 1\n"
            "Encode 1 5 jsposn 0 file index 0 offset -4 column 0\n");
}

TEST(MappingEncoder, AFailedGroupLogsTheFailureAndKeepsOneGroupPerLine) {
  const Outcome out = Encode({L("a.src", 1073741825), kNone, L("b.src", 2)});
  // The failed line gets the unmapped group; the state stays as before it.
  EXPECT_EQ(out.mappings, "A;A;A,ACCA;");
  EXPECT_EQ(out.sources, "a.src|b.src");
  EXPECT_EQ(out.log,
            "adding source file: a.src\n"
            "ERangeError: EncodeBase64VLQ\n"
            "adding source file: b.src\n"
            "1 file last offset 0 = 0\n"
            "Encode 1 2 jsposn 0 file index 1 offset 1 column 0\n");
}

TEST(MappingEncoder, ARefusedLogLineBeforeTheGroupIsCompleteGivesTheUnmappedGroup) {
  const struct {
    int refuse_at;  // which log line is refused
    std::string_view group;
    std::string_view sources;
  } cases[] = {
      {1, "A;", ""},            // "adding source file": nothing registered
      {2, "A,AAGA;", "a.src"},  // "file last offset": the group is complete
      {3, "A,AAGA;", "a.src"},  // "Encode 1": the group is complete
  };
  for (const auto& c : cases) {
    testing::RefusingLog log(c.refuse_at);
    Reporter reporter(log, Reporter::Kind::kNormal);
    MappingEncoder encoder(reporter);
    EXPECT_EQ(encoder.encode_one_mapping("a.src", 0, 0, 4, 0), c.group) << c.refuse_at;
    EXPECT_EQ(encoder.filelist().Count(), c.sources.empty() ? 0 : 1) << c.refuse_at;
    // The next line still starts at column 0 and, the state not having moved,
    // counts its line delta from the start.
    EXPECT_EQ(encoder.encode_one_mapping("a.src", 1, 0, 5, 0), "A,AAIA;") << c.refuse_at;
  }
}

}  // namespace
}  // namespace orvelle
