// The map file as the options shape it: written straight to the file a piece
// at a time, so that the texts of the sources ("sourcesContent") pass through
// memory one source at a time.
#ifndef ORVELLE_MAPGEN_MAP_WRITER_H_
#define ORVELLE_MAPGEN_MAP_WRITER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "encoder/source_list.h"
#include "mapgen/map_options.h"
#include "text/line_list.h"

namespace orvelle {

/// What goes into a map besides the options.
struct MapContent {
  std::string_view file;      ///< the value of "file", unescaped
  const SourceList* sources;  ///< "sources", in order
  std::string_view mappings;  ///< "mappings", ASCII
  /// The source names are the characters of a Unicode JavaScript file, not
  /// the system's spelling of file names: their texts are read from the
  /// names' platform::SystemName.
  bool unicode_names = false;
};

/// Told about a source whose text cannot be read: its index and why.
using UnreadableSource = std::function<void(std::int32_t index, std::string_view why)>;

/// Writes the map at `path` in the line layout of the default map, each line
/// ended by CR LF (LF with `options.lf`), with "sourceRoot" from `options` and, when asked for,
/// "sourcesContent" after "sources" (null, and a call of `unreadable`, for a
/// source whose text cannot be read). Source texts without a byte-order mark
/// are read as `options.encoding` says (kAnsi when unset); `not_utf8`, when
/// given, hears of each that kAuto read in the ANSI code page, with its path
/// in quotes. The default form is written in `encoding`, with its byte-order
/// mark when `mark`, the standard form in UTF-8 without one. Replaces the
/// file only once it is complete. Throws Failure: EFCreateError when the
/// file cannot be created, EWriteError when writing fails.
void WriteSourceMap(std::string_view path, TextEncoding encoding, bool mark,
                  const MapContent& content, const MapOptions& options,
                  const UnreadableSource& unreadable,
                  const UnreadableSource& not_utf8 = nullptr);

/// The map as WriteSourceMap writes it in the standard form, whatever form
/// `options` asks for: its UTF-8 bytes, each line ended by CR LF (LF with
/// `options.lf`).
std::string StandardMapText(const MapContent& content, const MapOptions& options,
                            const UnreadableSource& unreadable,
                            const UnreadableSource& not_utf8 = nullptr);

}  // namespace orvelle

#endif  // ORVELLE_MAPGEN_MAP_WRITER_H_
