#include "mapgen/scan_while_saving.h"

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

#include "mapgen/marker_scan.h"
#include "platform/platform.h"
#include "text/held_output.h"

namespace orvelle {
namespace {

// Every line takes two bytes of the mappings at least, all of them for a
// file of empty lines: that room is taken before the file is replaced, so
// that a run that cannot have it leaves the file as it was.
void ReserveMappings(ByteBuffer& mappings, std::int64_t lines) {
  mappings.Reserve(static_cast<std::size_t>(lines) * 2);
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

std::int64_t SaveThenScan(const LineList& fil, std::string_view path, LineEnd line_end,
                          MappingEncoder& encoder, Reporter& reporter, ByteBuffer& mappings) {
  const std::int64_t lines = fil.SaveToFile(
      path, [&](std::int64_t count) { ReserveMappings(mappings, count); }, line_end);
  ScanMarkers(fil, encoder, reporter, mappings);
  return lines;
}

}  // namespace

std::int64_t ScanWhileSaving(const LineList& fil, std::string_view path, LineEnd line_end,
                             MappingEncoder& encoder, Reporter& reporter, ByteBuffer& mappings,
                             std::size_t threshold) {
  const std::size_t size = TextSize(fil);
  if (size < threshold) return SaveThenScan(fil, path, line_end, encoder, reporter, mappings);

  // From here until the scan thread is joined, only that thread touches the
  // reporter (and its log), the encoder and the mappings.
  CommitGate gate;
  reporter.Hold(gate, HeldLogRoom(size));
  std::exception_ptr scan_failure;
  std::thread scan;
  try {
    scan = platform::StartThread([&] {
      try {
        ScanMarkers(fil, encoder, reporter, mappings, &gate);
      } catch (...) {
        scan_failure = std::current_exception();
      }
      gate.WriterDone();
    });
  } catch (const std::system_error&) {
    // No thread to be had: one after the other, as on a small file.
    reporter.Unhold();
    return SaveThenScan(fil, path, line_end, encoder, reporter, mappings);
  } catch (...) {
    reporter.Unhold();  // the log must not keep a gate that is gone
    throw;
  }

  std::int64_t lines = 0;
  try {
    // The mappings belong to the scan until it is joined: the scan takes
    // their room, between two lines, before the file is put in place.
    lines = fil.SaveToFile(
        path, [&](std::int64_t count) { gate.Ask([&] { ReserveMappings(mappings, count); }); },
        line_end);
  } catch (...) {
    gate.Abandon();
    scan.join();
    reporter.Unhold();  // drops every line and warning of the scan
    throw;
  }
  gate.Commit();
  scan.join();
  reporter.Unhold();  // the scan's warnings, then its log lines
  if (scan_failure) std::rethrow_exception(scan_failure);
  return lines;
}

}  // namespace orvelle
