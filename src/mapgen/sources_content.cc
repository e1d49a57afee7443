/*
 * Turns a source name into a path, reads a source's bytes through platform::ReadFileBeneath and
 * decodes them with DecodeText, and gives the warning text for each outcome. ReadSourceText maps
 * each BeneathStatus and each DecodeProblem onto a SourceStatus and returns at the first failure.
 * Only a clean read and decode fills `text`, which is a view into the caller's `bytes`, so those
 * bytes must outlive it and stay unchanged.
 */
#include "mapgen/sources_content.h"

#include "bytes/utf.h"
#include "platform/platform.h"
#include "text/line_list.h"

namespace orvelle {

std::string SourcePath(std::string_view dir, std::string_view name) {
  const std::string_view separators = platform::DirectorySeparators();
  // A name is rooted when its first character is one of the platform's separators, or when its
  // second character is ":" and the platform counts ":" among its separators.
  const bool rooted =
      !name.empty() &&
      (separators.find(name[0]) != std::string_view::npos ||
       (name.size() >= 2 && name[1] == ':' && separators.find(':') != std::string_view::npos));
  if (rooted) return std::string(name);
  std::string path(dir);
  // Both "/" and "\\" count as an existing end on any platform, so "c:\\src\\" with "a.src" gives
  // "c:\\src\\a.src". An empty dir gets no slash, leaving the name alone.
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
      // Shifting back by 20 gives the limit in MiB: 64 << 20 becomes "larger than 64 MiB".
      return "larger than " + std::to_string(kMaxSourceSize >> 20) + " MiB";
    case SourceStatus::kUnreadable:
      return platform::ErrorText(source.error);
    case SourceStatus::kBadUtf8:
      return "not well-formed UTF-8 after its UTF-8 mark";
    case SourceStatus::kLoneUtf16Byte:
      return "a single byte after its UTF-16 mark";
    case SourceStatus::kNotUtf8:
      return "not valid UTF-8";
    case SourceStatus::kSameFile:
      return "it is the file of a source before it, which is read once";
  }
  // Every enumerator returns above, so this is reached only for a value outside the enumeration.
  return {};
}

SourceText ReadSourceText(std::string_view dir, std::string_view name, ByteBuffer& bytes,
                          InputEncoding unmarked, const platform::WantedFile& wanted) {
  SourceText source;
  const platform::BeneathResult read =
      platform::ReadFileBeneath(dir, name, kMaxSourceSize, bytes, wanted);
  // Volume and index are copied before the status is checked, so a kSameFile result keeps what the
  // read reported.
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
  // The text goes into the map as JSON, so ANSI bytes are always decoded.
  const DecodedText text = DecodeText(bytes, unmarked, /*keep_ansi_bytes=*/false);
  switch (text.problem) {
    case DecodeProblem::kNone:
      break;
    case DecodeProblem::kBadUtf8:
      source.status = SourceStatus::kBadUtf8;
      return source;
    case DecodeProblem::kLoneUtf16Byte:
      source.status = SourceStatus::kLoneUtf16Byte;
      return source;
    case DecodeProblem::kNotUtf8:
      source.status = SourceStatus::kNotUtf8;
      return source;
  }
  source.not_utf8 = text.not_utf8;
  // The view starts at text.begin, past any byte-order mark, over the decoded bytes;
  // "\xEF\xBB\xBFx\xCE\xA9" gives "x\xCE\xA9".
  source.text = bytes.view().substr(text.begin);
  return source;
}

}  // namespace orvelle
