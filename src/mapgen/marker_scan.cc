#include "mapgen/marker_scan.h"

#include "bytes/utf.h"
#include "mapgen/marker.h"

namespace orvelle {

namespace {

// The console lines of a readable marker on `jsline`: its source, its line
// number and the first ten UTF-16 code units of the line. `ascii` is true
// when the line is ASCII throughout.
void LogReference(Log& log, const Marker& marker, std::string_view jsline, bool ascii,
                  std::int32_t posnstart) {
  // Ten bytes are ten code units when they are ASCII.
  const std::string_view prefix = jsline.substr(0, 10);
  if (ascii || (IsAsciiText(prefix) && IsAsciiText(marker.srcfilename))) [[likely]] {
    log.Line("REFERENCE: ", AsciiPiece{marker.srcfilename}, " : ", marker.linenum, " : @",
             posnstart, " : ", AsciiPiece{prefix});
  } else {
    std::string scratch;
    log.Line("REFERENCE: ", marker.srcfilename, " : ", marker.linenum, " : @", posnstart, " : ",
             Utf16Prefix(jsline, 10, scratch));
  }
  log.Done();
}

}  // namespace

void ScanMarkers(const LineList& fil, MappingEncoder& encoder, Reporter& reporter,
                 ByteBuffer& mappings, CommitGate* gate) {
  std::int32_t jslinenum = 0;
  Log& log = reporter.log();
  const bool logging = reporter.logs();
  fil.ForEachLine([&](std::string_view jsline, bool ascii) {
    if (gate != nullptr && gate->Asked()) [[unlikely]]
      gate->Answer();
    const Marker marker = ReadMarker(jsline);
    // An empty line before every marker that names a source.
    if (logging && marker.names_source()) log.NewLine();
    if (marker.status != MarkerStatus::kValid) {
      if (logging && marker.names_source()) log.Done();
      if (marker.status != MarkerStatus::kNone && reporter.warns()) [[unlikely]] {
        reporter.Warn({jslinenum, std::string(MarkerProblem(jsline))});
      }
      // Lines without a readable marker keep their place in the mappings.
      encoder.encode_one_null(jslinenum).AppendTo(mappings);
    } else {
      const std::int32_t posnstart = 0;
      if (logging) LogReference(log, marker, jsline, ascii, posnstart);
      encoder.encode_one_mapping(marker.srcfilename, jslinenum, posnstart, marker.linenum, 0)
          .AppendTo(mappings);
    }
    ++jslinenum;
  });
}

}  // namespace orvelle
