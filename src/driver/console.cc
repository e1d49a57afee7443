#include "driver/console.h"

#include "bytes/utf.h"
#include "text/failure.h"

namespace orvelle {

std::string IoErrorMessage(int code) {
  switch (code) {
    case 2:
      return "File not found";
    case 3:
      return "Invalid filename";
    case 4:
      return "Too many open files";
    case static_cast<int>(platform::IoError::kAccessDenied):
      return "File access denied";
    case 100:
      return "Read beyond end of file";
    case static_cast<int>(platform::IoError::kDiskFull):
      return "Disk full";
    case 106:
      return "Invalid numeric input";
    default:
      return "I/O error " + std::to_string(code);
  }
}

int ConsoleLog::WriteOut() {
  const std::string_view bytes = text();
  if (bytes.empty()) return 0;
  const int error = platform::WriteStdout(bytes.data(), bytes.size());
  TakeText();  // the bytes of a refused write are dropped
  return error;
}

void ConsoleLog::CheckStdout() {
  if (!opened_) {
    kind_ = platform::OpenStdout();
    opened_ = true;
    // On a file, a pipe or a device, lines that are ASCII need nothing
    // until the collected bytes reach kFlushSize.
    if (kind_ == platform::StdoutKind::kOther) KeepAsciiBelow(kFlushSize);
  }
  if (kind_ == platform::StdoutKind::kUnusable) {
    throw Failure(ErrorKind::kInOutError, IoErrorMessage(platform::IoError::kNotOpenForOutput));
  }
}

void ConsoleLog::Convert(std::size_t start) {
  // On a console every byte is looked at, for the control characters of
  // names. Elsewhere ASCII reads the same in every code page: the lines kept
  // before the one that is not ASCII stay as they are.
  if (kind_ != platform::StdoutKind::kConsole) start += AsciiPrefixLength(text().substr(start));
  std::string_view lines = text().substr(start);
  if (kind_ == platform::StdoutKind::kConsole) {
    // The names in the lines never reach a terminal raw.
    escaped_.clear();
    AppendControlEscaped(lines, /*keep_line_ends=*/true, escaped_);
    lines = escaped_;
  }
  converted_.clear();
  platform::AppendConsoleBytes(kind_, lines, converted_);
  Truncate(start);
  Put(converted_.data(), converted_.size());
}

void ConsoleLog::LinesDone(std::size_t start, int, bool ascii) {
  CheckStdout();
  // Line ends are ASCII and stay as they are. On a console every line is
  // looked at, for the control characters of names.
  if (!ascii || kind_ == platform::StdoutKind::kConsole) Convert(start);
  if (holding()) return;  // written once the hold ends
  if (kind_ == platform::StdoutKind::kConsole || text().size() >= kFlushSize) Flush();
}

void ConsoleLog::Flush() {
  if (const int error = WriteOut()) {
    throw Failure(ErrorKind::kInOutError, IoErrorMessage(error));
  }
}

void ConsoleLog::FlushQuietly() { WriteOut(); }

}  // namespace orvelle
