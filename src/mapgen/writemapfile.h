// The processing of one JavaScript file, from reading it to writing its map.
//
// Three phases on one line list: the rewrite puts the sourceMappingURL line in
// front of a text that lacks it (after a first "#!" line) and writes the file
// back; the scan turns every line into its mapping group; the map writer
// saves the source map beside the JavaScript file. An inline map is made
// before the file is written back instead, since its reference line holds it.
#ifndef ORVELLE_MAPGEN_WRITEMAPFILE_H_
#define ORVELLE_MAPGEN_WRITEMAPFILE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "encoder/mapping_encoder.h"
#include "mapgen/map_options.h"
#include "platform/platform.h"
#include "text/line_list.h"
#include "text/log.h"
#include "text/warning_sink.h"

namespace orvelle {

/// Processes the JavaScript file `destdir` + `javascriptfilename` and writes
/// its map file into `destdir`. `destdir` is empty or ends with its
/// delimiter. Logs each step on `log`. Throws Failure for any failure that the
/// mapping encoder does not handle itself; the JavaScript file stays as
/// written when a later phase fails.
void writemapfile(std::string_view destdir, std::string_view javascriptfilename, Log& log);

/// writemapfile with the map shaped by `options`, and each thing a build
/// should hear about reported to `warnings` when that is not null. With
/// `options.inline_map` no map file is written: the standard map goes into
/// the reference line (put in, or put in place of an earlier inline map's
/// line; none when the text names another map), and the JavaScript file is
/// written once the map is made.
void writemapfile(std::string_view destdir, std::string_view javascriptfilename, Log& log,
                  const MapOptions& options, WarningSink* warnings);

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

/// Appends the mappings text of the lines of `fil` to `mappings`: one group
/// per line, in order. Logs every readable marker; registers sources through
/// `encoder`; tells `warnings`, when not null, about every marker that cannot
/// be read.
void ScanMarkers(const LineList& fil, MappingEncoder& encoder, Log& log, ByteBuffer& mappings,
                 WarningSink* warnings = nullptr);

}  // namespace orvelle

#endif  // ORVELLE_MAPGEN_WRITEMAPFILE_H_
