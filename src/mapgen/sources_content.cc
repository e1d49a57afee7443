#include "mapgen/sources_content.h"

#include "bytes/utf.h"
#include "mapgen/writemapfile.h"
#include "platform/platform.h"
#include "text/line_list.h"

namespace orvelle {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendUnitEscape(char32_t unit, std::string& out) {
  out.append("\\u");
  for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(unit >> shift) & 15]);
}

}  // namespace

std::string SourcePath(std::string_view dir, std::string_view name) {
  const std::string_view separators = platform::DirectorySeparators();
  const bool rooted = !name.empty() && (separators.find(name[0]) != std::string_view::npos ||
                                        (name.size() >= 2 && name[1] == ':' &&
                                         separators.find(':') != std::string_view::npos));
  if (rooted) return std::string(name);
  std::string path(dir);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path.push_back('/');
  return path.append(name);
}

std::string ReadSourceText(std::string_view dir, std::string_view name, ByteBuffer& bytes,
                           std::string_view& text, InputEncoding unmarked, bool* not_utf8) {
  text = {};
  if (not_utf8 != nullptr) *not_utf8 = false;
  const platform::BeneathResult read =
      platform::ReadFileBeneath(dir, name, kMaxSourceSize, bytes);
  switch (read.status) {
    case platform::BeneathStatus::kOk:
      break;
    case platform::BeneathStatus::kOutside:
      return "it lies outside the directory of the sources";
    case platform::BeneathStatus::kNotRegular:
      return "not a regular file";
    case platform::BeneathStatus::kTooLarge:
      return "larger than " + std::to_string(kMaxSourceSize >> 20) + " MiB";
    case platform::BeneathStatus::kUnreadable:
      return platform::ErrorText(read.error);
  }
  const std::string_view raw = bytes.view();
  std::size_t mark;
  const TextEncoding encoding = EncodingOfMark(raw, mark);
  switch (encoding) {
    case TextEncoding::kUtf8:
      if (!IsWellFormedUtf8(raw.substr(mark))) return "not well-formed UTF-8 after its UTF-8 mark";
      text = raw.substr(mark);
      return {};
    case TextEncoding::kUtf16LE:
    case TextEncoding::kUtf16BE:
      DecodeUtf16InPlace(bytes, mark, encoding == TextEncoding::kUtf16BE);
      break;
    case TextEncoding::kAnsi:
      switch (ReadUnmarked(raw, unmarked)) {
        case UnmarkedReading::kUtf8:
          text = raw;
          return {};
        case UnmarkedReading::kNotUtf8:
          return "not valid UTF-8";
        case UnmarkedReading::kAnsiNotUtf8:
          if (not_utf8 != nullptr) *not_utf8 = true;
          break;
        case UnmarkedReading::kAnsi:
          break;
      }
      platform::DecodeAnsi(bytes);
      break;
  }
  text = bytes.view();
  return {};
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
