// Looking up the lines that the warnings about the reference line point at.
// These run only when warnings are asked for, never on the plain path.
#ifndef ORVELLE_MAPGEN_RUN_WARNINGS_H_
#define ORVELLE_MAPGEN_RUN_WARNINGS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "text/line_list.h"

namespace orvelle {

/// The 0-based line of the first "sourceMappingURL" in `fil` when no line
/// that holds "sourceMappingURL" names `mapfilename` after it; nothing when
/// one does, or when the text holds no "sourceMappingURL" at all.
std::optional<std::int32_t> ForeignReferenceLine(const LineList& fil, std::string_view mapfilename);

/// The 0-based line of the first line of `fil` that holds `needle` (ASCII
/// text without CR or LF), or -1.
std::int32_t FirstLineHolding(const LineList& fil, std::string_view needle);

}  // namespace orvelle

#endif  // ORVELLE_MAPGEN_RUN_WARNINGS_H_
