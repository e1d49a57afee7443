#include "mapgen/marker.h"

#include <cstdint>
#include <cstring>

#include "bytes/scan.h"

namespace orvelle {
namespace {

constexpr std::string_view kMarker = "mappit_1(\"";
constexpr std::size_t kOpen = 8;  // offset of "(" in the marker

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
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

  std::size_t digits_at = 0;
  if (body[0] == '$' || body[0] == 'x' || body[0] == 'X') {
    digits_at = 1;
  } else if (body.size() >= 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
    digits_at = 2;
  }
  if (digits_at > 0) {
    const std::string_view digits = body.substr(digits_at);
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

  // Decimal: the magnitude may reach 2147483648 only with a "-" before it.
  const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
  std::uint64_t magnitude = 0;
  for (const char c : body) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
    if (magnitude > limit) return std::nullopt;
  }
  const auto value = static_cast<std::int64_t>(magnitude);
  return static_cast<std::int32_t>(negative ? -value : value);
}

namespace {

// True when the eight bytes of "mappit_1" stand before `open` in `p`.
bool NameBefore(const char* p, std::size_t open) {
  std::uint64_t name;
  std::uint64_t wanted;
  std::memcpy(&name, p + open - kOpen, kOpen);
  std::memcpy(&wanted, kMarker.data(), kOpen);
  return name == wanted;
}

// Position just after the first `mappit_1("` in `line`, or npos. Each "("
// followed by a quote (far rarer in JavaScript than either byte) is a
// candidate; the text before it decides, so the first match wins.
std::size_t MarkerEnd(std::string_view line) {
  // "(" stands at kOpen at the earliest.
  for (std::size_t open = FindBytePair(line, kOpen, '(', '"'); open != std::string_view::npos;
       open = FindBytePair(line, open + 1, '(', '"')) {
    if (NameBefore(line.data(), open)) return open + 2;
  }
  return std::string_view::npos;
}

// The line number of a marker: the common form, one to nine decimal digits
// and nothing else, read here; every other text by ParseMarkerNumber.
std::optional<std::int32_t> ReadLineNumber(std::string_view text) {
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

}  // namespace

Marker ReadMarker(std::string_view jsline) {
  const std::size_t start = MarkerEnd(jsline);
  if (start == std::string_view::npos) return {};

  const std::size_t close = FindBytePair(jsline, start, '"', ')');
  const std::string_view argument =
      close == std::string_view::npos ? std::string_view() : jsline.substr(start, close - start);
  const std::size_t colon = argument.find(':');
  if (colon == std::string_view::npos) return {MarkerStatus::kNoColon, {}, -1};

  Marker marker{MarkerStatus::kBadNumber, argument.substr(0, colon), -1};
  const std::string_view number = argument.substr(colon + 1);
  const std::optional<std::int32_t> linenum = ReadLineNumber(number);
  if (linenum && *linenum >= 1) {
    marker.status = MarkerStatus::kValid;
    marker.linenum = *linenum;
  }
  return marker;
}

std::string_view MarkerProblem(std::string_view jsline) {
  const std::size_t start = MarkerEnd(jsline);
  if (start == std::string_view::npos) return "no marker";
  const std::size_t close = jsline.find("\")", start);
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
