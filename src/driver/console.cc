#include "driver/console.h"

#include "text/failure.h"

namespace orvelle {

std::string IoErrorMessage(int code) {
  switch (code) {
    case 2: return "File not found";
    case 3: return "Invalid filename";
    case 4: return "Too many open files";
    case 5: return "File access denied";
    case 100: return "Read beyond end of file";
    case 101: return "Disk full";
    case 106: return "Invalid numeric input";
    default: return "I/O error " + std::to_string(code);
  }
}

int ConsoleLog::WriteBuffer() {
  if (buffer_.empty()) return 0;
  const int error = platform::WriteStdout(buffer_.data(), buffer_.size());
  buffer_.clear();  // the bytes of a refused write are dropped
  return error;
}

void ConsoleLog::Emit(std::string_view line) {
  if (!opened_) {
    kind_ = platform::OpenStdout();
    opened_ = true;
    buffer_.reserve(kBufferSize + 1024);
  }
  if (kind_ == platform::StdoutKind::kUnusable) {
    throw Failure(ErrorKind::kInOutError, IoErrorMessage(105));
  }
  platform::AppendConsoleBytes(kind_, line, buffer_);
  buffer_.append("\r\n");
  if (kind_ == platform::StdoutKind::kConsole || buffer_.size() >= kBufferSize) Flush();
}

void ConsoleLog::Flush() {
  if (const int error = WriteBuffer()) {
    throw Failure(ErrorKind::kInOutError, IoErrorMessage(error));
  }
}

void ConsoleLog::FlushQuietly() { WriteBuffer(); }

}  // namespace orvelle
