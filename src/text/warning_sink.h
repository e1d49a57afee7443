// Where the run reports what a build should hear about but that does not stop
// it: a marker that cannot be read, a mapping that cannot be encoded, a source
// whose text cannot be read. The driver decides how a warning is shown.
#ifndef ORVELLE_TEXT_WARNING_SINK_H_
#define ORVELLE_TEXT_WARNING_SINK_H_

#include <cstdint>
#include <string_view>

namespace orvelle {

class WarningSink {
 public:
  virtual ~WarningSink() = default;

  /// Reports `text` (internal form) about the 0-based line `line` of the
  /// rewritten JavaScript file. Never throws.
  virtual void Warn(std::int32_t line, std::string_view text) = 0;

  /// Reports `text` (internal form) about the JavaScript file as a whole.
  /// Never throws.
  virtual void WarnFile(std::string_view text) = 0;
};

}  // namespace orvelle

#endif  // ORVELLE_TEXT_WARNING_SINK_H_
