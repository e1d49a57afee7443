#include "text/log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bytes/threads.h"
#include "testing/refusing_log.h"
#include "text/failure.h"
#include "text/held_output.h"

namespace orvelle {
namespace {

TEST(Log, NumbersAreWrittenInPlainDecimal) {
  std::vector<std::int32_t> values = {0, 12345, INT_MAX, -2147483647, INT_MIN};
  for (std::int64_t power = 1; power <= 1000000000; power *= 10) {
    for (const std::int64_t value : {power - 1, power, power + 1, -power, -power - 1}) {
      values.push_back(static_cast<std::int32_t>(value));
    }
  }
  for (std::int32_t value = -20; value < 20000; ++value) values.push_back(value);
  for (const std::int32_t value : values) {
    CaptureLog log;
    log << value;
    log.EndLine();
    log << "x" << value << value;
    log.NewLine();
    log.Done();
    const std::string text = std::to_string(value);
    ASSERT_EQ(log.text(), text + "\nx" + text + text + "\n");
  }
}

TEST(Log, LinesEndedTogetherKeepTheirPlaceAmongSingleLines) {
  CaptureLog log;
  log << "first " << std::string_view("caf\xC3\xA9");
  log.EndLine();
  log.NewLine();
  log << "second " << std::string_view("ab") << -3;
  log.NewLine();
  log << "third";
  log.EndLine();
  log << "fourth";
  log.EndLine();
  EXPECT_EQ(log.text(), "first caf\xC3\xA9\n\nsecond ab-3\nthird\nfourth\n");
}

// A log that hands its lines on, in their order and with their counts, and
// takes the text away after some of them, as a console does when it writes.
class RecordingLog : public Log {
 public:
  RecordingLog() : Log("\r\n") {}
  using Log::KeepAsciiBelow;
  std::string all;
  std::vector<int> counts;
  std::vector<bool> ascii;

 protected:
  void LinesDone(std::size_t start, int count, bool is_ascii) override {
    all.append(text().substr(start));
    counts.push_back(count);
    ascii.push_back(is_ascii);
    if (text().size() > 5000) TakeText();
  }
};

// Calls `write(piece, shift)` with pieces of 0 to 70 bytes, cut at 40
// shifts from a larger text; each piece owns exactly its bytes, so that
// nothing may be read past it.
template <typename Write>
void ForEachPieceAroundTheFastPath(Write&& write) {
  std::string source;
  for (int i = 0; i < 300; ++i) source.push_back(static_cast<char>('!' + i % 90));
  for (std::size_t length = 0; length <= 70; ++length) {
    for (std::size_t shift = 0; shift < 40; ++shift) {
      const std::unique_ptr<char[]> piece(new char[length + 1]);
      std::memcpy(piece.get(), source.data() + shift, length);
      write(std::string_view(piece.get(), length), shift);
    }
  }
}

TEST(Log, PiecesOfEveryLengthAtEveryPlaceOfTheBuffer) {
  // Pieces from empty to well past the fast path's width, cut from the
  // middle of a larger text, written at every offset of the buffer's end
  // (the text is taken away at different lengths); then lines longer than
  // any buffer. Under AddressSanitizer a read or write outside a piece or
  // the buffer fails the test.
  RecordingLog log;
  std::string expected;
  ForEachPieceAroundTheFastPath([&](std::string_view view, std::size_t shift) {
    log << view << "|" << static_cast<std::int32_t>(shift);
    log.EndLine();
    expected.append(view).append("|").append(std::to_string(shift)).append("\r\n");
  });
  for (const std::size_t size : {4095u, 4096u, 4097u, 70000u, 300001u}) {
    const std::string long_piece(size, 'L');
    log << "<" << long_piece << ">";
    log.NewLine();
    log << std::string_view(long_piece).substr(1) << -1;
    log.EndLine();
    expected.append("<").append(long_piece).append(">\r\n");
    expected.append(long_piece.substr(1)).append("-1\r\n");
  }
  EXPECT_TRUE(log.all == expected);
  EXPECT_EQ(log.counts.back(), 2);
}

TEST(Log, LinesOfSeveralPiecesAtEveryPlaceOfTheBuffer) {
  // One check of the room covers every piece of a Line: pieces of every
  // length around the fast path's width, numbers of every width and the
  // line's end, at every offset of the buffer's end, then lines longer than
  // any buffer.
  RecordingLog log;
  std::string expected;
  ForEachPieceAroundTheFastPath([&](std::string_view view, std::size_t shift) {
    const std::size_t length = view.size();
    const auto number =
        static_cast<std::int32_t>(shift * 7919 * (length + 1)) * (shift % 2 == 0 ? 1 : -1);
    log.Line(view, "|", number, AsciiPiece{view.substr(length / 2)}, INT_MIN);
    log.Done();
    expected.append(view).append("|").append(std::to_string(number));
    expected.append(view.substr(length / 2)).append(std::to_string(INT_MIN)).append("\r\n");
  });
  for (const std::size_t size : {4095u, 4096u, 4097u, 70000u, 300001u}) {
    const std::string long_piece(size, 'L');
    log.Line("<", long_piece, ">", -1, std::string_view(long_piece).substr(1));
    log.Line(INT_MAX);
    log.Done();
    expected.append("<")
        .append(long_piece)
        .append(">-1")
        .append(long_piece.substr(1))
        .append("\r\n");
    expected.append(std::to_string(INT_MAX)).append("\r\n");
  }
  EXPECT_TRUE(log.all == expected);
  EXPECT_EQ(log.counts.back(), 2);
}

TEST(Log, AsciiLinesWaitForTheHandOverTheSubclassAsksFor) {
  RecordingLog log;
  log.KeepAsciiBelow(40);
  std::vector<std::size_t> sizes;  // the text handed over each time
  const auto line = [&](std::string_view text) {
    const std::size_t before = log.all.size();
    log.Line(text);
    log.Done();
    sizes.push_back(log.all.size() - before);
  };
  line("one");                                  // the text is 5 bytes: kept
  line("two");                                  // 10
  line("caf\xC3\xA9");                          // not ASCII: handed over with the two before it
  line("three");                                // 24: kept
  line("a line long enough to pass the mark");  // the text reaches 40: handed over
  line("four");                                 // the text is still above 40
  EXPECT_EQ(sizes, (std::vector<std::size_t>{0, 0, 17, 0, 44, 6}));
  EXPECT_EQ(log.ascii, (std::vector<bool>{false, true, true}));
  EXPECT_EQ(log.counts, (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(
      log.all,
      "one\r\ntwo\r\ncaf\xC3\xA9\r\nthree\r\na line long enough to pass the mark\r\nfour\r\n");
}

// A log that writes its lines out (into `out`) when they are handed over, as
// a console does, except while it holds them.
class WritingLog : public Log {
 public:
  WritingLog() : Log("\r\n") {}
  using Log::KeepAsciiBelow;
  std::string out;

 protected:
  void LinesDone(std::size_t, int, bool) override {
    if (holding()) return;
    out.append(text());
    TakeText();
  }
};

TEST(Log, HeldLinesGoOutAfterACommitAndNeverAfterAnAbandon) {
  for (const bool commit : {true, false}) {
    WritingLog log;
    log.KeepAsciiBelow(1000);
    log.Line("before");  // kept below the mark until the hold hands it over
    log.Done();
    CommitGate gate;
    log.Hold(gate, 100);
    EXPECT_EQ(log.out, "before\r\n");
    log.Line(std::string_view("caf\xC3\xA9"));  // not ASCII: handed over, still held
    log.Done();
    log.Line("held");
    log.Done();
    EXPECT_EQ(log.out, "before\r\n") << commit;
    if (commit) {
      gate.Commit();
    } else {
      gate.Abandon();
    }
    log.Unhold();
    log.Line(std::string_view("apr\xC3\xA8s"));  // hands over what the log kept
    log.Done();
    EXPECT_EQ(log.out, commit ? "before\r\ncaf\xC3\xA9\r\nheld\r\napr\xC3\xA8s\r\n"
                              : "before\r\napr\xC3\xA8s\r\n")
        << commit;
  }
}

TEST(Log, AHoldThatIsFullWaitsForTheGate) {
#if !ORVELLE_THREADS
  GTEST_SKIP() << "one thread under WASI: no writer thread to wait at the gate";
#else
  WritingLog log;
  CommitGate gate;
  log.Hold(gate, 10);
  std::thread writer([&] {
    for (int i = 0; i < 5; ++i) {
      log.Line("line ", i);
      log.Done();
    }
  });
  // The writer cannot write anything out before the commit: the first lines
  // fill the hold's room and it waits there.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(log.out, "");
  gate.Commit();
  writer.join();
  log.Unhold();
  EXPECT_EQ(log.out, "line 0\r\nline 1\r\nline 2\r\nline 3\r\nline 4\r\n");
#endif
}

TEST(Log, LinesAreAsciiUnlessAPieceFromOutsideIsNot) {
  RecordingLog log;
  log << std::string_view("plain") << 7;
  log.EndLine();
  log << std::string_view("caf\xC3\xA9");
  log.NewLine();
  log << "next";
  log.EndLine();
  log << "again";
  log.EndLine();
  EXPECT_EQ(log.ascii, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(log.counts, (std::vector<int>{1, 2, 1}));
}

TEST(Log, RefusedLinesAreDropped) {
  // The second line is refused, and the third with it: they go in one
  // hand-over.
  testing::RefusingLog log(2, "\r\n");
  log << "kept";
  log.EndLine();
  log << "dropped";
  log.NewLine();
  log << "dropped too";
  EXPECT_THROW(log.EndLine(), Failure);
  log << "next";
  log.EndLine();
  EXPECT_EQ(log.text(), "kept\r\nnext\r\n");
}

}  // namespace
}  // namespace orvelle
