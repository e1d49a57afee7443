#include "text/log.h"

#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "text/failure.h"

namespace orvelle {
namespace {

TEST(Log, NumbersAreWrittenInPlainDecimalOnEitherPath) {
  std::vector<std::int32_t> values = {0, 12345, INT_MAX, -2147483647, INT_MIN};
  for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
    for (const std::int64_t value : {power - 1, power, power + 1, -power, -power - 1}) {
      values.push_back(static_cast<std::int32_t>(value));
    }
  }
  for (const std::int32_t value : values) {
    CaptureLog log;
    log << value;
    log.EndLine();
    LineBatch lines(log, 13);
    lines << value;
    lines.End().Done();
    const std::string expected = std::to_string(value) + "\n";
    EXPECT_EQ(log.text(), expected + expected);
  }
}

TEST(Log, WholeLinesKeepTheirPlaceAmongSingleLines) {
  CaptureLog log;
  log << "first " << std::string_view("caf\xC3\xA9");
  log.EndLine();
  LineBatch lines(log, 40);
  lines.End() << "second " << std::string_view("ab") << -3;
  lines.End() << "third";
  lines.End().Done();
  log << "fourth";
  log.EndLine();
  EXPECT_EQ(log.text(), "first caf\xC3\xA9\n\nsecond ab-3\nthird\nfourth\n");
}

// A log that refuses every batch of whole lines.
class RefusingLog : public Log {
 public:
  RefusingLog() : Log("\r\n") {}
  std::string_view text() const { return Log::text(); }

 protected:
  void LineDone(std::size_t, bool) override { Put("\r\n", 2); }
  void LinesDone(std::size_t, int, bool) override {
    throw Failure(ErrorKind::kInOutError, "I/O error 32");
  }
};

TEST(Log, RefusedLinesAreDropped) {
  RefusingLog log;
  log << "kept";
  log.EndLine();
  LineBatch lines(log, 20);
  lines << "dropped";
  lines.End();
  EXPECT_THROW(lines.Done(), Failure);
  log << "next";
  log.EndLine();
  EXPECT_EQ(log.text(), "kept\r\nnext\r\n");
}

}  // namespace
}  // namespace orvelle
