// Fuzz target: the marker reader and the number rule on one line.
//
// Properties, beyond "never crashes":
//  - ReadMarker agrees with a small independent reader (status, name, number)
//    on the input as a line, and on the input placed as the number of a
//    marker (`mappit_1("s:<input>")`);
//  - ParseMarkerNumber agrees with an independent reading of the number rule;
//  - a valid marker has a line number of at least 1 and a name without ":"
//    that is part of the line.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "mapgen/marker.h"

namespace {

using orvelle::fuzz::Check;
using orvelle::fuzz::RefMarkerKind;

RefMarkerKind KindOf(orvelle::MarkerStatus status) {
  switch (status) {
    case orvelle::MarkerStatus::kNone:
      return RefMarkerKind::kNone;
    case orvelle::MarkerStatus::kNoColon:
      return RefMarkerKind::kNoColon;
    case orvelle::MarkerStatus::kBadNumber:
      return RefMarkerKind::kBadNumber;
    case orvelle::MarkerStatus::kValid:
      return RefMarkerKind::kValid;
    case orvelle::MarkerStatus::kBadString:
      break;  // only a reading as JavaScript strings says so
  }
  orvelle::fuzz::Fail("unknown marker status");
}

void CheckLine(std::string_view line) {
  const orvelle::Marker marker = orvelle::ReadMarker(line);
  const orvelle::fuzz::RefMarker expected = orvelle::fuzz::ReferenceMarker(line);
  Check(KindOf(marker.status) == expected.kind, "marker status", line);
  if (marker.status == orvelle::MarkerStatus::kValid) {
    Check(marker.linenum >= 1, "valid marker with a line below 1", line);
    Check(marker.srcfilename.find(':') == std::string_view::npos, "name with ':'", line);
    Check(marker.linenum == expected.line, "marker line number", line);
  }
  if (marker.status == orvelle::MarkerStatus::kValid ||
      marker.status == orvelle::MarkerStatus::kBadNumber) {
    Check(marker.srcfilename == expected.name, "marker name", line);
    // The name is a view into the line itself.
    Check(marker.srcfilename.data() >= line.data() &&
              marker.srcfilename.data() + marker.srcfilename.size() <= line.data() + line.size(),
          "name outside the line", line);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  const std::optional<std::int32_t> number = orvelle::ParseMarkerNumber(input);
  const std::optional<std::int32_t> expected = orvelle::fuzz::ReferenceNumber(input);
  Check(number == expected, "number rule", input);

  CheckLine(input);
  CheckLine("f(); mappit_1(\"s.ts:" + input + "\")");
  return 0;
}
