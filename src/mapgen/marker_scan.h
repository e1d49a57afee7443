// The marker scan: every line of the rewritten JavaScript file turned into
// its mapping group, in order, with the log lines of each readable marker.
#ifndef ORVELLE_MAPGEN_MARKER_SCAN_H_
#define ORVELLE_MAPGEN_MARKER_SCAN_H_

#include <string>
#include <string_view>

#include "bytes/attributes.h"
#include "bytes/byte_buffer.h"
#include "encoder/mapping_encoder.h"
#include "text/held_output.h"
#include "text/line_list.h"
#include "text/reporter.h"

namespace orvelle {

/// How the scan reads the markers.
struct MarkerReading {
  /// Arguments are JavaScript strings (ReadScriptMarker), as with options;
  /// else the plain reading (ReadMarker).
  bool script = false;
  /// For a script reading: the directory beneath which a source named by a
  /// drive ("C:/src/a.src") is named relatively, as an absolute path with "/"
  /// between its names and a final "/"; empty: none.
  std::string drive_base;
};

/// The name under which the map lists the source `name`, a Windows path
/// with a drive ("C:/src/a.src", its separators "/"; see HasDrive): its part after
/// `drive_base` when it lies beneath it (compared as the system compares
/// names), else its file: URL ("file:///C:/src/a.src", with "%", "#", "?",
/// space and control characters written as "%XX").
ORVELLE_NOINLINE ORVELLE_COLD std::string DriveSourceName(std::string_view name,
                                                          std::string_view drive_base);

/// The path that DriveSourceName made into the file: URL `name`
/// ("C:/src/a.src" for "file:///C:/src/a.src"), or `name` itself for any
/// other name: where its text is read from.
std::string SourceFileName(std::string_view name);

/// True when `name` starts with a drive ("C:/src/a.src", and "C:a.src" too,
/// which consumers that read names as URLs would take for the scheme "c:").
inline bool HasDrive(std::string_view name) {
  return name.size() >= 2 && name[1] == ':' &&
         ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

/// Appends the mappings text of the lines of `fil` to `mappings`: one group
/// per line, in order. Logs every readable marker on `reporter`; registers
/// sources through `encoder`; warns of every marker that cannot be read;
/// answers the errands of `gate`, when not null, between lines. Reads the
/// markers as `reading` says.
void ScanMarkers(const LineList& fil, MappingEncoder& encoder, Reporter& reporter,
                 ByteBuffer& mappings, CommitGate* gate = nullptr,
                 const MarkerReading& reading = {});

}  // namespace orvelle

#endif  // ORVELLE_MAPGEN_MARKER_SCAN_H_
