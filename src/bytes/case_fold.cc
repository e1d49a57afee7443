#include "bytes/case_fold.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace orvelle {
namespace {

// The code points first, first + step, ... up to last fold to cp + delta;
// those between them (with a step of 2) fold to themselves.
struct FoldRange {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::uint32_t step;
};

constexpr FoldRange kFoldRanges[] = {
#include "bytes/case_fold_table.inc"
};

}  // namespace

char32_t SimpleCaseFold(char32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
  // The last range that starts at or before cp.
  const auto* it =
      std::upper_bound(std::begin(kFoldRanges), std::end(kFoldRanges), cp,
                       [](char32_t c, const FoldRange& range) { return c < range.first; });
  if (it == std::begin(kFoldRanges)) return cp;
  --it;
  if (cp > it->last || (cp - it->first) % it->step != 0) return cp;
  return static_cast<char32_t>(static_cast<std::int32_t>(cp) + it->delta);
}

}  // namespace orvelle
