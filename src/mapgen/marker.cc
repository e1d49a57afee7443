#include "mapgen/marker.h"

#include <cstdint>
#include <cstring>

#include "bytes/scan.h"
#include "bytes/utf.h"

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

// The value of the `count` hexadecimal digits at `at` in `text`, or -1.
std::int32_t HexDigits(std::string_view text, std::size_t at, std::size_t count) {
  if (text.size() - at < count) return -1;
  std::int32_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int v = HexValue(text[at + i]);
    if (v < 0) return -1;
    value = value << 4 | v;
  }
  return value;
}

bool IsHigh(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// One escape of a JavaScript string: the character it stands for, or why
// it is none.
struct Escape {
  char32_t c = 0;
  std::string_view problem;     // not empty: no valid escape
  bool continues_line = false;  // U+2028 or U+2029: no character at all
};

Escape Character(char32_t c) { return {c, {}, false}; }
Escape Refused(std::string_view problem) { return {0, problem, false}; }

// The escape "\u" whose next character is at `i` in `text`: "{" and one to
// six hexadecimal digits up to U+10FFFF and "}", or four hexadecimal digits;
// moves `i` past it.
Escape ReadUnicodeEscape(std::string_view text, std::size_t& i) {
  if (i < text.size() && text[i] == '{') {
    std::size_t j = i + 1;
    std::uint32_t v = 0;
    while (j < text.size() && HexValue(text[j]) >= 0 && v <= 0x10FFFF) {
      v = v << 4 | static_cast<std::uint32_t>(HexValue(text[j]));
      ++j;
    }
    if (v > 0x10FFFF) return Refused("a code point beyond U+10FFFF");
    if (j == i + 1 || j >= text.size() || text[j] != '}') {
      return Refused("'\\u{' without hexadecimal digits and '}'");
    }
    i = j + 1;
    return Character(v);
  }
  const std::int32_t v = HexDigits(text, i, 4);
  if (v < 0) return Refused("'\\u' without four hexadecimal digits");
  i += 4;
  return Character(static_cast<char32_t>(v));
}

// The escape whose character after the backslash is at `i` in `text` (there
// is one); moves `i` past it.
Escape ReadEscape(std::string_view text, std::size_t& i) {
  switch (text[i++]) {
    case 'b':
      return Character(0x08);
    case 'f':
      return Character(0x0C);
    case 'n':
      return Character(0x0A);
    case 'r':
      return Character(0x0D);
    case 't':
      return Character(0x09);
    case 'v':
      return Character(0x0B);
    case '0':
      if (i < text.size() && text[i] >= '0' && text[i] <= '9') return Refused("an octal escape");
      return Character(0);
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
      return Refused("an octal escape");
    case '8':
    case '9':
      return Refused("the escape '\\8' or '\\9'");
    case 'x': {
      const std::int32_t v = HexDigits(text, i, 2);
      if (v < 0) return Refused("'\\x' without two hexadecimal digits");
      i += 2;
      return Character(static_cast<char32_t>(v));
    }
    case 'u':
      return ReadUnicodeEscape(text, i);
    default: {
      // U+2028 and U+2029 after a backslash continue the line; any other
      // character stands for itself.
      i -= 1;
      const char32_t c = NextCodePoint(text, i);
      return {c, {}, c == 0x2028 || c == 0x2029};
    }
  }
}

// The argument of a marker read as a JavaScript string: decoded, with "/"
// for "\"; or why it is none.
struct ScriptArgument {
  MarkerStatus status = MarkerStatus::kValid;  // kValid: read; else why not
  std::string_view text;
  std::string_view problem;  // for kBadString
};

// The argument of the marker whose argument starts at `start`, read as a
// JavaScript string into `decoded`, with "/" for "\\"; or why it is none.
ScriptArgument DecodedArgument(std::string_view jsline, std::size_t start, std::string& decoded) {
  decoded.clear();
  const ScriptString read = DecodeScriptString(jsline, start, decoded);
  if (read.status == ScriptString::Status::kBad) {
    return {MarkerStatus::kBadString, {}, read.problem};
  }
  if (read.status == ScriptString::Status::kUnclosed || read.end + 1 >= jsline.size() ||
      jsline[read.end + 1] != ')') {
    return {MarkerStatus::kNoColon, {}, "marker has no closing '\")'"};
  }
  for (char& c : decoded) {
    if (c == '\\') c = '/';
  }
  return {MarkerStatus::kValid, decoded, {}};
}

}  // namespace

ScriptString DecodeScriptString(std::string_view text, std::size_t from, std::string& out) {
  const auto bad = [](std::size_t at, std::string_view problem) {
    return ScriptString{ScriptString::Status::kBad, at, problem};
  };
  // A high surrogate waits for its low half, escaped or not. `put` appends
  // the character `c` that stands at `at`, and gives where a lone surrogate
  // stands when `c` leaves one.
  char32_t high = 0;
  std::size_t high_at = 0;
  const auto put = [&](char32_t c, std::size_t at) -> std::optional<std::size_t> {
    if (high != 0) {
      if (!IsLow(c)) return high_at;
      AppendCodePoint(0x10000 + ((high - 0xD800) << 10) + (c - 0xDC00), out);
      high = 0;
      return std::nullopt;
    }
    if (IsHigh(c)) {
      high = c;
      high_at = at;
      return std::nullopt;
    }
    if (IsLow(c)) return at;
    AppendCodePoint(c, out);
    return std::nullopt;
  };
  constexpr std::string_view kLone = "a lone surrogate";
  std::size_t i = from;
  while (i < text.size()) {
    const std::size_t at = i;
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '"') {
      if (high != 0) return bad(high_at, kLone);
      return {ScriptString::Status::kClosed, i, {}};
    }
    if (byte != '\\') {
      if (byte < 0x80 && high == 0) {
        out.push_back(static_cast<char>(byte));
        ++i;
        continue;
      }
      if (const auto lone = put(NextCodePoint(text, i), at)) return bad(*lone, kLone);
      continue;
    }
    if (++i == text.size()) break;  // the line ends after the backslash
    const Escape escape = ReadEscape(text, i);
    if (!escape.problem.empty()) return bad(at, escape.problem);
    if (escape.continues_line) continue;
    if (const auto lone = put(escape.c, at)) return bad(*lone, kLone);
  }
  if (high != 0) return bad(high_at, kLone);
  return {ScriptString::Status::kUnclosed, text.size(), {}};
}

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

namespace {

// Why `argument`, cut at `colon`, reads as no source and line.
std::string_view ArgumentProblem(std::string_view argument, std::size_t colon) {
  if (argument.empty()) return "marker names no source and line";
  if (colon == std::string_view::npos) {
    return "marker has no ':' between the source name and the line number";
  }
  if (ParseMarkerNumber(argument.substr(colon + 1))) {
    return "marker line number is below 1";
  }
  return "marker line number is not a whole number";
}

}  // namespace

std::string_view MarkerProblem(std::string_view jsline) {
  const std::size_t start = marker_internal::MarkerEnd(jsline);
  if (start == std::string_view::npos) return "no marker";
  const std::size_t close = FindBytePair(jsline, start, '"', ')');
  if (close == std::string_view::npos) return "marker has no closing '\")'";
  const std::string_view argument = jsline.substr(start, close - start);
  return ArgumentProblem(argument, argument.find(':'));
}

Marker marker_internal::ReadDecodedMarker(std::string_view jsline, std::size_t start,
                                          std::string& decoded) {
  const ScriptArgument argument = DecodedArgument(jsline, start, decoded);
  if (argument.status != MarkerStatus::kValid) return {argument.status, {}, -1};
  return LastColonMarker(argument.text);
}

std::string ScriptMarkerProblem(std::string_view jsline) {
  const std::size_t start = marker_internal::MarkerEnd(jsline);
  if (start == std::string_view::npos) return "no marker";
  std::string decoded;
  const ScriptArgument argument = DecodedArgument(jsline, start, decoded);
  switch (argument.status) {
    case MarkerStatus::kNone:
      return "no marker";
    case MarkerStatus::kBadString:
      return "marker string is no valid JavaScript string: it holds " +
             std::string(argument.problem);
    case MarkerStatus::kNoColon:
    case MarkerStatus::kBadNumber:
      return std::string(argument.problem);
    case MarkerStatus::kValid:
      break;
  }
  return std::string(ArgumentProblem(argument.text, argument.text.rfind(':')));
}

}  // namespace orvelle
