// The save of the JavaScript file and the scan of its markers, at the same
// time where the file is large enough to pay for a second thread.
//
// Neither changes the text: the save reads it to write the file, the scan
// reads it to find the markers. So the scan can run on a thread of its own
// while the save writes the file and puts it in place. Nothing the scan makes
// is seen before the save has committed: its log lines are held in the log
// (an eighth of the file's size, 16 MiB at most; the scan waits when they
// fill that room), its warnings in the reporter. The save puts the file in
// place only once the scan is done, and not at all when the scan failed, so
// that a failed scan leaves the file as it was. A failed save leaves the run
// as if the scan had never started. The run passes kNeverWhileSaving for a
// run that logs (see SaveAndScan), whose held log costs more than the
// overlap gains.
#ifndef ORVELLE_MAPGEN_SCAN_WHILE_SAVING_H_
#define ORVELLE_MAPGEN_SCAN_WHILE_SAVING_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bytes/byte_buffer.h"
#include "encoder/mapping_encoder.h"
#include "mapgen/marker_scan.h"
#include "text/line_list.h"
#include "text/reporter.h"

namespace orvelle {

/// The size of text from which the scan runs while the file is saved:
/// below it a second thread costs more than it saves.
inline constexpr std::size_t kScanWhileSavingFrom = std::size_t{1} << 20;

/// A size that no text reaches: the scan follows the save.
inline constexpr std::size_t kNeverWhileSaving = SIZE_MAX;

/// Saves `fil` to `path` with `line_end` (LineList::SaveToFile) and appends the mapping
/// groups of its lines to `mappings` (ScanMarkers with `encoder` and
/// `reporter`), the scan on a second thread while the file is saved when the
/// text holds `threshold` bytes or more. Either way the log, the warnings and
/// the files are those of the save followed by the scan. A run that does
/// not log scans before the file is put in place (on the second thread, or
/// before the save); a run that logs scans after it, and takes before it the
/// most that the scan can need (the longest group for every line that can
/// hold a marker, and a source of its own). Returns the number of lines.
/// Throws the save's failure, leaving what `reporter` told and `mappings` as
/// the save alone would; else the scan's, the file as it was unless the run
/// logs. The scan reads the markers as `reading` says.
std::int64_t ScanWhileSaving(const LineList& fil, std::string_view path, LineEnd line_end,
                             MappingEncoder& encoder, Reporter& reporter, ByteBuffer& mappings,
                             std::size_t threshold = kScanWhileSavingFrom,
                             const MarkerReading& reading = {});

}  // namespace orvelle

#endif  // ORVELLE_MAPGEN_SCAN_WHILE_SAVING_H_
