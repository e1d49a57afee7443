#include "mapgen/writemapfile.h"

#include <algorithm>

#include "mapgen/map_writer.h"
#include "mapgen/marker.h"
#include "mapgen/run_warnings.h"
#include "mapgen/scan_while_saving.h"
#include "platform/platform.h"
#include "text/save_file.h"
#include "bytes/utf.h"

namespace orvelle {

std::string MapFileName(std::string_view javascriptfilename, std::string_view separators) {
  const std::string stops = std::string(".").append(separators);
  const std::size_t last = javascriptfilename.find_last_of(stops);
  if (last != std::string_view::npos && javascriptfilename[last] == '.') {
    return std::string(javascriptfilename.substr(0, last)) + ".map";
  }
  return std::string(javascriptfilename) + ".map";
}

std::string ReferenceUrl(std::string_view mapfilename) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string url;
  const auto escape = [&url](std::string_view bytes) {
    for (const char c : bytes) {
      const auto u = static_cast<unsigned char>(c);
      url.append({'%', kHex[u >> 4], kHex[u & 15]});
    }
  };
  for (std::size_t i = 0; i < mapfilename.size(); ++i) {
    const char c = mapfilename[i];
    const std::string_view rest = mapfilename.substr(i);
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F ||
        std::string_view(" #%?:\\").find(c) != std::string_view::npos) {
      escape(rest.substr(0, 1));
    } else if (rest.starts_with("\xE2\x80\xA8") || rest.starts_with("\xE2\x80\xA9")) {
      escape(rest.substr(0, 3));
      i += 2;
    } else {
      url.push_back(c);
    }
  }
  return url;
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

void ScanMarkers(const LineList& fil, MappingEncoder& encoder, Log& log, ByteBuffer& mappings,
                 WarningSink* warnings, CommitGate* gate) {
  std::int32_t jslinenum = 0;
  const bool logging = !log.silent();
  fil.ForEachLine([&](std::string_view jsline, bool ascii) {
    if (gate != nullptr && gate->Asked()) [[unlikely]] gate->Answer();
    const Marker marker = ReadMarker(jsline);
    // An empty line before every marker that names a source.
    if (logging && marker.names_source()) log.NewLine();
    if (marker.status != MarkerStatus::kValid) {
      if (logging && marker.names_source()) log.Done();
      if (warnings != nullptr && marker.status != MarkerStatus::kNone) [[unlikely]] {
        warnings->Warn(jslinenum, MarkerProblem(jsline));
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

void AppendJsonCharEscape(char c, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto u = static_cast<unsigned char>(c);
  switch (c) {
    case '"': out.append("\\\""); break;
    case '\\': out.append("\\\\"); break;
    case '\b': out.append("\\b"); break;
    case '\f': out.append("\\f"); break;
    case '\n': out.append("\\n"); break;
    case '\r': out.append("\\r"); break;
    case '\t': out.append("\\t"); break;
    default:
      out.append("\\u00");
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
  }
}

void AppendJsonEscaped(std::string_view text, std::string& out) {
  // Most names need no escape at all and go in one piece.
  const auto plain = [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\';
  };
  if (std::all_of(text.begin(), text.end(), plain)) {
    out.append(text);
    return;
  }
  for (const char c : text) {
    if (plain(c)) {
      out.push_back(c);
    } else {
      AppendJsonCharEscape(c, out);
    }
  }
}

std::string JsonEscape(std::string_view text) {
  std::string out;
  AppendJsonEscaped(text, out);
  return out;
}

void writemapfile(std::string_view destdir, std::string_view javascriptfilename, Log& log) {
  writemapfile(destdir, javascriptfilename, log, MapOptions(), nullptr);
}

void writemapfile(std::string_view destdir, std::string_view javascriptfilename, Log& log,
                  const MapOptions& options, WarningSink* warnings) {
  MappingEncoder encoder(log);
  encoder.set_standard(options.form == MapForm::kStandard);
  encoder.set_warnings(warnings);
  const std::string mapfilename = MapFileName(javascriptfilename);
  const std::string jsfullfilename = std::string(destdir).append(javascriptfilename);
  const std::string mapfullfilename = std::string(destdir).append(mapfilename);
  log << "creating MAP file : " << mapfilename;
  log.EndLine();

  // A map that leads to the JavaScript file would take its place.
  if (platform::SameFile(jsfullfilename, mapfullfilename)) {
    ThrowCreateError(mapfullfilename, "It leads to the JavaScript file itself");
  }

  LineList fil;
  fil.LoadFromFile(jsfullfilename);
  // A file with a byte-order mark can hold the characters that the file
  // system's name stands for; the reference and "file" name the map in them.
  const TextEncoding encoding = fil.encoding().value_or(TextEncoding::kAnsi);
  const bool unicode_file = encoding != TextEncoding::kAnsi;
  const std::string spelt = unicode_file ? platform::UnicodeName(mapfilename) : mapfilename;
  if (!fil.Contains("sourceMappingURL")) {
    std::string reference("//# sourceMappingURL=");
    fil.PrependText(reference.append(ReferenceUrl(spelt)));
    log << "adding map information to javascript file\r";
    log.EndLine();
  } else if (warnings != nullptr) {
    if (const auto line = ForeignReferenceLine(fil, ReferenceUrl(spelt))) {
      warnings->Warn(*line, "sourceMappingURL names another map than " + mapfilename +
                                "; no reference line added");
    }
  }
  // Source names are views into the text, which lives until the map is written.
  encoder.keep_names_in(fil.Texts());
  ByteBuffer mappings;
  const std::int64_t lines =
      ScanWhileSaving(fil, jsfullfilename, encoder, log, mappings, warnings);
  if (warnings != nullptr && fil.dropped_odd_byte()) {
    warnings->Warn(static_cast<std::int32_t>(lines - 1),
                   "odd last byte after the UTF-16 mark dropped");
  }

  const SourceList& sources = encoder.filelist();
  FirstMarkerLines first_lines(fil);
  const auto unreadable = [&](std::int32_t index, std::string_view why) {
    if (warnings == nullptr) return;
    const std::string_view name = sources.Get(index).filename;
    warnings->Warn(first_lines.Find(name),
                   "cannot read source " + std::string(name) + " from " + std::string(why) +
                       "; its sourcesContent is null");
  };
  // The standard map is UTF-8 whatever the JavaScript file's encoding.
  const std::string file_name = options.form == MapForm::kStandard
                                    ? platform::UnicodeName(javascriptfilename)
                                    : spelt;
  const MapContent content{
      file_name, &sources, mappings.view()};
  WriteMapFile(mapfullfilename, encoding, content, options, unreadable);
}

}  // namespace orvelle
