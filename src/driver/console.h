// The console log on standard output.
//
// Every line is converted to the code page of standard output and ended with
// CR LF. On an interactive console each line is written out at its end, with
// the control characters in it escaped (see AppendControlEscaped) so that no
// name can steer the terminal; on a file, a pipe or a device the lines go as
// they are, collected and written when they pass 64 KiB and when the run
// ends. A refused write fails the line that finishes with it (or the final
// write) with EInOutError, whose message names the I/O error.
#ifndef ORVELLE_DRIVER_CONSOLE_H_
#define ORVELLE_DRIVER_CONSOLE_H_

#include <string>
#include <string_view>

#include "bytes/attributes.h"
#include "platform/platform.h"
#include "text/log.h"

namespace orvelle {

/// The message of I/O error `code` (an IoError number or a system error
/// code): a fixed text for the codes that have one, else "I/O error <code>".
std::string IoErrorMessage(int code);
inline std::string IoErrorMessage(platform::IoError error) {
  return IoErrorMessage(static_cast<int>(error));
}

class ConsoleLog : public Log {
 public:
  ConsoleLog() : Log("\r\n") {}

  /// Writes out what is collected. Throws Failure EInOutError when standard
  /// output refuses it.
  void Flush();

  /// Writes out what is collected and ignores any refusal; used before the
  /// failure report so that log and report keep their order.
  void FlushQuietly();

 protected:
  void LinesDone(std::size_t start, int count, bool ascii) override;

 private:
  static constexpr std::size_t kFlushSize = 64 * 1024;

  int WriteOut();
  // Opens standard output on the first line; throws when it cannot be used.
  void CheckStdout();
  // Converts the text from `start` on to the code page of standard output,
  // escaping control characters on a console; seldom needed off a console,
  // so kept out of the way of the lines that are ASCII.
  ORVELLE_COLD void Convert(std::size_t start);

  bool opened_ = false;
  platform::StdoutKind kind_ = platform::StdoutKind::kUnusable;
  std::string converted_;  // scratch for a line that is not plain ASCII
  std::string escaped_;    // scratch for the lines on a console
};

/// The log of a quiet run: every line is dropped as it ends.
class QuietLog : public Log {
 public:
  QuietLog() : Log("\r\n") {}

 protected:
  void LinesDone(std::size_t, int, bool) override { TakeText(); }
};

}  // namespace orvelle

#endif  // ORVELLE_DRIVER_CONSOLE_H_
