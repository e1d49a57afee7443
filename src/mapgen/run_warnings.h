// Looking up the lines that the warnings of a run point at. These run only
// when a warning is due or warnings are asked for, never on the plain path.
#ifndef ORVELLE_MAPGEN_RUN_WARNINGS_H_
#define ORVELLE_MAPGEN_RUN_WARNINGS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "text/line_list.h"

namespace orvelle {

/// The 0-based line of the first "sourceMappingURL" in `fil` when no line
/// that holds "sourceMappingURL" names `mapfilename` after it; nothing when
/// one does, or when the text holds no "sourceMappingURL" at all.
std::optional<std::int32_t> ForeignReferenceLine(const LineList& fil,
                                                 std::string_view mapfilename);

/// The 0-based line of the first line of `fil` that holds `needle` (ASCII
/// text without CR or LF), or -1.
std::int32_t FirstLineHolding(const LineList& fil, std::string_view needle);

/// The lines on which readable markers of `fil` first name each source
/// spelling, for pointing at the line that brought a source into the map.
class FirstMarkerLines {
 public:
  explicit FirstMarkerLines(const LineList& fil) : fil_(fil) {}

  /// The 0-based line of the first readable marker that names `name` spelt
  /// exactly so, or -1. Reads the whole list on the first call.
  std::int32_t Find(std::string_view name);

 private:
  const LineList& fil_;
  bool read_ = false;
  std::unordered_map<std::string, std::int32_t> first_;
};

}  // namespace orvelle

#endif  // ORVELLE_MAPGEN_RUN_WARNINGS_H_
