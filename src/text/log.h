// The console log as the core sees it: lines built from pieces.
//
// A line is assembled from text pieces (internal form) and integers (plain
// decimal, "-" before a negative value), then finished by EndLine. Lines are
// built straight into the log's output text; what happens to a finished line
// (conversion, line end, writing out, or capture in a test) is up to the
// subclass, which may refuse the line with a Failure.
#ifndef ORVELLE_TEXT_LOG_H_
#define ORVELLE_TEXT_LOG_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace orvelle {

class Log {
 public:
  virtual ~Log() = default;

  /// A piece of text from outside the program (a name, a line of a file).
  Log& operator<<(std::string_view piece) {
    if (line_ascii_) line_ascii_ = IsAscii(piece);
    Put(piece.data(), piece.size());
    return *this;
  }
  /// A literal piece of the program's own; it must be ASCII.
  template <std::size_t N>
  Log& operator<<(const char (&literal)[N]) {
    Put(literal, N - 1);
    return *this;
  }
  Log& operator<<(std::int32_t value) {
    if (value >= 0 && value < 10) {
      const char digit = static_cast<char>('0' + value);
      Put(&digit, 1);
      return *this;
    }
    return PutNumber(value);
  }

  /// Finishes the current line and hands it to LineDone. If LineDone throws,
  /// the line is dropped, so a refused line never leaks into the next one.
  void EndLine() {
    const std::size_t start = line_start_;
    const bool ascii = line_ascii_;
    line_ascii_ = true;
    try {
      LineDone(start, ascii);
    } catch (...) {
      length_ = std::min(length_, start);  // text written out before the throw is gone already
      line_start_ = length_;
      throw;
    }
    line_start_ = length_;
  }

 protected:
  /// Finishes the line that occupies text()[line_start, end), which is plain
  /// ASCII when `ascii` is true: the subclass may rewrite it in place, add a
  /// line end and take finished text away with TakeText. May throw Failure.
  virtual void LineDone(std::size_t line_start, bool ascii) = 0;

  /// All text that has not been taken away yet, the current line at its end.
  std::string_view text() const { return {out_.data(), length_}; }

  /// Appends bytes to the output text.
  void Put(const char* data, std::size_t size) {
    if (size > out_.size() - length_) [[unlikely]] Grow(size);
    std::memcpy(out_.data() + length_, data, size);
    length_ += size;
  }

  /// Cuts the output text back to `size` bytes.
  void Truncate(std::size_t size) { length_ = size; }

  /// Removes all text; only between lines.
  void TakeText() { length_ = line_start_ = 0; }

 private:
  Log& PutNumber(std::int32_t value);
  void Grow(std::size_t size);
  static bool IsAscii(std::string_view text);

  std::string out_ = std::string(4096, '\0');  // the text is its first length_ bytes
  std::size_t length_ = 0;
  std::size_t line_start_ = 0;
  bool line_ascii_ = true;
};

/// A Log that keeps every line, for tests and for callers that want the text.
class CaptureLog : public Log {
 public:
  /// The lines so far, each ended by "\n".
  std::string_view text() const { return Log::text(); }

 protected:
  void LineDone(std::size_t, bool) override { Put("\n", 1); }
};

}  // namespace orvelle

#endif  // ORVELLE_TEXT_LOG_H_
