#include "mapgen/scan_while_saving.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "testing/captured_warnings.h"
#include "testing/scoped_temp_dir.h"
#include "text/failure.h"

namespace orvelle {
namespace {

constexpr std::size_t kAlways = 0;
constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

// Everything a save and scan leave behind.
struct Outcome {
  std::int64_t lines = -1;
  std::string log, warnings, mappings, file, failure;

  bool operator==(const Outcome&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Outcome& o) {
  return out << "lines " << o.lines << ", failure \"" << o.failure << "\", log of " << o.log.size()
             << " bytes, warnings " << o.warnings.size() << ", mappings " << o.mappings.size()
             << ", file " << o.file.size();
}

// Loads `text` from app.js in `dir`, calls `change` (which may spoil the
// save), then saves and scans with `threshold`.
template <typename Change>
Outcome SaveAndScan(const testing::ScopedTempDir& dir, std::string_view text, std::size_t threshold,
                    Change&& change) {
  dir.Write("app.js", text);
  LineList fil;
  fil.LoadFromFile(dir.Path("app.js"));
  change();
  CaptureLog log;
  log.Line("before the save");
  log.Done();
  testing::CapturedWarnings warnings(log);
  MappingEncoder encoder(warnings);
  encoder.keep_names_in(fil.Texts());
  ByteBuffer mappings;
  Outcome out;
  try {
    out.lines = ScanWhileSaving(fil, dir.Path("app.js"), LineEnd::kCrLf, encoder, warnings,
                                mappings, threshold);
    out.mappings = mappings.view();
  } catch (const Failure& failure) {
    out.failure = failure.kind_name();
  }
  out.log = log.text();
  out.warnings = warnings.Joined();
  out.file = std::filesystem::is_regular_file(dir.Path("app.js")) ? dir.Read("app.js") : "(none)";
  return out;
}

Outcome SaveAndScan(const testing::ScopedTempDir& dir, std::string_view text,
                    std::size_t threshold) {
  return SaveAndScan(dir, text, threshold, [] {});
}

// Lines of every kind the scan tells apart, `count` of each, with a long log
// for the size of the text, so that the held log fills its room and waits.
std::string Lines(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text += "mappit_1(\"src/a" + std::to_string(i % 7) + ".src:" + n + "\"); x = " + n + ";\n";
    text += "plain line\r\n";
    text += "mappit_1(\"nocolon\")\r";
    text += "mappit_1(\"b.src:bad\")\n";
    text += "caf\xC3\xA9 mappit_1(\"\xC3\xA9t\xC3\xA9.src:" + n + "\")\n";
    text += "mappit_1(\"c.src:2147483647\")\n";
  }
  return text;
}

TEST(ScanWhileSaving, GivesWhatTheSaveFollowedByTheScanGives) {
  const std::string texts[] = {"",
                               "\xEF\xBB\xBF",
                               Lines(1),
                               Lines(300),
                               "\xEF\xBB\xBF" + Lines(300),
                               std::string(5000, '\n')};
  for (const std::string& text : texts) {
    testing::ScopedTempDir one, two;
    const Outcome after = SaveAndScan(one, text, kNever);
    const Outcome during = SaveAndScan(two, text, kAlways);
    EXPECT_EQ(during, after) << text.size();
    EXPECT_EQ(after.failure, "");
  }
}

TEST(ScanWhileSaving, AFailedSaveLeavesNothingOfTheScan) {
  const std::string text = Lines(300);
  // Refused when the file is created, and when it is put in place after
  // another program changed it.
  const auto refused = [](const testing::ScopedTempDir& dir) {
    std::filesystem::remove(dir.Path("app.js"));
    std::filesystem::create_directory(dir.Path("app.js"));
  };
  const auto changed = [](const testing::ScopedTempDir& dir) { dir.Write("app.js", "x"); };
  for (const auto& spoil : {+refused, +changed}) {
    for (const std::size_t threshold : {kNever, kAlways}) {
      testing::ScopedTempDir dir;
      const Outcome out = SaveAndScan(dir, text, threshold, [&] { spoil(dir); });
      EXPECT_EQ(out.failure, "EFCreateError") << threshold;
      EXPECT_EQ(out.log, "before the save\n") << threshold;
      EXPECT_EQ(out.warnings, "") << threshold;
      EXPECT_EQ(out.lines, -1);
      EXPECT_TRUE(out.file == "(none)" || out.file == "x") << out.file.size();
    }
  }
}

}  // namespace
}  // namespace orvelle
