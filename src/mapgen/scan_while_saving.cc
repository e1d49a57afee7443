#include "mapgen/scan_while_saving.h"

#include <algorithm>
#include <exception>
#include <system_error>

#include "bytes/threads.h"
#include "mapgen/marker.h"
#include "mapgen/marker_scan.h"
#include "platform/platform.h"
#include "text/held_output.h"

namespace orvelle {
namespace {

// The fewest bytes of a line whose marker gives a mapping: mappit_1(":1").
constexpr std::size_t kShortestMarkedLine = marker_internal::kMarker.size() + 4;

// The most that the scan of `lines` lines of `size` bytes of text can take
// of mappings and of the source list, taken before the file is replaced, so
// that a scan that has not ended by then cannot run out afterwards: every
// line its unmapped group, and every line that can hold a marker the
// longest group and a source of its own. Throws std::bad_alloc, before the
// file is replaced.
void ReserveScan(MappingEncoder& encoder, ByteBuffer& mappings, std::int64_t lines,
                 std::size_t size) {
  const auto count = static_cast<std::size_t>(lines);
  const std::size_t marked = std::min(count, size / kShortestMarkedLine);
  // A group is copied with the whole room that it may take.
  mappings.Reserve(count * 2 + marked * (kLongestGroup - 2) + kLongestGroup + 3);
  encoder.reserve_sources(marked);
}

// The log held while the file is saved: an eighth of the text, at most
// 16 MiB. Each byte of it is memory that the run would not take otherwise,
// and a large file's bound on memory leaves only that much room.
std::size_t HeldLogRoom(std::size_t text_size) {
  return std::min(text_size / 8, std::size_t{16} << 20);
}

std::size_t TextSize(const LineList& fil) {
  std::size_t size = 0;
  for (const std::string_view text : fil.Texts()) size += text.size();
  return size;
}

// A run that logs: its scan's log lines come after the save, so the scan
// follows the save, and the most that it can need is taken before the
// commit.
std::int64_t SaveThenScan(const LineList& fil, std::string_view path, LineEnd line_end,
                          MappingEncoder& encoder, Reporter& reporter, ByteBuffer& mappings,
                          std::size_t size, const MarkerReading& reading) {
  const std::int64_t lines = fil.SaveToFile(
      path, [&](std::int64_t count) { ReserveScan(encoder, mappings, count, size); }, line_end);
  ScanMarkers(fil, encoder, reporter, mappings, nullptr, reading);
  return lines;
}

// A run that does not log: the scan comes first, its warnings held until
// the save has committed, so that a failed scan leaves the file as it was.
std::int64_t ScanThenSave(const LineList& fil, std::string_view path, LineEnd line_end,
                          MappingEncoder& encoder, Reporter& reporter, ByteBuffer& mappings,
                          const MarkerReading& reading,
                          const std::function<void()>& before_save = {}) {
  CommitGate gate;
  reporter.Hold(gate, 0);
  std::int64_t lines = 0;
  try {
    ScanMarkers(fil, encoder, reporter, mappings, nullptr, reading);
    if (before_save) before_save();
    lines = fil.SaveToFile(path, nullptr, line_end);
  } catch (...) {
    gate.Abandon();
    reporter.Unhold();  // drops every warning of the scan
    throw;
  }
  gate.Commit();
  reporter.Unhold();
  return lines;
}

}  // namespace

std::int64_t ScanWhileSaving(const LineList& fil, std::string_view path, LineEnd line_end,
                             MappingEncoder& encoder, Reporter& reporter, ByteBuffer& mappings,
                             std::size_t threshold, const MarkerReading& reading,
                             const std::function<void()>& before_save) {
  const std::size_t size = TextSize(fil);
  if (before_save && !(size < threshold && !reporter.logs())) before_save();
  if (reporter.logs() && size < threshold) {
    return SaveThenScan(fil, path, line_end, encoder, reporter, mappings, size, reading);
  }
  if (size < threshold)
    return ScanThenSave(fil, path, line_end, encoder, reporter, mappings, reading, before_save);

  // From here until the scan thread is joined, only that thread touches the
  // reporter (and its log), the encoder and the mappings.
  CommitGate gate;
  reporter.Hold(gate, HeldLogRoom(size));
  std::exception_ptr scan_failure;
  Thread scan;
  try {
    scan = platform::StartThread([&] {
      try {
        ScanMarkers(fil, encoder, reporter, mappings, &gate, reading);
      } catch (...) {
        scan_failure = std::current_exception();
      }
      gate.WriterDone();
    });
  } catch (const std::system_error&) {
    // No thread to be had: one after the other, as on a small file.
    reporter.Unhold();
    return reporter.logs()
               ? SaveThenScan(fil, path, line_end, encoder, reporter, mappings, size, reading)
               : ScanThenSave(fil, path, line_end, encoder, reporter, mappings, reading);
  } catch (...) {
    reporter.Unhold();  // the log must not keep a gate that is gone
    throw;
  }

  std::int64_t lines = 0;
  try {
    // The mappings and the source list belong to the scan until it is
    // joined: the scan takes the most that the rest of it can need, between
    // two lines, before the file is put in place. A scan that has ended by
    // then, and failed, keeps the file from being put in place; one that
    // has not cannot fail for memory any more.
    lines = fil.SaveToFile(
        path,
        [&](std::int64_t count) {
          gate.Ask([&] { ReserveScan(encoder, mappings, count, size); });
          if (gate.writer_done() && scan_failure) std::rethrow_exception(scan_failure);
        },
        line_end);
  } catch (...) {
    gate.Abandon();
    scan.join();
    reporter.Unhold();  // drops every line and warning of the scan
    throw;              // the save's failure, or the scan's
  }
  gate.Commit();
  scan.join();
  reporter.Unhold();  // the scan's warnings, then its log lines
  if (scan_failure) std::rethrow_exception(scan_failure);
  return lines;
}

}  // namespace orvelle
