// The save of the JavaScript file and the scan of its markers, at the same
// time where the file is large enough to pay for a second thread.
//
// Neither changes the text: the save reads it to write the file, the scan
// reads it to find the markers. So the scan can run on a thread of its own
// while the save writes the file and puts it in place. Nothing the scan makes
// is seen before the save has committed: its log lines are held in the log
// (an eighth of the file's size, 16 MiB at most; the scan waits when they
// fill that room), its warnings in the reporter. Before the save puts the
// file in place, the scan takes the most memory that its rest can need, and
// a scan that has already failed keeps the file from being put in place, so
// that a scan never fails for memory after the rewrite (but where a source
// name is copied or its caseless key made). A failed save leaves the run as
// if the scan had never started. The run passes kNeverWhileSaving for a
// run that logs (see SaveAndScan), whose held log costs more than the
// overlap gains.
#ifndef ORVELLE_MAPGEN_SCAN_WHILE_SAVING_H_
#define ORVELLE_MAPGEN_SCAN_WHILE_SAVING_H_

#include <cstddef>
#include <cstdint>
#include <functional>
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
/// the files are those of the save followed by the scan. Before the file is
/// put in place the scan has ended (a small file of a run that does not log
/// is scanned before its save), or the most that the rest of it can need is
/// taken (the longest group for every line that can hold a marker, and a
/// source of its own). Returns the number of lines. Throws the save's
/// failure, leaving what `reporter` told and `mappings` as the save alone
/// would; else the scan's, the file as it was when the scan failed before
/// the file was put in place. The scan reads the markers as `reading`
/// says. `before_save`, when given, is called once before the file is
/// created: after the scan where the scan comes first.
std::int64_t ScanWhileSaving(const LineList& fil, std::string_view path, LineEnd line_end,
                             MappingEncoder& encoder, Reporter& reporter, ByteBuffer& mappings,
                             std::size_t threshold = kScanWhileSavingFrom,
                             const MarkerReading& reading = {},
                             const std::function<void()>& before_save = {});

}  // namespace orvelle

#endif  // ORVELLE_MAPGEN_SCAN_WHILE_SAVING_H_
