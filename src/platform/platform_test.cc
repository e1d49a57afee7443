// The contract of the platform's name, text and file functions that every
// system keeps (the unit tests run on Linux, under qemu and under Wine);
// what only POSIX does is in platform_posix_test.cc.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/byte_buffer.h"
#include "platform/platform_common.h"
#include "testing/beneath_cases.h"
#include "testing/scoped_temp_dir.h"

namespace orvelle {
namespace {

std::string Key(std::string_view text) {
  std::string key;
  platform::AppendCaselessKey(text, key);
  return key;
}

TEST(CaselessKey, EqualExactlyWhenTheTextsCompareEqual) {
  // Every ASCII character at every place of texts long and short, against
  // the same text with a letter there: keys agree exactly when the texts
  // compare equal.
  const std::string base = "abcdefghijklmnopqrstuvwxyz0123";
  for (std::size_t length = 1; length <= base.size(); ++length) {
    const std::string text = base.substr(0, length);
    for (std::size_t at = 0; at < length; ++at) {
      for (int c = 1; c < 0x80; ++c) {
        std::string other = text;
        other[at] = static_cast<char>(c);
        EXPECT_EQ(Key(other) == Key(text), platform::CaselessEqual(other, text))
            << length << " " << at << " " << c;
      }
    }
  }
  const struct {
    std::string_view a, b;
  } pairs[] = {
      {"Main.src", "MAIN.SRC"},
      {"\xC3\xA4.src", "\xC3\x84.SRC"},
      {"k.src", "\xE2\x84\xAA.src"},
      {"\xCF\x83\xCE\xB1", "\xCE\xA3\xCE\x91"},
      {"a.src", "b.src"},
      {"i.src", "\xC4\xB1.src"},
      {"", ""},
  };
  for (const auto& p : pairs) {
    EXPECT_EQ(Key(p.a) == Key(p.b), platform::CaselessEqual(p.a, p.b)) << p.a << " " << p.b;
  }
}

TEST(ReadFileBeneath, ReadsOnlyRegularFilesBeneathTheDirectoryWithinTheLimit) {
  using platform::BeneathStatus;
  testing::ScopedTempDir root;
  std::filesystem::create_directories(root.Path("dir/sub"));
  root.Write("secret", "secret");
  root.Write("dir/a.src", "a");
  root.Write("dir/eight", "12345678");
  root.Write("dir/nine", "123456789");
  const std::string dir = root.Path("dir");
  testing::ExpectReadsBeneath({
      {dir, "a.src", BeneathStatus::kOk, "a"},
      {dir + "/", "sub/../a.src", BeneathStatus::kOk, "a"},
      {dir, root.Path("dir/a.src"), BeneathStatus::kOk, "a"},
      {dir, "eight", BeneathStatus::kOk, "12345678"},
      {dir, "../secret", BeneathStatus::kOutside, ""},
      {dir, "sub/../../secret", BeneathStatus::kOutside, ""},
      {dir, root.Path("secret"), BeneathStatus::kOutside, ""},
      {dir, "sub", BeneathStatus::kNotRegular, ""},
      {dir, "nine", BeneathStatus::kTooLarge, ""},
      {dir, "missing", BeneathStatus::kUnreadable, ""},
  });
}

TEST(LeadsTo, TellsTheFileOpenedFromAnyOther) {
  // The check a run makes before it reports a file rewritten in place.
  const testing::ScopedTempDir dir;
  dir.Write("app.js", "old");
  ByteBuffer bytes;
  const platform::ReadResult read = platform::ReadWholeFile(dir.Path("app.js"), bytes);
  ASSERT_TRUE(read.state.has_value());
  const platform::FileState file = *read.state;
  dir.Write("other.js", "old");
  EXPECT_TRUE(platform::LeadsTo(dir.Path("app.js"), file));
  EXPECT_FALSE(platform::LeadsTo(dir.Path("other.js"), file));
  EXPECT_FALSE(platform::LeadsTo(dir.Path("gone.js"), file));
  // Replaced under its name by another file: no longer the file opened.
  std::filesystem::rename(dir.Path("other.js"), dir.Path("app.js"));
  EXPECT_FALSE(platform::LeadsTo(dir.Path("app.js"), file));
}

TEST(OutputFile, ReplacesTheTargetOnlyWhenCommittedAndStillAsRead) {
  // The save on every system: a new or an existing file is replaced by
  // Commit, never by an uncommitted file, and not when another program
  // changed it since it was read; no temporary file is left in any case.
  using platform::CommitStatus;
  const struct {
    std::string_view row;
    bool exists, read_first, changed_since, commit;
    CommitStatus status;
    std::string_view content;
  } cases[] = {
      {"new file", false, false, false, true, CommitStatus::kOk, "new"},
      {"existing file", true, false, false, true, CommitStatus::kOk, "new"},
      {"existing file as read", true, true, false, true, CommitStatus::kOk, "new"},
      {"never committed", true, false, false, false, CommitStatus::kOk, "old"},
      {"changed since read", true, true, true, true, CommitStatus::kChanged, "other!"},
  };
  for (const auto& c : cases) {
    const testing::ScopedTempDir dir;
    const std::string path = dir.Path("app.js");
    if (c.exists) dir.Write("app.js", "old");
    std::optional<platform::FileState> expected;
    if (c.read_first) {
      ByteBuffer bytes;
      expected = platform::ReadWholeFile(path, bytes).state;
      ASSERT_TRUE(expected.has_value()) << c.row;
    }
    {
      platform::OutputFile file;
      ASSERT_EQ(file.Create(path, expected), 0) << c.row;
      ASSERT_EQ(file.Write("new", 3), 0) << c.row;
      if (c.changed_since) dir.Write("app.js", "other!");
      if (c.commit) {
        EXPECT_EQ(file.Commit().status, c.status) << c.row;
      }
    }
    EXPECT_EQ(dir.Read("app.js"), c.content) << c.row;
    EXPECT_EQ(dir.Listing(), "app.js\n") << c.row;
  }
  // A directory is never replaced.
  const testing::ScopedTempDir dir;
  std::filesystem::create_directory(dir.Path("app.js"));
  platform::OutputFile file;
  EXPECT_NE(file.Create(dir.Path("app.js")), 0);
  EXPECT_EQ(dir.Listing(), "app.js\n");
}

TEST(SystemName, UnicodeNameSpellsItBack) {
  // Whatever a system's names are, the characters of a name come back
  // from the name that SystemName makes of them.
  for (const std::string_view text :
       {"app.map", "\xC3\xA4pp.map", "\xC3\x80.map", "\xE5\x90\x8D", "\xE2\x82\xAC"}) {
    EXPECT_EQ(platform::UnicodeName(platform::SystemName(text)), text) << text;
  }
}

TEST(FillBuffer, ReadsToTheEndOrOneBytePastTheLimit) {
  // The loop both systems read files with, fed by a reader that hands out
  // `source` at most `chunk` bytes a time and fails at call `fail_at` (0 for
  // never). The reader must never be asked for more than limit + 1 bytes.
  using platform::FillEnd;
  const struct {
    std::string_view source;
    std::size_t expected, limit, chunk;
    int fail_at;
    FillEnd end;
    std::string_view bytes;
  } cases[] = {
      {"0123456789", 10, 100, 64, 0, FillEnd::kWhole, "0123456789"},
      {"0123456789", 0, 100, 3, 0, FillEnd::kWhole, "0123456789"},   // a pipe: grows
      {"0123456789", 4, 100, 64, 0, FillEnd::kWhole, "0123456789"},  // grew since
      {"0123456789", 10, 10, 64, 0, FillEnd::kWhole, "0123456789"},
      {"0123456789", 10, 9, 64, 0, FillEnd::kTooLarge, ""},
      {"0123456789", 0, 4, 1, 0, FillEnd::kTooLarge, ""},
      {"", 0, 0, 64, 0, FillEnd::kWhole, ""},
      {"0123456789", 10, 100, 3, 3, FillEnd::kFailed, ""},
  };
  for (const auto& c : cases) {
    const std::string row = std::string(c.source) + " limit " + std::to_string(c.limit) +
                            " chunk " + std::to_string(c.chunk);
    ByteBuffer out;
    std::size_t given = 0;
    int calls = 0;
    int error = 0;
    const FillEnd end = platform::FillBuffer(
        out, c.expected, c.limit, error, [&](char* at, std::size_t room, int& failure) -> long {
          EXPECT_LE(given + room, c.limit + 1) << row;
          if (++calls == c.fail_at) {
            failure = 5;
            return -1;
          }
          const std::size_t n = std::min({room, c.chunk, c.source.size() - given});
          std::memcpy(at, c.source.data() + given, n);
          given += n;
          return static_cast<long>(n);
        });
    EXPECT_EQ(end, c.end) << row;
    EXPECT_EQ(out.view(), c.bytes) << row;
    EXPECT_EQ(error, c.end == FillEnd::kFailed ? 5 : 0) << row;
  }
}

TEST(ListDirectory, TellsFilesFromFoldersAndLeavesOutDotEntries) {
  const testing::ScopedTempDir dir;
  dir.Write("a.js", "x");
  std::filesystem::create_directory(dir.Path("sub"));
  dir.Write("sub/b.js", "y");
  std::vector<platform::DirectoryEntry> entries{{"stale", platform::EntryKind::kOther}};
  ASSERT_EQ(platform::ListDirectory(dir.Path(""), entries), 0);
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "a.js");
  EXPECT_EQ(entries[0].kind, platform::EntryKind::kFile);
  EXPECT_EQ(entries[1].name, "sub");
  EXPECT_EQ(entries[1].kind, platform::EntryKind::kDirectory);
  EXPECT_TRUE(platform::IsDirectory(dir.Path("sub")));
  EXPECT_FALSE(platform::IsDirectory(dir.Path("a.js")));
  // A folder that is not there cannot be listed, and leaves nothing.
  EXPECT_NE(platform::ListDirectory(dir.Path("none"), entries), 0);
  EXPECT_TRUE(entries.empty());
}

TEST(MakeDirectories, MakesEveryMissingFolderAndRefusesAFileOnTheWay) {
  const testing::ScopedTempDir dir;
  EXPECT_EQ(platform::MakeDirectories(dir.Path("out/a/b")), 0);
  EXPECT_TRUE(platform::IsDirectory(dir.Path("out/a/b")));
  EXPECT_EQ(platform::MakeDirectories(dir.Path("out/a")), 0);  // there already
  EXPECT_EQ(platform::MakeDirectories(""), 0);
  dir.Write("file", "x");
  EXPECT_NE(platform::MakeDirectories(dir.Path("file/c")), 0);
  EXPECT_NE(platform::MakeDirectories(dir.Path("file")), 0);
}

}  // namespace
}  // namespace orvelle
