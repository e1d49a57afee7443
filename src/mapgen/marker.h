// Reading the marker of one JavaScript line.
//
// A marker is the call mappit_1("<source file>:<source line>"). Its argument
// runs from after the opening quote to the first `")` after it. The source
// name is the argument's text before its first ":", the line number the text
// after it, read by the number rule of ParseMarkerNumber.
#ifndef ORVELLE_MAPGEN_MARKER_H_
#define ORVELLE_MAPGEN_MARKER_H_

#include <cstdint>
#include <optional>
#include <string_view>

namespace orvelle {

/// What a line's first marker says.
enum class MarkerStatus {
  kNone,       ///< the line holds no `mappit_1("`
  kNoColon,    ///< the argument is empty or holds no ":"
  kBadNumber,  ///< the text after the first ":" is no number of at least 1
  kValid,      ///< a source name and a line number of at least 1
};

struct Marker {
  MarkerStatus status = MarkerStatus::kNone;
  std::string_view srcfilename;  ///< set for kBadNumber and kValid
  std::int32_t linenum = -1;     ///< set for kValid

  /// True when the marker names a source (kBadNumber and kValid).
  bool names_source() const {
    return status == MarkerStatus::kBadNumber || status == MarkerStatus::kValid;
  }
};

/// Reads the first marker of `jsline`. Only the first `mappit_1("` counts.
Marker ReadMarker(std::string_view jsline);

/// Why the first marker of `jsline` cannot be read, as a short sentence for a
/// warning; for a line whose status is kNoColon or kBadNumber.
std::string_view MarkerProblem(std::string_view jsline);

/// Reads `text` as a whole as a 32-bit number: leading blanks (U+0020 only),
/// at most one sign directly before the digits, then decimal digits within
/// the 32-bit range, or one of the prefixes "$", "x", "X", "0x", "0X" and at
/// most eight significant hexadecimal digits, read as a two's-complement
/// 32-bit pattern ("-" negates it modulo 2^32); nothing may follow.
std::optional<std::int32_t> ParseMarkerNumber(std::string_view text);

}  // namespace orvelle

#endif  // ORVELLE_MAPGEN_MARKER_H_
