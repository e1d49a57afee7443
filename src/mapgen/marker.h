// Reading the marker of one JavaScript line.
//
// A marker is the call mappit_1("<source file>:<source line>"). Its argument
// runs from after the opening quote to the first `")` after it. The source
// name is the argument's text before its first ":", the line number the text
// after it, read by the number rule of ParseMarkerNumber.
//
// With options the argument is read as the JavaScript string it is
// (ReadScriptMarker): its escapes are decoded, it ends at its closing quote,
// which ")" must follow, the line number is the text after its last ":" (so
// that a drive's ":" stays in the name), and a "\" in the name is a
// directory separator, written "/".
#ifndef ORVELLE_MAPGEN_MARKER_H_
#define ORVELLE_MAPGEN_MARKER_H_

#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

#include "bytes/attributes.h"
#include "bytes/scan.h"
#include "bytes/utf.h"

namespace orvelle {

/// What a line's first marker says.
enum class MarkerStatus {
  kNone,       ///< the line holds no `mappit_1("`
  kNoColon,    ///< the argument is empty or holds no ":"
  kBadNumber,  ///< the text after the first ":" is no number of at least 1
  kBadString,  ///< ReadScriptMarker: the argument is no valid string literal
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

/// Why the first marker of `jsline` cannot be read, as a short sentence for a
/// warning; for a line whose status is kNoColon or kBadNumber.
std::string_view MarkerProblem(std::string_view jsline);

/// Why ReadScriptMarker cannot read the first marker of `jsline`, as
/// MarkerProblem says it; a string that is no valid literal says why
/// ("marker string is no valid JavaScript string: ...").
std::string ScriptMarkerProblem(std::string_view jsline);

/// What a JavaScript string literal reads as, DecodeScriptString's answer.
struct ScriptString {
  enum class Status {
    kClosed,    ///< ended by its closing quote, at `end`
    kUnclosed,  ///< the line ends first
    kBad,       ///< no valid literal: `problem` says why
  };
  Status status = Status::kUnclosed;
  std::size_t end = 0;
  std::string_view problem;
};

/// Decodes the string literal whose text starts at `from` in `text` (after
/// its opening double quote) into `out`, in internal form: the escapes
/// \\, \", \', \b, \f, \n, \r, \t, \v, \0 (no digit after it), \xHH,
/// \uHHHH and \u{H...} (at most U+10FFFF), a line continuation (a "\"
/// before U+2028 or U+2029) and "\" before any other character, which
/// stands for itself. An octal escape (\1 to \9, \0 before a digit), a
/// short hexadecimal escape, a code point beyond U+10FFFF and a surrogate
/// that is not half of a pair make the literal invalid.
ScriptString DecodeScriptString(std::string_view text, std::size_t from, std::string& out);

/// Reads `text` as a whole as a 32-bit number: leading blanks (U+0020 only),
/// at most one sign directly before the digits, then decimal digits within
/// the 32-bit range, or one of the prefixes "$", "x", "X", "0x", "0X" and at
/// most eight significant hexadecimal digits, read as a two's-complement
/// 32-bit pattern ("-" negates it modulo 2^32); nothing may follow.
std::optional<std::int32_t> ParseMarkerNumber(std::string_view text);

// The marker is read for every line of a file, so that its reading lives
// here, where the caller's loop can take it in.
namespace marker_internal {

inline constexpr std::string_view kMarker = "mappit_1(\"";
inline constexpr std::size_t kOpen = 8;  // offset of "(" in the marker

// True when the eight bytes of "mappit_1" stand before `open` in `p`.
inline bool NameBefore(const char* p, std::size_t open) {
  std::uint64_t name;
  std::uint64_t wanted;
  std::memcpy(&name, p + open - kOpen, kOpen);
  std::memcpy(&wanted, kMarker.data(), kOpen);
  return name == wanted;
}

// Position just after the first `mappit_1("` in `line`, or npos. Each "("
// followed by a quote (far rarer in JavaScript than either byte) is a
// candidate; the text before it decides, so the first match wins.
inline std::size_t MarkerEnd(std::string_view line) {
  // "(" stands at kOpen at the earliest.
  for (std::size_t open = FindBytePair(line, kOpen, '(', '"'); open != std::string_view::npos;
       open = FindBytePair(line, open + 1, '(', '"')) {
    if (NameBefore(line.data(), open)) return open + 2;
  }
  return std::string_view::npos;
}

// The line number of a marker: the common form, one to nine decimal digits
// and nothing else, read here; every other text by ParseMarkerNumber.
inline std::optional<std::int32_t> ReadLineNumber(std::string_view text) {
  if (!text.empty() && text.size() <= 9) {
    std::int32_t value = 0;
    std::size_t i = 0;
    for (; i < text.size(); ++i) {
      const auto digit = static_cast<unsigned char>(text[i] - '0');
      if (digit > 9) break;
      value = value * 10 + digit;
    }
    if (i == text.size()) return value;
  }
  return ParseMarkerNumber(text);
}

}  // namespace marker_internal

namespace marker_internal {

// The marker of `argument` cut at `colon`: its name before, its number after.
inline Marker ArgumentMarker(std::string_view argument, std::size_t colon) {
  if (colon == std::string_view::npos) return {MarkerStatus::kNoColon, {}, -1};
  Marker marker{MarkerStatus::kBadNumber, argument.substr(0, colon), -1};
  const std::optional<std::int32_t> linenum = ReadLineNumber(argument.substr(colon + 1));
  if (linenum && *linenum >= 1) {
    marker.status = MarkerStatus::kValid;
    marker.linenum = *linenum;
  }
  return marker;
}

// ArgumentMarker of `argument` cut at its last ":". The common form, a
// name, ":" and one to nine decimal digits, is read from its end in one
// pass; every other text by ArgumentMarker.
inline Marker LastColonMarker(std::string_view argument) {
  std::size_t i = argument.size();
  std::int32_t value = 0;
  std::int32_t scale = 1;
  for (; i > 0 && argument.size() - i < 9; --i, scale *= 10) {
    const auto digit = static_cast<unsigned char>(argument[i - 1] - '0');
    if (digit > 9) break;
    value += static_cast<std::int32_t>(digit) * scale;
  }
  if (i > 0 && i < argument.size() && argument[i - 1] == ':' && value >= 1) {
    return {MarkerStatus::kValid, argument.substr(0, i - 1), value};
  }
  return ArgumentMarker(argument, argument.rfind(':'));
}

// ReadScriptMarker of a marker whose argument starts at `start` and is not
// plain: decoded into `decoded`. Kept out of the scan's loop, which it
// would crowd.
ORVELLE_NOINLINE ORVELLE_COLD Marker ReadDecodedMarker(std::string_view jsline, std::size_t start,
                                                       std::string& decoded);

}  // namespace marker_internal

/// Reads the marker of `jsline` whose argument starts at `start`, just after
/// the line's first `mappit_1("` (marker_internal::MarkerEnd).
inline Marker ReadMarkerFrom(std::string_view jsline, std::size_t start) {
  const std::size_t close = FindBytePair(jsline, start, '"', ')');
  const std::string_view argument =
      close == std::string_view::npos ? std::string_view() : jsline.substr(start, close - start);
  return marker_internal::ArgumentMarker(argument, argument.find(':'));
}

/// Reads the first marker of `jsline`. Only the first `mappit_1("` counts.
inline Marker ReadMarker(std::string_view jsline) {
  const std::size_t start = marker_internal::MarkerEnd(jsline);
  if (start == std::string_view::npos) return {};
  return ReadMarkerFrom(jsline, start);
}

/// ReadMarkerFrom with the argument read as a JavaScript string (see
/// above). The name is a view into `jsline` when the argument holds no
/// escape, else into `decoded`, which receives it. `ascii_line` tells that
/// the whole line is ASCII, when the caller knows.
inline Marker ReadScriptMarkerFrom(std::string_view jsline, std::size_t start, std::string& decoded,
                                   bool ascii_line = false) {
  // The common argument holds no backslash and ends at the first quote,
  // which ")" follows: it is its own text, unless it holds a character
  // beyond ASCII, which may be a lone surrogate.
  const std::size_t quote = FindEitherByte(jsline, start, '"', '\\');
  if (quote != std::string_view::npos && jsline[quote] == '"' && quote + 1 < jsline.size() &&
      jsline[quote + 1] == ')') {
    const std::string_view raw = jsline.substr(start, quote - start);
    if (ascii_line || IsAsciiText(raw)) return marker_internal::LastColonMarker(raw);
  }
  return marker_internal::ReadDecodedMarker(jsline, start, decoded);
}

/// Reads the first marker of `jsline` with its argument read as a
/// JavaScript string; see ReadScriptMarkerFrom.
inline Marker ReadScriptMarker(std::string_view jsline, std::string& decoded,
                               bool ascii_line = false) {
  const std::size_t start = marker_internal::MarkerEnd(jsline);
  if (start == std::string_view::npos) return {};
  return ReadScriptMarkerFrom(jsline, start, decoded, ascii_line);
}

}  // namespace orvelle

#endif  // ORVELLE_MAPGEN_MARKER_H_
