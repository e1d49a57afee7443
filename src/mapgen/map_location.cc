/*
 * Works out where a JavaScript file's map goes and how its reference line spells the map's URL.
 * LocateMap builds every path from MapFileName's name, and MapUrl passes the map's name to
 * ReferenceUrl, which percent-escapes the bytes that a URL reader or a JavaScript line would
 * otherwise misread.
 */
#include "mapgen/map_location.h"

#include <cstddef>

#include "platform/path_name.h"

namespace orvelle {

MapLocation LocateMap(std::string_view directory, std::string_view name, const MapFormat& format) {
  MapLocation location;
  // `directory` is empty or already ends with a separator, so joining the two strings forms the
  // path.
  location.js_path = std::string(directory).append(name);
  location.folder = directory;
  location.name = MapFileName(name, platform::DirectorySeparators(), format.js_map_name);
  location.path = location.folder + location.name;
  // The map sits in the JavaScript file's own folder, so its bare name is the way to it.
  location.from_js = location.name;
  return location;
}

std::string MapUrl(const MapLocation& location, bool unicode) {
  // `ansi` is the opposite of `unicode`: a file that cannot hold every character gets the
  // Windows-1252 spellings of the separator bytes escaped as well.
  return ReferenceUrl(unicode ? platform::UnicodeName(location.from_js) : location.from_js,
                      !unicode);
}

std::string MapFileName(std::string_view javascriptfilename, std::string_view separators,
                        bool js_map) {
  const std::string_view extension = Extension(javascriptfilename, separators);
  // The comparison is case-sensitive, so ".MJS" loses its extension like any other.
  if (!extension.empty() && !js_map && extension != ".mjs" && extension != ".cjs") {
    javascriptfilename.remove_suffix(extension.size());
  }
  return std::string(javascriptfilename) + ".map";
}

namespace {

// The bytes E2 80 A8 and E2 80 A9 read as Windows-1252 text ("â€¨", "â€©"),
// in internal form.
constexpr std::string_view kAnsiLineSeparator = "\xC3\xA2\xE2\x82\xAC\xC2\xA8";
constexpr std::string_view kAnsiParagraphSeparator = "\xC3\xA2\xE2\x82\xAC\xC2\xA9";

}  // namespace

std::string ReferenceUrl(std::string_view mapfilename, bool ansi) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url;
  const auto escape = [&url](std::string_view bytes) {
    for (const char c : bytes) {
      const auto u = static_cast<unsigned char>(c);
      url.append({'%', kHex[u >> 4], kHex[u & 15]});
    }
  };
  // Works byte by byte; multi-byte characters other than the two separators are copied unchanged.
  for (std::size_t i = 0; i < mapfilename.size(); ++i) {
    const char c = mapfilename[i];
    const std::string_view rest = mapfilename.substr(i);
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F ||
        std::string_view(" #%?:\\").find(c) != std::string_view::npos) {
      escape(rest.substr(0, 1));
    } else if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) {
      escape(rest.substr(0, 3));
      // Together with the loop's ++i this steps over all three bytes of the separator.
      i += 2;
    } else if (ansi && (rest.starts_with(kAnsiLineSeparator) ||
                        rest.starts_with(kAnsiParagraphSeparator))) {
      // The file holds the bytes E2 80 A8 or A9 here, which a reader of
      // UTF-8 takes for the separator.
      escape(rest[6] == '\xA8' ? "\xE2\x80\xA8" : "\xE2\x80\xA9");
      // rest[6], the last of the seven bytes, tells the two spellings apart; size - 1 here plus
      // the loop's ++i steps over all seven.
      i += kAnsiLineSeparator.size() - 1;
    } else {
      url.push_back(c);
    }
  }
  return url;
}

}  // namespace orvelle
