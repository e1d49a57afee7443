#include "mapgen/marker_scan.h"

#include "bytes/utf.h"
#include "mapgen/marker.h"
#include "platform/platform.h"

namespace orvelle {

std::string DriveSourceName(std::string_view name, std::string_view drive_base) {
  if (!drive_base.empty() && name.size() > drive_base.size()) {
    const std::string_view head = name.substr(0, drive_base.size());
    if (head == drive_base ||
        (!platform::NamesKeepCase() && Utf16Length(head) == Utf16Length(drive_base) &&
         platform::CaselessEqual(head, drive_base))) {
      return std::string(name.substr(drive_base.size()));
    }
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url = "file:///";
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || std::string_view(" #%?").find(c) != std::string_view::npos) {
      url.append({'%', kHex[u >> 4], kHex[u & 15]});
    } else {
      url.push_back(c == '\\' ? '/' : c);
    }
  }
  return url;
}

std::string SourceFileName(std::string_view name) {
  constexpr std::string_view kFileUrl = "file:///";
  if (!name.starts_with(kFileUrl) || !HasDrive(name.substr(kFileUrl.size()))) {
    return std::string(name);
  }
  const auto hex = [](char c) {
    return c <= '9' ? c - '0' : c - 'A' + 10;  // upper case, as written
  };
  std::string path;
  const std::string_view url = name.substr(kFileUrl.size());
  for (std::size_t i = 0; i < url.size(); ++i) {
    if (url[i] == '%' && i + 2 < url.size()) {
      path.push_back(static_cast<char>(hex(url[i + 1]) << 4 | hex(url[i + 2])));
      i += 2;
    } else {
      path.push_back(url[i]);
    }
  }
  return path;
}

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

namespace {

// The scan in one reading: the markers read as JavaScript strings when
// `kScript`, else in the plain reading. Each reading has a loop of its own,
// kept out of the other's, so that the plain one stays as it was.
template <bool kScript>
ORVELLE_NOINLINE void ScanLines(const LineList& fil, MappingEncoder& encoder, Reporter& reporter,
                                ByteBuffer& mappings, CommitGate* gate,
                                const MarkerReading& reading) {
  std::int32_t jslinenum = 0;
  Log& log = reporter.log();
  const bool logging = reporter.logs();
  std::string decoded;
  std::string named;
  fil.ForEachLine([&](std::string_view jsline, bool ascii) {
    if (gate != nullptr && gate->Asked()) [[unlikely]]
      gate->Answer();
    Marker marker;
    if constexpr (kScript) {
      marker = ReadScriptMarker(jsline, decoded, ascii);
      if (marker.status == MarkerStatus::kValid && HasDrive(marker.srcfilename)) [[unlikely]] {
        // A Windows path with a drive: named beneath the sources or by its URL.
        named = DriveSourceName(marker.srcfilename, reading.drive_base);
        marker.srcfilename = named;
      }
    } else {
      marker = ReadMarker(jsline);
    }
    // An empty line before every marker that names a source.
    if (logging && marker.names_source()) log.NewLine();
    if (marker.status != MarkerStatus::kValid) {
      if (logging && marker.names_source()) log.Done();
      if (marker.status != MarkerStatus::kNone && reporter.warns()) [[unlikely]] {
        reporter.Warn({jslinenum,
                       kScript ? ScriptMarkerProblem(jsline) : std::string(MarkerProblem(jsline))});
      }
      // Lines without a readable marker keep their place in the mappings.
      encoder.append_one_null(jslinenum, mappings);
    } else {
      const std::int32_t posnstart = 0;
      if (logging) LogReference(log, marker, jsline, ascii, posnstart);
      encoder.encode_one_mapping(marker.srcfilename, jslinenum, posnstart, marker.linenum, 0)
          .AppendTo(mappings);
    }
    ++jslinenum;
  });
}

}  // namespace

void ScanMarkers(const LineList& fil, MappingEncoder& encoder, Reporter& reporter,
                 ByteBuffer& mappings, CommitGate* gate, const MarkerReading& reading) {
  if (reading.script) {
    ScanLines<true>(fil, encoder, reporter, mappings, gate, reading);
  } else {
    ScanLines<false>(fil, encoder, reporter, mappings, gate, reading);
  }
}

}  // namespace orvelle
