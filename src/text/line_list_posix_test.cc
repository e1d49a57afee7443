// The POSIX words of LineList's failures; tests/win/win_test.py checks the
// Windows ones, with Wine's message texts.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/expect_failure.h"
#include "testing/scoped_temp_dir.h"
#include "text/failure.h"
#include "text/line_list.h"

namespace orvelle {
namespace {

using testing::ExpectFailure;
using testing::ScopedTempDir;

TEST(LineList, OpenAndCreateFailuresNameTheFullPathAndTheReason) {
  ScopedTempDir dir;
  LineList list;
  ExpectFailure([&] { list.LoadFromFile(dir.Path("missing.js")); }, ErrorKind::kFOpenError,
                "Cannot open file \"" + dir.Path("missing.js") + "\". No such file or directory");
  std::filesystem::create_directory(dir.Path("taken.map"));
  ExpectFailure([&] { list.SaveToFile(dir.Path(".//taken.map")); }, ErrorKind::kFCreateError,
                "Cannot create file \"" + dir.Path("taken.map") + "\". Is a directory");
  EXPECT_EQ(dir.Listing(), "taken.map\n");
}

}  // namespace
}  // namespace orvelle
