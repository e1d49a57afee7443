// What the command-line options change in the map of a run.
#ifndef ORVELLE_MAPGEN_MAP_OPTIONS_H_
#define ORVELLE_MAPGEN_MAP_OPTIONS_H_

#include <optional>
#include <string>

#include "text/input_encoding.h"

namespace orvelle {

/// The shape of the map file.
enum class MapForm {
  /// The JavaScript file's encoding; a one-field segment in front of every
  /// mapped line's four-field segment; "file" names the map itself.
  kDefault,
  /// The form today's consumers read: UTF-8 without a byte-order mark, one
  /// four-field segment per mapped line (an unmapped line keeps its one-field
  /// segment, so that no lookup runs on into the line before),
  /// "file" naming the JavaScript file, "/" for "\" in source names and a
  /// non-empty "sourceRoot" that ends with "/".
  kStandard,
};

struct MapOptions {
  MapForm form = MapForm::kDefault;
  std::string source_root = "source";  ///< the value of "sourceRoot", unescaped
  bool sources_content = false;        ///< write "sourcesContent"
  /// Put in front of each source name to read its text (a "/" in between
  /// when it ends with none); empty: the current directory.
  std::string sources_dir;
  /// --encoding; unset: kAuto for the standard form (and --inline, whose
  /// map is in it), kAnsi otherwise.
  std::optional<InputEncoding> encoding;
  /// --sources-dir: the directory that the markers' names are relative to;
  /// empty when not given. "sourceRoot" is then the way from the map to it.
  std::string sources_base;
  bool inline_map = false;  ///< --inline: the map goes into the reference line
  bool js_map = false;      ///< --js-map: the map is named FILE.js.map
  bool lf = false;          ///< --lf: lines end with LF instead of CR LF
};

}  // namespace orvelle

#endif  // ORVELLE_MAPGEN_MAP_OPTIONS_H_
