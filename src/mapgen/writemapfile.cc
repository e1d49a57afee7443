#include "mapgen/writemapfile.h"

#include <algorithm>

#include "mapgen/marker.h"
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

ByteBuffer ScanMarkers(const LineList& fil, MappingEncoder& encoder, Log& log) {
  ByteBuffer mappings;
  const bool ansi_bytes = fil.holds_ansi_bytes();
  ByteBuffer name_scratch, prefix_scratch;
  std::string cut_scratch;
  const std::int32_t count = fil.Count();
  for (std::int32_t jslinenum = 0; jslinenum < count; ++jslinenum) {
    const std::string_view jsline = fil.Get(jslinenum);
    const Marker marker = ReadMarker(jsline);
    if (marker.status == MarkerStatus::kBadNumber) {
      log.EndLine();  // an empty line before every marker that names a source
    }
    if (marker.status != MarkerStatus::kValid) {
      // Lines without a readable marker keep their place in the mappings.
      encoder.encode_one_null(jslinenum).AppendTo(mappings);
      continue;
    }
    const std::int32_t posnstart = 0;
    // The source name and the first ten UTF-16 code units of the line: as
    // they stand when ASCII, which reads the same in every text form, one code
    // unit a character; else decoded from ANSI bytes (one byte a code unit)
    // or cut from internal text.
    std::string_view srcfilename = marker.srcfilename;
    std::string_view prefix = jsline.substr(0, 10);
    const bool ascii = IsAsciiText(srcfilename) && IsAsciiText(prefix);
    if (!ascii) [[unlikely]] {
      srcfilename = fil.Decoded(srcfilename, name_scratch);
      prefix = ansi_bytes ? fil.Decoded(prefix, prefix_scratch)
                          : Utf16Prefix(jsline, 10, cut_scratch);
    }
    LineBatch lines(log, srcfilename.size() + prefix.size() + 48);
    const char* const line_end = jsline.data() + jsline.size();
    const auto put = [&](std::string_view piece) {
      if (ascii) {
        lines.Ascii(piece, line_end);  // a piece of the line itself
      } else {
        lines << piece;
      }
    };
    lines.End() << "REFERENCE: ";  // an empty line before every marker that names a source
    put(srcfilename);
    lines << " : ";
    if (marker.linenum_text.empty()) {
      lines << marker.linenum;
    } else {
      lines.Ascii(marker.linenum_text, line_end);  // the same digits, copied
    }
    lines << " : @" << posnstart << " : ";
    put(prefix);
    lines.End().Done();
    encoder.encode_one_mapping(srcfilename, jslinenum, posnstart, marker.linenum, 0)
        .AppendTo(mappings);
  }
  return mappings;
}

namespace {

// Appends `text` JSON-escaped to `out`.
void AppendJsonEscaped(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Most names need no escape at all and go in one piece.
  const auto plain = [](char c) {
    return static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\';
  };
  if (std::all_of(text.begin(), text.end(), plain)) {
    out.append(text);
    return;
  }
  for (const char c : text) {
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
        if (u < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[u >> 4]);
          out.push_back(kHex[u & 15]);
        } else {
          out.push_back(c);
        }
    }
  }
}

}  // namespace

std::string JsonEscape(std::string_view text) {
  std::string out;
  AppendJsonEscaped(text, out);
  return out;
}

void BuildMapLines(LineList& fil, std::string_view mapfilename, const SourceList& sources,
                   std::string_view mappings) {
  fil.Clear();
  fil.Add("{ ");
  fil.Add("\"version\": 3,");
  fil.Add({"\"file\" : \"", JsonEscape(mapfilename), "\","});
  fil.Add("\"sourceRoot\" : \"source\", ");
  fil.Add(" \"sources\": [ ");
  std::string name;
  for (std::int32_t i = 0; i < sources.Count(); ++i) {
    if (i > 0) fil.Add(",");
    name.clear();
    AppendJsonEscaped(sources.Get(i).filename, name);
    fil.Add({"\"", name, "\""});
  }
  if (sources.Count() > 0) fil.Add("");
  fil.Add("],");
  fil.Add({"\"mappings\": \"", mappings, "\""});
  fil.Add("}");
}

void writemapfile(std::string_view destdir, std::string_view javascriptfilename, Log& log) {
  MappingEncoder encoder(log);
  const std::string mapfilename = MapFileName(javascriptfilename);
  const std::string jsfullfilename = std::string(destdir).append(javascriptfilename);
  log << "creating MAP file : " << mapfilename;
  log.EndLine();

  LineList fil;
  fil.LoadFromFile(jsfullfilename);
  // A file with a byte-order mark can hold the characters that the file
  // system's name stands for; the reference and "file" name the map in them.
  const bool unicode_file = fil.encoding().value_or(TextEncoding::kAnsi) != TextEncoding::kAnsi;
  const std::string spelt = unicode_file ? platform::UnicodeName(mapfilename) : mapfilename;
  if (!fil.Contains("sourceMappingURL")) {
    std::string reference("//# sourceMappingURL=");
    fil.PrependText(reference.append(ReferenceUrl(spelt)));
    log << "adding map information to javascript file\r";
    log.EndLine();
  }
  fil.SaveToFile(jsfullfilename);

  const ByteBuffer mappings = ScanMarkers(fil, encoder, log);

  BuildMapLines(fil, spelt, encoder.filelist(), mappings.view());
  fil.SaveToFile(std::string(destdir).append(mapfilename));
}

}  // namespace orvelle
