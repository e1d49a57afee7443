#include "mapgen/sources_content.h"

#include "bytes/utf.h"
#include "platform/platform.h"
#include "text/line_list.h"

namespace orvelle {

std::string SourcePath(std::string_view dir, std::string_view name) {
  const std::string_view separators = platform::DirectorySeparators();
  const bool rooted =
      !name.empty() &&
      (separators.find(name[0]) != std::string_view::npos ||
       (name.size() >= 2 && name[1] == ':' && separators.find(':') != std::string_view::npos));
  if (rooted) return std::string(name);
  std::string path(dir);
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path.push_back('/');
  return path.append(name);
}

std::string SourceFailureText(const SourceText& source) {
  switch (source.status) {
    case SourceStatus::kRead:
      return {};
    case SourceStatus::kOutside:
      return "it lies outside the directory of the sources";
    case SourceStatus::kNotRegular:
      return "not a regular file";
    case SourceStatus::kTooLarge:
      return "larger than " + std::to_string(kMaxSourceSize >> 20) + " MiB";
    case SourceStatus::kUnreadable:
      return platform::ErrorText(source.error);
    case SourceStatus::kBadUtf8:
      return "not well-formed UTF-8 after its UTF-8 mark";
    case SourceStatus::kNotUtf8:
      return "not valid UTF-8";
    case SourceStatus::kSameFile:
      return "it is the file of a source before it, which is read once";
  }
  return {};
}

SourceText ReadSourceText(std::string_view dir, std::string_view name, ByteBuffer& bytes,
                          InputEncoding unmarked, const platform::WantedFile& wanted) {
  SourceText source;
  const platform::BeneathResult read =
      platform::ReadFileBeneath(dir, name, kMaxSourceSize, bytes, wanted);
  source.volume = read.volume;
  source.index = read.index;
  switch (read.status) {
    case platform::BeneathStatus::kOk:
      break;
    case platform::BeneathStatus::kOutside:
      source.status = SourceStatus::kOutside;
      return source;
    case platform::BeneathStatus::kNotRegular:
      source.status = SourceStatus::kNotRegular;
      return source;
    case platform::BeneathStatus::kTooLarge:
      source.status = SourceStatus::kTooLarge;
      return source;
    case platform::BeneathStatus::kUnreadable:
      source.status = SourceStatus::kUnreadable;
      source.error = read.error;
      return source;
    case platform::BeneathStatus::kUnwanted:
      source.status = SourceStatus::kSameFile;
      return source;
  }
  const std::string_view raw = bytes.view();
  std::size_t mark;
  const TextEncoding encoding = EncodingOfMark(raw, mark);
  switch (encoding) {
    case TextEncoding::kUtf8:
      if (!IsWellFormedUtf8(raw.substr(mark))) {
        source.status = SourceStatus::kBadUtf8;
        return source;
      }
      source.text = raw.substr(mark);
      return source;
    case TextEncoding::kUtf16LE:
    case TextEncoding::kUtf16BE:
      DecodeUtf16InPlace(bytes, mark, encoding == TextEncoding::kUtf16BE);
      break;
    case TextEncoding::kAnsi:
      switch (ReadUnmarked(raw, unmarked)) {
        case UnmarkedReading::kUtf8:
          source.text = raw;
          return source;
        case UnmarkedReading::kNotUtf8:
          source.status = SourceStatus::kNotUtf8;
          return source;
        case UnmarkedReading::kAnsiNotUtf8:
          source.not_utf8 = true;
          break;
        case UnmarkedReading::kAnsi:
          break;
      }
      platform::DecodeAnsi(bytes);
      break;
  }
  source.text = bytes.view();
  return source;
}

}  // namespace orvelle
