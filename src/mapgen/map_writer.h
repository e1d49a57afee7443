// The map file as the run's settings shape it: written straight to the file a piece
// at a time, so that the texts of the sources ("sourcesContent") pass through
// memory one source at a time.
#ifndef ORVELLE_MAPGEN_MAP_WRITER_H_
#define ORVELLE_MAPGEN_MAP_WRITER_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "encoder/source_list.h"
#include "mapgen/map_format.h"
#include "text/line_list.h"
#include "text/reporter.h"

namespace orvelle {

/// What goes into a map besides the run's settings.
struct MapContent {
  std::string_view file;         ///< the value of "file", unescaped
  std::string_view source_root;  ///< the value of "sourceRoot", unescaped
  const SourceList* sources;     ///< "sources", in order
  std::string_view mappings;     ///< "mappings", ASCII
  /// The source names are the characters of a Unicode JavaScript file, not
  /// the system's spelling of file names: their texts are read from the
  /// names' platform::SystemName.
  bool unicode_names = false;
  std::string_view debug_id = {};  ///< the value of "debugId"; empty: none
};

/// Writes the map at `path` in the line layout of the default map, shaped by
/// `format` (its encoding, or else `encoding` with its byte-order mark when
/// `mark`; its line ends; its escapes and separators), with "sourceRoot"
/// from `content` and, when `format` asks for it, "sourcesContent" after
/// "sources", the texts read from `format.sources_dir`. A
/// source whose text cannot be read gets null there and a warning on
/// `reporter` at the line that registered it, as does one that kAuto read in
/// the ANSI code page (its text is kept). Source texts without a byte-order
/// mark are read as `format.unmarked` says. Replaces the file only once it
/// is complete. Throws Failure: EFCreateError when the file cannot be
/// created, EWriteError when writing fails.
void WriteSourceMap(std::string_view path, TextEncoding encoding, bool mark,
                    const MapContent& content, const MapFormat& format, Reporter& reporter);

/// The map as WriteSourceMap writes it, as UTF-8 bytes, for a `format` whose
/// encoding is UTF-8 (the standard form).
std::string SourceMapText(const MapContent& content, const MapFormat& format, Reporter& reporter);

}  // namespace orvelle

#endif  // ORVELLE_MAPGEN_MAP_WRITER_H_
