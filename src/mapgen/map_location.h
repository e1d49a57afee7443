// Where the files of one JavaScript file are written, and how its reference
// line names the map. The driver's plan of the files a call writes and the
// writer take them from one function, LocateMap, so that a change of place
// (another folder for the map, say) is made there alone.
#ifndef ORVELLE_MAPGEN_MAP_LOCATION_H_
#define ORVELLE_MAPGEN_MAP_LOCATION_H_

#include <string>
#include <string_view>

#include "mapgen/map_format.h"
#include "platform/platform.h"

namespace orvelle {

/// The files that the run of one JavaScript file writes.
struct MapLocation {
  std::string js_path;  ///< the JavaScript file as written
  /// The map's folder: empty (the current directory) or ending with a
  /// directory separator. "sourceRoot" leads from here to the sources.
  std::string folder;
  std::string name;  ///< the map's file name
  std::string path;  ///< `folder` + `name`: where the map is written
  /// The map as seen from the JavaScript file's folder, in the system's
  /// spelling: what the reference line names, before MapUrl makes it a URL.
  std::string from_js;
};

/// Where the files of the JavaScript file `directory` + `name` go, with the
/// map named as `format` says (MapFileName): today the file is written in
/// place and the map beside it. `directory` is empty or ends with a
/// directory separator.
MapLocation LocateMap(std::string_view directory, std::string_view name, const MapFormat& format);

/// The URL by which the reference line names the map of `location`: its
/// `from_js` in its Unicode spelling when `unicode` (the JavaScript file can
/// hold every character), else as the system spells it, escaped by
/// ReferenceUrl.
std::string MapUrl(const MapLocation& location, bool unicode);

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

}  // namespace orvelle

#endif  // ORVELLE_MAPGEN_MAP_LOCATION_H_
