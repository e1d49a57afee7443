// The one error type of the tool: a kind and a message, printed as they are.
#ifndef ORVELLE_TEXT_FAILURE_H_
#define ORVELLE_TEXT_FAILURE_H_

#include <string>
#include <string_view>

namespace orvelle {

/// The kinds of failure a run can meet. Each has its name in failure.cc's
/// table, which a compile-time check holds to this order.
enum class ErrorKind {
  kRangeError,     ///< a value outside the range an operation accepts
  kIntOverflow,    ///< 32-bit signed arithmetic overflowed
  kFOpenError,     ///< a file to read could not be opened
  kFCreateError,   ///< a file to write could not be created
  kEncodingError,  ///< bytes could not be decoded in their encoding
  kReadError,      ///< reading an opened file failed
  kWriteError,     ///< writing a created file failed
  kInOutError,     ///< standard output refused a write
  kOutOfMemory,    ///< memory ran out
  kLast = kOutOfMemory,
};

/// The kind's name as the tool prints it, e.g. "EFOpenError".
std::string_view KindName(ErrorKind kind);

/// A failure raised in the core. It is caught in two places only: the mapped
/// line encoder, which logs it and goes on, and the driver, which reports it.
class Failure {
 public:
  Failure(ErrorKind kind, std::string message, std::string reason = {})
      : kind_(kind), message_(std::move(message)), reason_(std::move(reason)) {}

  ErrorKind kind() const { return kind_; }
  std::string_view kind_name() const { return KindName(kind_); }
  const std::string& message() const { return message_; }
  /// The system's reason behind a message that names none (a failed write:
  /// "File too large"), or empty. Only the one-line report shows it.
  const std::string& reason() const { return reason_; }

 private:
  ErrorKind kind_;
  std::string message_;
  std::string reason_;
};

}  // namespace orvelle

#endif  // ORVELLE_TEXT_FAILURE_H_
