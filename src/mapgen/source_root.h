// The "sourceRoot" that leads from a map's folder to the folder that the
// markers' source names are relative to. Pure text work on absolute paths;
// nothing here asks the file system.
#ifndef ORVELLE_MAPGEN_SOURCE_ROOT_H_
#define ORVELLE_MAPGEN_SOURCE_ROOT_H_

#include <optional>
#include <string>
#include <string_view>

namespace orvelle {

/// The way from directory `from` to directory `to` as a relative URL path:
/// "../" for each step up, then the names down to `to`, each ended by "/";
/// "./" when both are the same directory. Both paths are absolute with "."
/// and ".." already resolved (as platform::FullPath gives them); any
/// character of `separators` but ":" (which belongs to a drive) separates
/// names, and empty names (repeated or trailing separators) are passed over. The root of a path is
/// its first name (a drive such as "C:", empty for "/x"), or its first two after a leading pair of
/// separators (a server and share); roots are compared without regard to ASCII letter case, names
/// exactly (a way that steps up further than it must still leads to `to`). Nothing when the roots
/// differ: no relative way exists.
std::optional<std::string> RelativeRoot(std::string_view from, std::string_view to,
                                        std::string_view separators);

/// The file: URL of directory `dir`, absolute, ended by "/": "file://" and
/// the path with "/" for each separator, a "/" put in front of a drive
/// ("file:///C:/src/"), a server and share as the URL's host and first name
/// ("file://server/share/src/").
std::string DirectoryFileUrl(std::string_view dir, std::string_view separators);

}  // namespace orvelle

#endif  // ORVELLE_MAPGEN_SOURCE_ROOT_H_
