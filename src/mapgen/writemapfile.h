// The processing of one JavaScript file, from reading it to writing its map.
//
// Three phases on one line list: the rewrite puts the sourceMappingURL line in
// front of a text that lacks it and writes the file back; the scan turns every
// line into its mapping group; the map writer saves the source map beside the
// JavaScript file, in the JavaScript file's encoding.
#ifndef ORVELLE_MAPGEN_WRITEMAPFILE_H_
#define ORVELLE_MAPGEN_WRITEMAPFILE_H_

#include <string>
#include <string_view>

#include "encoder/mapping_encoder.h"
#include "mapgen/map_options.h"
#include "platform/platform.h"
#include "text/held_output.h"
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
/// should hear about reported to `warnings` when that is not null.
void writemapfile(std::string_view destdir, std::string_view javascriptfilename, Log& log,
                  const MapOptions& options, WarningSink* warnings);

/// `javascriptfilename` with its extension replaced by ".map": the part after
/// the last ".", unless a character of `separators` (the system's directory
/// separators unless given) comes after it.
std::string MapFileName(std::string_view javascriptfilename,
                        std::string_view separators = platform::DirectorySeparators());

/// The map's name as the sourceMappingURL line gives it: a URL that reads back
/// as `mapfilename`. Control characters (U+0000 to U+001F and U+007F), space,
/// "#", "%", "?", ":" and "\" become "%" and two upper-case hex digits of their
/// code; U+2028 and U+2029, which end a line of JavaScript, become their UTF-8
/// bytes in that form; everything else stays as it is.
std::string ReferenceUrl(std::string_view mapfilename);

/// Appends the mappings text of the lines of `fil` to `mappings`: one group
/// per line, in order. Logs every readable marker; registers sources through
/// `encoder`; tells `warnings`, when not null, about every marker that cannot
/// be read; answers the errands of `gate`, when not null, between lines.
void ScanMarkers(const LineList& fil, MappingEncoder& encoder, Log& log, ByteBuffer& mappings,
                 WarningSink* warnings = nullptr, CommitGate* gate = nullptr);

/// Appends the JSON escape of `c`, a quote, a backslash or a control
/// character below U+0020.
void AppendJsonCharEscape(char c, std::string& out);

/// Appends `text` as the inside of a JSON string to `out`: quote, backslash
/// and the control characters below U+0020 escaped, everything else as it is.
void AppendJsonEscaped(std::string_view text, std::string& out);

/// `text` escaped as AppendJsonEscaped escapes it.
std::string JsonEscape(std::string_view text);

}  // namespace orvelle

#endif  // ORVELLE_MAPGEN_WRITEMAPFILE_H_
