// The console log as the core sees it: lines built from pieces.
//
// A line is assembled from text pieces (internal form) and integers (plain
// decimal, "-" before a negative value), then handed over whole by EndLine.
// What happens to a finished line (conversion, buffering, writing, or capture
// in a test) is up to the subclass; it may refuse the line with a Failure.
#ifndef ORVELLE_TEXT_LOG_H_
#define ORVELLE_TEXT_LOG_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace orvelle {

class Log {
 public:
  virtual ~Log() = default;

  Log& operator<<(std::string_view piece) {
    line_.append(piece);
    return *this;
  }
  Log& operator<<(const char* piece) { return *this << std::string_view(piece); }
  Log& operator<<(std::int32_t value);

  /// Finishes the current line and hands it to Emit. The line is cleared even
  /// when Emit throws, so a refused line never leaks into the next one.
  void EndLine();

 protected:
  /// Takes one finished line, without line end. May throw Failure.
  virtual void Emit(std::string_view line) = 0;

 private:
  std::string line_;
};

/// A Log that keeps every line, for tests and for callers that want the text.
class CaptureLog : public Log {
 public:
  const std::string& text() const { return text_; }  ///< lines joined by "\n"

 protected:
  void Emit(std::string_view line) override {
    text_.append(line);
    text_.push_back('\n');
  }

 private:
  std::string text_;
};

}  // namespace orvelle

#endif  // ORVELLE_TEXT_LOG_H_
