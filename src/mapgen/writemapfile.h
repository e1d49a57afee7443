// The processing of one JavaScript file, from reading it to writing its map.
//
// The run's stages over one value that holds the file (its path, where its
// files go, its line list, what the load found and the source names that
// live in its text): the same-file refusal, the load, adding the reference
// line (in front of a text that lacks a sourceMappingURL, after a first "#!"
// line), the save, the scan that turns every line into its mapping group,
// and the map written where LocateMap puts it. An inline map is made before
// the file is saved instead, since its reference line holds it.
#ifndef ORVELLE_MAPGEN_WRITEMAPFILE_H_
#define ORVELLE_MAPGEN_WRITEMAPFILE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "bytes/threads.h"
#include "encoder/mapping_encoder.h"
#include "mapgen/map_format.h"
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

/// writemapfile with the files shaped by `format`, its log lines and warnings
/// told to `reporter` as its kind says; the files go where LocateMap says.
/// With `format.inline_map` no map file is written: the standard map goes into
/// the reference line (put in, or put in place of an earlier inline map's
/// line; none when the text names another map), and the JavaScript file is
/// written once the map is made.
/// With `input`, the file read is `input` and `destdir` + `javascriptfilename`
/// is only written: a new file beside its map, the input never opened for
/// writing (a file without a marker that `format` leaves untouched is copied
/// there as it is).
/// With `turn`, runs of other files go on at the same time on other threads:
/// this one loads and scans, then saves its files holding `turn`, one run at
/// a time.
void writemapfile(std::string_view destdir, std::string_view javascriptfilename, Reporter& reporter,
                  const MapFormat& format, std::string_view input = {}, Mutex* turn = nullptr);

/// The start of the reference line that holds the map itself.
inline constexpr std::string_view kInlineReference =
    "//# sourceMappingURL=data:application/json;charset=utf-8;base64,";

/// The URL that `line` gives when it is a reference comment as consumers
/// read one: blanks, "//", "#" or "@", blanks, "sourceMappingURL=" and the
/// URL, which ends at the next blank (and may be empty); nothing for any
/// other line.
std::optional<std::string_view> ReferenceCommentUrl(std::string_view line);

/// The lines of `fil` that are kInlineReference followed by Base64
/// characters only, as an inline run writes them, by their 0-based index.
struct InlineReferences {
  /// The line where a run puts its reference (the first, or the second
  /// after a first line that starts with "#!"), when it is one: the line
  /// that an earlier run wrote, which a run replaces.
  std::optional<std::int32_t> own;
  /// The first other line that is one: text that no run wrote, left as it is.
  std::optional<std::int32_t> other;
};

/// The inline references of `fil`: its own line and the first other one,
/// each when there is one.
InlineReferences FindInlineReferences(const LineList& fil);

}  // namespace orvelle

#endif  // ORVELLE_MAPGEN_WRITEMAPFILE_H_
