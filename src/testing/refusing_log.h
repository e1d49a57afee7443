// A log for tests that keeps what it is handed and refuses one hand-over, as
// a console whose reader went away refuses a write.
#ifndef ORVELLE_TESTING_REFUSING_LOG_H_
#define ORVELLE_TESTING_REFUSING_LOG_H_

#include <cstddef>
#include <string_view>

#include "text/failure.h"
#include "text/log.h"

namespace orvelle::testing {

/// Counts the lines handed over to it, from 1, refused ones included. The
/// hand-over that holds line `refuse_at` throws the Failure of a broken pipe
/// (EInOutError "I/O error 32"), so that the log drops its lines; every other
/// line is kept and shown by text(). A `refuse_at` of 0 refuses nothing.
class RefusingLog : public Log {
 public:
  explicit RefusingLog(int refuse_at, std::string_view line_end = "\n")
      : Log(line_end), refuse_at_(refuse_at) {}

  /// The lines kept, each with its line end.
  std::string_view text() const { return Log::text(); }

 protected:
  void LinesDone(std::size_t, int count, bool) override {
    const int first = handed_ + 1;
    handed_ += count;
    if (first <= refuse_at_ && refuse_at_ <= handed_) {
      throw Failure(ErrorKind::kInOutError, "I/O error 32");
    }
  }

 private:
  int refuse_at_;
  int handed_ = 0;
};

}  // namespace orvelle::testing

#endif  // ORVELLE_TESTING_REFUSING_LOG_H_
