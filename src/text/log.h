// The console log as the core sees it: lines built from pieces.
//
// A line is assembled from text pieces (internal form) and integers (plain
// decimal, "-" before a negative value), then finished by EndLine. Lines are
// built straight into the log's output text; what happens to a finished line
// (conversion, line end, writing out, or capture in a test) is up to the
// subclass, which may refuse the line with a Failure.
//
// Whole lines can also be written several at a time with LineBatch, which
// ends them itself and hands them over together.
#ifndef ORVELLE_TEXT_LOG_H_
#define ORVELLE_TEXT_LOG_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "bytes/utf.h"

namespace orvelle {

/// Writes `value` in plain decimal at `p` (11 bytes at most) and returns the
/// end of what it wrote.
char* WriteLongDecimal(char* p, std::int32_t value);
inline char* WriteDecimal(char* p, std::int32_t value) {
  if (static_cast<std::uint32_t>(value) < 10) {
    *p = static_cast<char>('0' + value);
    return p + 1;
  }
  if (static_cast<std::uint32_t>(value) < 100) {
    p[0] = static_cast<char>('0' + value / 10);
    p[1] = static_cast<char>('0' + value % 10);
    return p + 2;
  }
  return WriteLongDecimal(p, value);
}

/// A number's plain decimal text, made once to be written many times.
struct DecimalText {
  explicit DecimalText(std::int32_t value)
      : size(static_cast<std::uint8_t>(WriteDecimal(text, value) - text)) {}
  char text[15] = {};
  std::uint8_t size;
};
static_assert(sizeof(DecimalText) == 16);

class Log {
 public:
  virtual ~Log() = default;

  /// A piece of text from outside the program (a name, a line of a file).
  Log& operator<<(std::string_view piece) {
    if (line_ascii_) line_ascii_ = IsAsciiText(piece);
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
    Reserve(11);
    length_ = static_cast<std::size_t>(WriteDecimal(out_.data() + length_, value) - out_.data());
    return *this;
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
  /// `line_end`, one or two bytes, is what ends every line of this log.
  explicit Log(std::string_view line_end)
      : line_end_{line_end[0], line_end.size() > 1 ? line_end[1] : '\0'},
        line_end_size_(line_end.size() > 1 ? 2 : 1) {}

  /// Finishes the line that occupies text()[line_start, end), which is plain
  /// ASCII when `ascii` is true: the subclass may rewrite it in place, must
  /// add line_end(), and may take finished text away with TakeText. May throw
  /// Failure.
  virtual void LineDone(std::size_t line_start, bool ascii) = 0;

  /// Finishes `count` complete lines, each ended by line_end(), that occupy
  /// text()[start, end) and are plain ASCII when `ascii` is true: the
  /// subclass may rewrite them in place and take finished text away with
  /// TakeText. May throw Failure; the lines are then dropped.
  virtual void LinesDone(std::size_t start, int count, bool ascii) = 0;

  std::string_view line_end() const { return {line_end_, line_end_size_}; }

  /// All text that has not been taken away yet, the current line at its end.
  std::string_view text() const { return {out_.data(), length_}; }

  /// Appends bytes to the output text.
  void Put(const char* data, std::size_t size) {
    Reserve(size);
    std::memcpy(out_.data() + length_, data, size);
    length_ += size;
  }

  /// Cuts the output text back to `size` bytes.
  void Truncate(std::size_t size) { length_ = size; }

  /// Removes all text; only between lines.
  void TakeText() { length_ = line_start_ = 0; }

 private:
  friend class LineBatch;

  // Makes room for `size` more bytes.
  void Reserve(std::size_t size) {
    if (size > out_.size() - length_) [[unlikely]] Grow(size);
  }
  void Grow(std::size_t size);

  // Whole lines written in place by LineBatch: room for `size` bytes, then
  // the end of what was written. Only between lines.
  char* BeginLines(std::size_t size) {
    Reserve(size);
    return out_.data() + length_;
  }
  void EndLines(const char* end, int count, bool ascii) {
    const std::size_t start = length_;
    length_ = static_cast<std::size_t>(end - out_.data());
    try {
      LinesDone(start, count, ascii);
    } catch (...) {
      length_ = std::min(length_, start);
      line_start_ = length_;
      throw;
    }
    line_start_ = length_;
  }

  char line_end_[2];
  std::size_t line_end_size_;

  std::string out_ = std::string(4096, '\0');  // the text is its first length_ bytes
  std::size_t length_ = 0;
  std::size_t line_start_ = 0;
  bool line_ascii_ = true;
};

/// Whole lines written straight into a log, several at a time: the pieces of
/// a line, then End() after each line, and Done() after the last. `size`
/// bounds the bytes of all pieces and line ends (two bytes each); numbers
/// count eleven. Nothing reaches the log, and nothing can fail, before Done().
class LineBatch {
 public:
  LineBatch(Log& log, std::size_t size) : log_(log), p_(log.BeginLines(size + kSlack)) {}
  LineBatch(const LineBatch&) = delete;
  LineBatch& operator=(const LineBatch&) = delete;

  /// A literal piece of the program's own; it must be ASCII.
  template <std::size_t N>
  LineBatch& operator<<(const char (&literal)[N]) {
    std::memcpy(p_, literal, N - 1);
    p_ += N - 1;
    return *this;
  }
  /// A piece of text from outside the program, in internal form.
  LineBatch& operator<<(std::string_view piece) {
    if (ascii_) ascii_ = IsAsciiText(piece);
    std::memcpy(p_, piece.data(), piece.size());
    p_ += piece.size();
    return *this;
  }
  /// ASCII text that may be read up to `readable_end`, at or after its end:
  /// a short one then moves in one copy of fixed size.
#if defined(__GNUC__)
  [[gnu::always_inline]]
#endif
  LineBatch& Ascii(std::string_view ascii, const char* readable_end) {
    if (ascii.size() <= kSlack && readable_end - ascii.data() >= std::ptrdiff_t{kSlack}) {
      std::memcpy(p_, ascii.data(), kSlack);
    } else {
      std::memcpy(p_, ascii.data(), ascii.size());
    }
    p_ += ascii.size();
    return *this;
  }
  LineBatch& operator<<(std::int32_t value) {
    p_ = WriteDecimal(p_, value);
    return *this;
  }
  LineBatch& operator<<(const DecimalText& number) {
    std::memcpy(p_, &number, sizeof number);  // the text comes first; the rest is slack
    p_ += number.size;
    return *this;
  }
  /// Ends the current line.
  LineBatch& End() {
    std::memcpy(p_, log_.line_end_, 2);  // the room for two is there in any case
    p_ += log_.line_end_size_;
    ++count_;
    return *this;
  }
  /// Hands the lines to the log, which may refuse them with a Failure.
  void Done() { log_.EndLines(p_, count_, ascii_); }

 private:
  // How far a write may reach beyond the bytes it keeps.
  static constexpr std::size_t kSlack = 32;

  Log& log_;
  char* p_;
  int count_ = 0;
  bool ascii_ = true;
};

/// A Log that keeps every line, for tests and for callers that want the text.
class CaptureLog : public Log {
 public:
  CaptureLog() : Log("\n") {}

  /// The lines so far, each ended by "\n".
  std::string_view text() const { return Log::text(); }

 protected:
  void LineDone(std::size_t, bool) override { Put("\n", 1); }
  void LinesDone(std::size_t, int, bool) override {}
};

}  // namespace orvelle

#endif  // ORVELLE_TEXT_LOG_H_
