#include "mapgen/json_escape.h"

#include <algorithm>

#include "bytes/utf.h"

namespace orvelle {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnitEscape(char32_t unit, std::string& out) {
  out.append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 15]);
}

}  // namespace

void AppendJsonCharEscape(char c, std::string& out) {
  // The characters that JSON escapes with a letter of their own, each
  // followed by that letter; the rest get \u00XX.
  static constexpr std::string_view kLettered = "\"\"\\\\\bb\ff\nn\rr\tt";
  for (std::size_t i = 0; i < kLettered.size(); i += 2) {
    if (kLettered[i] == c) {
      out.append({'\\', kLettered[i + 1]});
      return;
    }
  }
  const auto u = static_cast<unsigned char>(c);
  out.append("\\u00");
  out.push_back(kHex[u >> 4]);
  out.push_back(kHex[u & 15]);
}

void AppendJsonEscaped(std::string_view text, std::string& out) {
  // Most names need no escape at all and go in one piece.
  const auto plain = [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\';
  };
  if (std::all_of(text.begin(), text.end(), plain)) {
    out.append(text);
    return;
  }
  for (const char c : text) {
    if (plain(c)) {
      out.push_back(c);
    } else {
      AppendJsonCharEscape(c, out);
    }
  }
}

std::string JsonEscape(std::string_view text) {
  std::string out;
  AppendJsonEscaped(text, out);
  return out;
}

void AppendJsonText(std::string_view text, bool ascii_only, std::string& out) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // The run of bytes that stand for themselves goes in one piece.
    std::size_t end = pos;
    while (end < text.size()) {
      const auto u = static_cast<unsigned char>(text[end]);
      if (u < 0x20 || u == '"' || u == '\\') break;
      if (u >= 0x80 && (ascii_only || u == 0xED)) break;  // ED starts every surrogate
      ++end;
    }
    out.append(text.substr(pos, end - pos));
    pos = end;
    if (pos == text.size()) break;
    const char c = text[pos];
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      const std::size_t at = pos;
      const char32_t cp = NextCodePoint(text, pos);
      const bool surrogate = cp >= 0xD800 && cp < 0xE000;
      if (!ascii_only && !surrogate) {
        out.append(text.substr(at, pos - at));
      } else if (cp >= 0x10000) {
        AppendUnitEscape(0xD800 + ((cp - 0x10000) >> 10), out);
        AppendUnitEscape(0xDC00 + ((cp - 0x10000) & 0x3FF), out);
      } else {
        AppendUnitEscape(cp, out);
      }
      continue;
    }
    ++pos;
    AppendJsonCharEscape(c, out);
  }
}

}  // namespace orvelle
