/*
 * Resolves the command line's MapOptions into the one MapFormat that the stages read.
 */
#include "mapgen/map_format.h"

namespace orvelle {

MapFormat ChooseMapFormat(const MapOptions& options) {
  MapFormat format;
  // An inline map takes the standard settings even when another form is asked for.
  const bool standard = options.inline_map || options.form == MapForm::kStandard;
  if (standard) {
    format.one_field_before_mapped = false;
    format.escape_surrogates = true;
    format.forward_slashes = true;
    format.root_ends_with_slash = true;
    format.file_names_script = true;
    format.encoding = TextEncoding::kUtf8;
  }
  // An explicit encoding wins; otherwise standard runs take kAuto and the rest kAnsi.
  format.unmarked =
      options.encoding.value_or(standard ? InputEncoding::kAuto : InputEncoding::kAnsi);
  format.inline_map = options.inline_map;
  format.js_map_name = options.js_map;
  format.line_end = options.lf ? LineEnd::kLf : LineEnd::kCrLf;
  return format;
}

}  // namespace orvelle
