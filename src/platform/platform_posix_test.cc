// What the platform's functions do on POSIX alone: names that are bytes,
// links, pipes and devices. The contract every system keeps is in
// platform_test.cc.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "testing/beneath_cases.h"
#include "testing/scoped_temp_dir.h"

namespace orvelle {
namespace {

TEST(UnicodeName, SpellsWellFormedUtf8BytesAsTheirCharacters) {
  // Names arrive as the Windows-1252 reading of their bytes.
  const struct {
    std::string_view name, spelt;
  } cases[] = {
      {"app.map", "app.map"},
      {"\xC3\x83\xC2\xA4pp.map", "\xC3\xA4pp.map"},      // bytes C3 A4: "ä"
      {"\xC3\xA4pp.map", "\xC3\xA4pp.map"},              // byte E4: no UTF-8
      {"\xC3\x83\xE2\x82\xAC.map", "\xC3\x80.map"},      // bytes C3 80: "À"
      {"\xC3\x80\xC2\xAF.map", "\xC3\x80\xC2\xAF.map"},  // C0 AF: overlong
      {"\xC3\xAD\xC2\xA0\xE2\x82\xAC.map", "\xC3\xAD\xC2\xA0\xE2\x82\xAC.map"},  // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(platform::UnicodeName(c.name), c.spelt) << c.name;
}

TEST(SystemName, GivesTheNameWhoseBytesAreTheCharactersUtf8) {
  const struct {
    std::string_view text, name;
  } cases[] = {
      {"app.map", "app.map"},
      {"\xC3\xA4pp.map", "\xC3\x83\xC2\xA4pp.map"},  // "ä" is C3 A4
      {"\xC3\x80.map", "\xC3\x83\xE2\x82\xAC.map"},  // "À" is C3 80; 80 is the euro sign
      {"\xE5\x90\x8D", "\xC3\xA5\xC2\x90\xC2\x8D"},  // 90 and 8D pass through
  };
  for (const auto& c : cases) EXPECT_EQ(platform::SystemName(c.text), c.name) << c.text;
}

TEST(ReadFileBeneath, ResolvesLinksAndRefusesWhatIsNoRegularFile) {
  // Links, a pipe, devices and a file whose size says nothing; the cases
  // every system shares are in platform_test.cc.
  using platform::BeneathStatus;
  testing::ScopedTempDir root;
  namespace fs = std::filesystem;
  fs::create_directories(root.Path("dir/sub"));
  root.Write("secret", "secret");
  root.Write("dir/a.src", "a");
  fs::create_symlink("a.src", root.Path("dir/in"));
  fs::create_symlink("../a.src", root.Path("dir/sub/up"));
  fs::create_symlink("../secret", root.Path("dir/out"));
  const std::string dir = root.Path("dir");
  testing::ExpectReadsBeneath({
      {dir, "in", BeneathStatus::kOk, "a"},
      {dir, "sub/up", BeneathStatus::kOk, "a"},
      {dir, "out", BeneathStatus::kOutside, ""},
      {dir, "/dev/zero", BeneathStatus::kOutside, ""},
  });
#ifdef __wasi__
  GTEST_SKIP() << "WASI makes no links to absolute names and has no FIFOs, devices or /proc";
#else
  fs::create_symlink(root.Path("secret"), root.Path("dir/absolute_out"));
  ASSERT_EQ(mkfifo(root.Path("dir/fifo").c_str(), 0600), 0);
  testing::ExpectReadsBeneath({
      {dir, "absolute_out", BeneathStatus::kOutside, ""},
      {dir, "fifo", BeneathStatus::kNotRegular, ""},
      {"/dev", "zero", BeneathStatus::kNotRegular, ""},
      // A file whose size says nothing: read up to the limit and no further.
      {"/proc/self", "environ", BeneathStatus::kTooLarge, ""},
  });
#endif
}

TEST(LeadsTo, FollowsLinksToTheFile) {
  const testing::ScopedTempDir dir;
  dir.Write("app.js", "old");
  const std::optional<platform::FileState> file = platform::FileStateAt(dir.Path("app.js"));
  ASSERT_TRUE(file.has_value());
  // Relative targets: WASI makes no links to absolute names.
  std::filesystem::create_symlink("app.js", dir.Path("link.js"));
  std::filesystem::create_symlink("gone.js", dir.Path("dangling.js"));
  EXPECT_TRUE(platform::LeadsTo(dir.Path("link.js"), *file));
  EXPECT_FALSE(platform::LeadsTo(dir.Path("dangling.js"), *file));
}

}  // namespace
}  // namespace orvelle
