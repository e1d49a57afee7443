// What the command-line options change in the map of a run, and the form of
// the map that they choose.
#ifndef ORVELLE_MAPGEN_MAP_FORMAT_H_
#define ORVELLE_MAPGEN_MAP_FORMAT_H_

#include <optional>
#include <string>

#include "text/input_encoding.h"
#include "text/line_list.h"

namespace orvelle {

/// The shape of the map file.
enum class MapForm {
  /// The JavaScript file's encoding; a one-field segment in front of every
  /// mapped line's four-field segment; "file" names the map itself.
  kDefault,
  /// The form current consumers read: UTF-8 without a byte-order mark, one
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

/// Everything that the map's form changes, chosen once per run from the
/// options; no stage asks the options how to shape the map.
struct MapFormat {
  /// Segment shape: a one-field segment in front of every mapped line's
  /// four-field segment (an unmapped line has its one-field segment always).
  bool one_field_before_mapped = true;
  /// Escaping of names: unpaired surrogates as \uXXXX too, which UTF-8
  /// cannot hold.
  bool escape_surrogates = false;
  /// Separators: "/" for "\" in source names and "sourceRoot".
  bool forward_slashes = false;
  /// A non-empty "sourceRoot" ends with "/".
  bool root_ends_with_slash = false;
  /// "file": the JavaScript file's name in its Unicode spelling, instead of
  /// the map's name as the reference spells it.
  bool file_names_script = false;
  /// Encoding and mark: the map's own encoding, written without a mark;
  /// unset: the JavaScript file's, with its mark when it has one.
  std::optional<TextEncoding> encoding;
  /// How a file without a mark is read, the JavaScript file and the sources.
  InputEncoding unmarked = InputEncoding::kAnsi;
  /// The map goes into the reference line of the JavaScript file, which is
  /// saved once the map is made; no map file.
  bool inline_map = false;
  /// The map's name keeps the whole JavaScript name (app.js.map).
  bool js_map_name = false;
  /// Line ends of the JavaScript file and the map.
  LineEnd line_end = LineEnd::kCrLf;
};

/// The form that `options` ask for: the default form, or the standard form
/// for --standard and --inline (whose map is in it).
MapFormat ChooseMapFormat(const MapOptions& options);

}  // namespace orvelle

#endif  // ORVELLE_MAPGEN_MAP_FORMAT_H_
