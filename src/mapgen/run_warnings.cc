/*
 * Finds, only for the reference-line warnings, the first sourceMappingURL line when no such line
 * names the map, and the first line holding some text, each in one pass.
 */
#include "mapgen/run_warnings.h"

#include "bytes/utf.h"

namespace orvelle {

std::optional<std::int32_t> ForeignReferenceLine(const LineList& fil,
                                                 std::string_view mapfilename) {
  constexpr std::string_view kKey = "sourceMappingURL";
  std::optional<std::int32_t> first;
  bool named = false;
  std::int32_t index = 0;
  fil.ForEachLine([&](std::string_view line) {
    // Once a line names the map the search stops, but the pass still counts every line.
    const std::size_t at = named ? std::string_view::npos : FindText(line, kKey);
    if (at != std::string_view::npos) {
      if (!first) first = index;
      // Only text after the key counts, so the map name placed before it does not.
      if (line.substr(at + kKey.size()).find(mapfilename) != std::string_view::npos) named = true;
    }
    ++index;
  });
  return named ? std::nullopt : first;
}

std::int32_t FirstLineHolding(const LineList& fil, std::string_view needle) {
  std::int32_t found = -1;
  std::int32_t index = 0;
  fil.ForEachLine([&](std::string_view line) {
    if (found < 0 && FindText(line, needle) != std::string_view::npos) found = index;
    ++index;
  });
  return found;
}

}  // namespace orvelle
