// The texts of the source files for the map's "sourcesContent": where each
// is read from, how its bytes are decoded and how its text is escaped.
#ifndef ORVELLE_MAPGEN_SOURCES_CONTENT_H_
#define ORVELLE_MAPGEN_SOURCES_CONTENT_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "bytes/byte_buffer.h"
#include "text/input_encoding.h"

namespace orvelle {

/// The path of source `name` under `dir`: `name` itself when `dir` is empty
/// or `name` starts at a root (a directory separator of the system, or on
/// Windows a drive), else `dir` and `name` with a "/" between them unless
/// `dir` ends with "/" or "\".
std::string SourcePath(std::string_view dir, std::string_view name);

/// The most bytes a source text may have to be read.
inline constexpr std::size_t kMaxSourceSize = std::size_t{64} << 20;

/// Reads the source `name` beneath the directory `dir` (the current one when
/// empty) into `bytes` and sets `text` to its text in internal form, decoded
/// by the rules of the JavaScript file: EF BB BF starts strict UTF-8, FF FE
/// and FE FF UTF-16 (an odd last byte is ignored), anything else as
/// `unmarked` says; the mark is not part of the text. Only a regular file of
/// at most kMaxSourceSize bytes that lies beneath `dir` once its links are
/// resolved is read (see platform::ReadFileBeneath). Returns an empty
/// string, or why the text cannot be had (outside the directory, not a
/// regular file, too large, the system's error text, or a word on the
/// encoding). A text without a mark is read as `unmarked` says; `not_utf8`,
/// when given, is set when kAuto read it in the ANSI code page because it is
/// not UTF-8. Never throws Failure.
std::string ReadSourceText(std::string_view dir, std::string_view name, ByteBuffer& bytes,
                           std::string_view& text, InputEncoding unmarked = InputEncoding::kAnsi,
                           bool* not_utf8 = nullptr);

}  // namespace orvelle

#endif  // ORVELLE_MAPGEN_SOURCES_CONTENT_H_
