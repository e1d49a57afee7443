// The texts of the source files for the map's "sourcesContent": where each
// is read from, how its bytes are decoded and how its text is escaped.
#ifndef ORVELLE_MAPGEN_SOURCES_CONTENT_H_
#define ORVELLE_MAPGEN_SOURCES_CONTENT_H_

#include <string>
#include <string_view>

#include "bytes/byte_buffer.h"
#include "text/input_encoding.h"

namespace orvelle {

/// The path of source `name` under `dir`: `name` itself when `dir` is empty,
/// else `dir` and `name` with a "/" between them unless `dir` ends with "/"
/// or "\".
std::string SourcePath(std::string_view dir, std::string_view name);

/// Reads the file at `path` into `bytes` and sets `text` to its text in
/// internal form, decoded by the rules of the JavaScript file: EF BB BF starts
/// strict UTF-8, FF FE and FE FF UTF-16 (an odd last byte is ignored),
/// anything else is read as `unmarked` says; the mark is not part of the
/// text. `not_utf8`, when given, is set when kAuto read the text in the ANSI
/// code page because it is not UTF-8. Returns an empty string, or why the
/// text cannot be had (the system's error text, or a word on the encoding).
/// Never throws Failure.
std::string ReadSourceText(std::string_view path, ByteBuffer& bytes, std::string_view& text,
                           InputEncoding unmarked = InputEncoding::kAnsi,
                           bool* not_utf8 = nullptr);

/// Appends `text` (internal form) to `out` as the inside of a JSON string:
/// quote, backslash and the control characters below U+0020 escaped as the
/// map's names are, an unpaired surrogate as \uXXXX, and when `ascii_only`
/// every character beyond ASCII as \uXXXX (two for one beyond U+FFFF).
void AppendJsonText(std::string_view text, bool ascii_only, std::string& out);

}  // namespace orvelle

#endif  // ORVELLE_MAPGEN_SOURCES_CONTENT_H_
