#include "mapgen/run_warnings.h"

#include "bytes/utf.h"
#include "mapgen/marker.h"

namespace orvelle {

std::optional<std::int32_t> ForeignReferenceLine(const LineList& fil,
                                                 std::string_view mapfilename) {
  constexpr std::string_view kKey = "sourceMappingURL";
  std::optional<std::int32_t> first;
  ByteBuffer scratch;
  for (std::int32_t i = 0; i < fil.Count(); ++i) {
    const std::string_view line = fil.Get(i);
    const std::size_t at = FindText(line, kKey);
    if (at == std::string_view::npos) continue;
    if (!first) first = i;
    // The key is ASCII, so it stands at the same place in the decoded line.
    const std::string_view rest = fil.Decoded(line.substr(at + kKey.size()), scratch);
    if (rest.find(mapfilename) != std::string_view::npos) return std::nullopt;
  }
  return first;
}

std::int32_t FirstMarkerLines::Find(std::string_view name) {
  if (!read_) {
    read_ = true;
    ByteBuffer scratch;
    for (std::int32_t i = 0; i < fil_.Count(); ++i) {
      const Marker marker = ReadMarker(fil_.Get(i));
      if (marker.status != MarkerStatus::kValid) continue;
      first_.try_emplace(std::string(fil_.Decoded(marker.srcfilename, scratch)), i);
    }
  }
  const auto found = first_.find(std::string(name));
  return found == first_.end() ? -1 : found->second;
}

}  // namespace orvelle
