#include "mapgen/sources_content.h"

#include "bytes/utf.h"
#include "platform/platform.h"
#include "text/line_list.h"

namespace orvelle {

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

}  // namespace orvelle
