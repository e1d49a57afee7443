#include "mapgen/marker.h"

#include <cstdint>
#include <cstring>

#include "bytes/scan.h"

namespace orvelle {
namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The hexadecimal number of `digits` (at most eight significant ones), its
// two's complement when `negative`; nothing for no digits or another
// character.
std::optional<std::int32_t> ParseHexNumber(std::string_view digits, bool negative) {
  if (digits.empty()) return std::nullopt;
  std::uint32_t value = 0;
  int significant = 0;
  for (const char c : digits) {
    const int v = HexValue(c);
    if (v < 0) return std::nullopt;
    if (significant > 0 || v != 0) ++significant;
    if (significant > 8) return std::nullopt;
    value = value << 4 | static_cast<std::uint32_t>(v);
  }
  if (negative) value = 0u - value;
  return static_cast<std::int32_t>(value);
}

// The decimal number of `digits`, negated when `negative`; nothing for
// another character or a value out of range: the magnitude may reach
// 2147483648 only with a "-" before it.
std::optional<std::int32_t> ParseDecimalNumber(std::string_view digits, bool negative) {
  const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
  std::uint64_t magnitude = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    if (magnitude > limit) return std::nullopt;
  }
  const auto value = static_cast<std::int64_t>(magnitude);
  return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace

std::optional<std::int32_t> ParseMarkerNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const std::string_view body = text.substr(i);
  if (body.empty()) return std::nullopt;
  if (body[0] == '$' || body[0] == 'x' || body[0] == 'X') {
    return ParseHexNumber(body.substr(1), negative);
  }
  if (body.size() >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    return ParseHexNumber(body.substr(2), negative);
  }
  return ParseDecimalNumber(body, negative);
}

std::string_view MarkerProblem(std::string_view jsline) {
  const std::size_t start = marker_internal::MarkerEnd(jsline);
  if (start == std::string_view::npos) return "no marker";
  const std::size_t close = FindBytePair(jsline, start, '"', ')');
  if (close == std::string_view::npos) return "marker has no closing '\")'";
  const std::string_view argument = jsline.substr(start, close - start);
  if (argument.empty()) return "marker names no source and line";
  const std::size_t colon = argument.find(':');
  if (colon == std::string_view::npos) {
    return "marker has no ':' between the source name and the line number";
  }
  if (ParseMarkerNumber(argument.substr(colon + 1))) {
    return "marker line number is below 1";
  }
  return "marker line number is not a whole number";
}

}  // namespace orvelle
