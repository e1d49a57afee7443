// The texts of the source files for the map's "sourcesContent": where each
// is read from, how its bytes are decoded and how its text is escaped.
#ifndef ORVELLE_MAPGEN_SOURCES_CONTENT_H_
#define ORVELLE_MAPGEN_SOURCES_CONTENT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bytes/byte_buffer.h"
#include "platform/platform.h"
#include "text/input_encoding.h"

namespace orvelle {

/// The path of source `name` under `dir`: `name` itself when `dir` is empty
/// or `name` starts at a root (a directory separator of the system, or on
/// Windows a drive), else `dir` and `name` with a "/" between them unless
/// `dir` ends with "/" or "\".
std::string SourcePath(std::string_view dir, std::string_view name);

/// The most bytes a source text may have to be read.
inline constexpr std::size_t kMaxSourceSize = std::size_t{64} << 20;

/// The most bytes that the texts of one map's "sourcesContent" may take
/// together, JSON-escaped, in UTF-8: a text that would take them beyond is
/// left out (null), so that a map, and an inline map in its JavaScript
/// file, stays within reach of the next run and of the run's memory.
inline constexpr std::size_t kMaxSourcesContentSize = std::size_t{128} << 20;

/// Whether a source's text was read, or why it cannot be had.
enum class SourceStatus {
  kRead,
  kOutside,        ///< it lies outside the directory of the sources
  kNotRegular,     ///< not a regular file
  kTooLarge,       ///< larger than kMaxSourceSize
  kUnreadable,     ///< the system refused it; see SourceText::error
  kBadUtf8,        ///< not well-formed UTF-8 after its UTF-8 mark
  kLoneUtf16Byte,  ///< a single byte after its UTF-16 mark, which is no text
  kNotUtf8,        ///< without a mark, read as UTF-8, and not UTF-8
  kSameFile,       ///< the file of a source read before, which `wanted` refused
};

/// A source as ReadSourceText read it.
struct SourceText {
  SourceStatus status = SourceStatus::kRead;
  std::string_view text;  ///< internal form, inside the bytes read; empty unless read
  bool not_utf8 = false;  ///< kAuto read it in the ANSI code page, it not being UTF-8
  int error = 0;          ///< the system's error code with kUnreadable
  /// Which file was opened (volume and index), when one was: read or kSameFile.
  std::uint64_t volume = 0;
  std::uint64_t index = 0;

  bool read() const { return status == SourceStatus::kRead; }
};

/// Why `source` cannot be had, as the warnings say it: "not a regular file",
/// the system's error text, ...; empty when it was read.
std::string SourceFailureText(const SourceText& source);

/// Reads the source `name` beneath the directory `dir` (the current one when
/// empty) into `bytes` and gives its text in internal form, decoded
/// by the rules of the JavaScript file (DecodeText): EF BB BF starts strict
/// UTF-8, FF FE and FE FF UTF-16 (an odd last byte is ignored, a lone byte is
/// kLoneUtf16Byte), anything else as `unmarked` says; the mark is not part of
/// the text. Only a regular file of
/// at most kMaxSourceSize bytes that lies beneath `dir` once its links are
/// resolved is read (see platform::ReadFileBeneath), and only when
/// `wanted`, if given, wants the file opened (else kSameFile). The result
/// says whether the text was read or why it cannot be had. Never throws
/// Failure.
SourceText ReadSourceText(std::string_view dir, std::string_view name, ByteBuffer& bytes,
                          InputEncoding unmarked = InputEncoding::kAnsi,
                          const platform::WantedFile& wanted = {});

}  // namespace orvelle

#endif  // ORVELLE_MAPGEN_SOURCES_CONTENT_H_
