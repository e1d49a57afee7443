// What a run tells: its log lines and its warnings. The driver picks the
// kind of run once (quiet or not, with warnings or not) and hands every
// stage the same reporter; below it nothing asks how the run was started.
#ifndef ORVELLE_TEXT_REPORTER_H_
#define ORVELLE_TEXT_REPORTER_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "text/held_output.h"
#include "text/log.h"

namespace orvelle {

/// Something a build should hear about that does not stop the run: a marker
/// that cannot be read, a mapping that cannot be encoded, a source whose text
/// cannot be read.
struct Warning {
  /// The 0-based line of the rewritten JavaScript file it is about; nothing
  /// when it is about the file as a whole.
  std::optional<std::int32_t> line;
  std::string text;  ///< internal form
};

class Reporter {
 public:
  /// The kinds of run.
  enum class Kind {
    kQuiet,          ///< no log lines, no warnings
    kNormal,         ///< log lines
    kQuietWarnings,  ///< warnings alone
    kWarnings,       ///< log lines and warnings
  };

  /// Writes log lines to `log` when `kind` logs.
  Reporter(Log& log, Kind kind) : log_(log), kind_(kind) {}
  virtual ~Reporter() = default;

  /// The log; lines written to it while logs() is false are dropped by it.
  Log& log() { return log_; }

  /// True when the run logs: writers skip building their lines otherwise.
  bool logs() const { return kind_ == Kind::kNormal || kind_ == Kind::kWarnings; }

  /// True when the run reports warnings.
  bool warns() const { return kind_ == Kind::kQuietWarnings || kind_ == Kind::kWarnings; }

  /// The kind of run.
  Kind kind() const { return kind_; }

  /// Reports `warning` when the run reports warnings, or keeps it while the
  /// reporter holds. Never throws but for memory.
  void Warn(const Warning& warning) {
    if (warns()) [[unlikely]] {
      if (gate_ != nullptr) {
        held_.push_back(warning);
      } else {
        Put(warning);
      }
    }
  }

  /// Holds what the run tells from now on, for a scan on one thread while
  /// another saves the file: log lines wait in the log against `gate`
  /// (Log::Hold, with `log_room` bytes of room) when the run logs, warnings
  /// in a list. Only the scanning thread uses the reporter until Unhold. May
  /// throw what the log throws.
  void Hold(CommitGate& gate, std::size_t log_room);

  /// Ends the hold, once the scanning thread is done: when the gate was
  /// committed, the warnings held are shown in order and then the log lines
  /// go their usual way; otherwise both are dropped. May throw what the log
  /// throws.
  void Unhold();

 protected:
  /// Shows one warning of a run that reports them. Never throws.
  virtual void Put(const Warning&) {}

 private:
  Log& log_;
  Kind kind_;
  CommitGate* gate_ = nullptr;  // the hold's gate; null when not holding
  std::vector<Warning> held_;
};

}  // namespace orvelle

#endif  // ORVELLE_TEXT_REPORTER_H_
