// A reporter for tests that keeps each warning as a line of text instead of
// writing it to standard error.
#ifndef ORVELLE_TESTING_CAPTURED_WARNINGS_H_
#define ORVELLE_TESTING_CAPTURED_WARNINGS_H_

#include <string>
#include <vector>

#include "text/log.h"
#include "text/reporter.h"

namespace orvelle::testing {

/// Keeps each warning as "<line>: <text>", the line counted from
/// `first_line` (0 as the run counts, 1 as the driver shows it), or as
/// "file: <text>" for a warning about the file as a whole.
class CapturedWarnings : public Reporter {
 public:
  explicit CapturedWarnings(Log& log, Kind kind = Kind::kWarnings, int first_line = 0)
      : Reporter(log, kind), first_line_(first_line) {}

  std::vector<std::string> lines;

  /// Every warning kept, each ended by "\n".
  std::string Joined() const {
    std::string all;
    for (const std::string& line : lines) all.append(line).push_back('\n');
    return all;
  }

 protected:
  void Put(const Warning& warning) override {
    lines.push_back((warning.line ? std::to_string(*warning.line + first_line_) : "file") + ": " +
                    warning.text);
  }

 private:
  int first_line_;
};

}  // namespace orvelle::testing

#endif  // ORVELLE_TESTING_CAPTURED_WARNINGS_H_
