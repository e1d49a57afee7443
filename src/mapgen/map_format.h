// The settings of a run's maps: every choice that the command line makes
// about the files of a run, resolved once by the driver into one value that
// the stages and the map writer read. No stage sees the options themselves.
#ifndef ORVELLE_MAPGEN_MAP_FORMAT_H_
#define ORVELLE_MAPGEN_MAP_FORMAT_H_

#include <optional>
#include <string>
#include <vector>

#include "text/input_encoding.h"
#include "text/line_list.h"

namespace orvelle {

/// Everything that shapes the files of a run. A value made with no field
/// changed is the run without options.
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
  /// The value of "sourceRoot", unescaped, unless `sources_base` is set.
  std::string source_root = "source";
  /// The directory that the markers' source names are relative to; empty
  /// when none is given. "sourceRoot" is then the way from each map's folder
  /// to it, found for each map.
  std::string sources_base;
  /// Write "sourcesContent".
  bool sources_content = false;
  /// Put in front of each source name to read its text (a "/" in between
  /// when it ends with none); empty: the current directory.
  std::string sources_dir;
  /// Markers' arguments are read as JavaScript strings.
  bool script_markers = false;
  /// Only a reference comment ("//# sourceMappingURL=...") is the file's
  /// reference; else any "sourceMappingURL" in the text keeps the reference
  /// line out.
  bool reference_comments = false;
  /// Source names differ when their bytes do (a file system that tells
  /// names apart by case); else they are compared without case.
  bool exact_names = false;
  /// A debug ID derived from the written file: "debugId" in the map and a
  /// "//# debugId=" line next to the reference.
  bool debug_id = false;
  /// Patterns over the sources' names as the map writes them ("*", "**",
  /// "?"): the indices of the sources that match one go into "ignoreList";
  /// none: no "ignoreList".
  std::vector<std::string> ignore_list;
  /// The map is written, and the file gets no reference line.
  bool no_reference = false;

  /// A file whose text holds no "mappit_1" at all is left untouched: nothing
  /// is written and nothing logged; a warning names it. For the files that a
  /// folder argument finds, which need not all be generated.
  bool untouched_without_marker = false;

  bool operator==(const MapFormat&) const = default;
};

}  // namespace orvelle

#endif  // ORVELLE_MAPGEN_MAP_FORMAT_H_
