// The save of the JavaScript file and the scan of its markers, at the same
// time where the file is large enough to pay for a second thread.
//
// Neither changes the text: the save reads it to write the file, the scan
// reads it to find the markers. So the scan can run on a thread of its own
// while the save writes the file and puts it in place. Nothing the scan makes
// is seen before the save has committed: its log lines are held in the log
// (an eighth of the file's size, 16 MiB at most; the scan waits when they
// fill that room), its warnings in the reporter, and its failure, if any, is
// raised after the commit. A failed save leaves the run as if the scan had
// never started. The run passes kNeverWhileSaving for a run that logs (see
// SaveAndScan), whose held log costs more than the overlap gains.
#ifndef ORVELLE_MAPGEN_SCAN_WHILE_SAVING_H_
#define ORVELLE_MAPGEN_SCAN_WHILE_SAVING_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bytes/byte_buffer.h"
#include "encoder/mapping_encoder.h"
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
/// the files are those of the save followed by the scan, and the room for
/// two bytes of mappings a line is taken before the file is replaced.
/// Returns the number of lines. Throws the save's failure, leaving what
/// `reporter` told and `mappings` as the save alone would; else the scan's.
std::int64_t ScanWhileSaving(const LineList& fil, std::string_view path, LineEnd line_end,
                             MappingEncoder& encoder, Reporter& reporter, ByteBuffer& mappings,
                             std::size_t threshold = kScanWhileSavingFrom);

}  // namespace orvelle

#endif  // ORVELLE_MAPGEN_SCAN_WHILE_SAVING_H_
