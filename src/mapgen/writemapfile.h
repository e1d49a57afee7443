// The processing of one JavaScript file, from reading it to writing its map.
//
// The run's stages over one value that holds the file (its path, its line
// list, what the load found and the source names that live in its text):
// the same-file refusal, the load, adding the reference line (in front of a
// text that lacks a sourceMappingURL, after a first "#!" line), the save, the
// scan that turns every line into its mapping group, and the map written
// beside the JavaScript file. An inline map is made before the file is saved
// instead, since its reference line holds it.
#ifndef ORVELLE_MAPGEN_WRITEMAPFILE_H_
#define ORVELLE_MAPGEN_WRITEMAPFILE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "encoder/mapping_encoder.h"
#include "mapgen/map_format.h"
#include "platform/platform.h"
#include "text/line_list.h"
#include "text/log.h"
#include "text/reporter.h"

namespace orvelle {

/// Processes the JavaScript file `destdir` + `javascriptfilename` and writes
/// its map file into `destdir`. `destdir` is empty or ends with a directory
/// separator. Logs each step on `log`. Throws Failure for any failure that the
/// mapping encoder does not handle itself; the JavaScript file stays as
/// written when a later phase fails.
void writemapfile(std::string_view destdir, std::string_view javascriptfilename, Log& log);

/// writemapfile with the map shaped by `options`, its log lines and warnings
/// told to `reporter` as its kind says. With
/// `options.inline_map` no map file is written: the standard map goes into
/// the reference line (put in, or put in place of an earlier inline map's
/// line; none when the text names another map), and the JavaScript file is
/// written once the map is made.
void writemapfile(std::string_view destdir, std::string_view javascriptfilename, Reporter& reporter,
                  const MapOptions& options);

/// The name of the map of `javascriptfilename`: the name with ".map" in place
/// of its extension, the part after the last "." unless a character of
/// `separators` (the system's directory separators unless given) comes after
/// it. With `js_map`, and always for an extension ".mjs" or ".cjs", the whole
/// name and ".map" (app.js.map), so that a.js and a.mjs never share a map.
std::string MapFileName(std::string_view javascriptfilename,
                        std::string_view separators = platform::DirectorySeparators(),
                        bool js_map = false);

/// The map's name as the sourceMappingURL line gives it: a URL that reads back
/// as `mapfilename`. Control characters (U+0000 to U+001F and U+007F), space,
/// "#", "%", "?", ":" and "\" become "%" and two upper-case hex digits of their
/// code; U+2028 and U+2029, which end a line of JavaScript, become their UTF-8
/// bytes in that form; everything else stays as it is. With `ansi` the name is
/// text of a file in the ANSI code page, Windows-1252 characters that stand
/// for bytes: "\u00E2\u20AC\u00A8" and "\u00E2\u20AC\u00A9", the bytes
/// E2 80 A8 and E2 80 A9 there, are written "%E2%80%A8" and "%E2%80%A9" too.
std::string ReferenceUrl(std::string_view mapfilename, bool ansi = false);

/// The start of the reference line that holds the map itself.
inline constexpr std::string_view kInlineReference =
    "//# sourceMappingURL=data:application/json;charset=utf-8;base64,";

/// The 0-based index of the first line of `fil` that is kInlineReference
/// followed by Base64 characters only (an inline map that a run wrote), or
/// nothing.
std::optional<std::int32_t> InlineReferenceLine(const LineList& fil);

}  // namespace orvelle

#endif  // ORVELLE_MAPGEN_WRITEMAPFILE_H_
