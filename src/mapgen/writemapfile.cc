#include "mapgen/writemapfile.h"

#include <algorithm>

#include "encoder/base64_vlq.h"
#include "mapgen/map_writer.h"
#include "mapgen/marker.h"
#include "mapgen/run_warnings.h"
#include "mapgen/source_root.h"
#include "platform/path_name.h"
#include "platform/platform.h"
#include "text/save_file.h"
#include "bytes/utf.h"

namespace orvelle {

std::string MapFileName(std::string_view javascriptfilename, std::string_view separators,
                        bool js_map) {
  const std::string_view extension = Extension(javascriptfilename, separators);
  if (!extension.empty() && !js_map && extension != ".mjs" && extension != ".cjs") {
    javascriptfilename.remove_suffix(extension.size());
  }
  return std::string(javascriptfilename) + ".map";
}

namespace {

// The bytes E2 80 A8 and E2 80 A9 read as Windows-1252 text ("â€¨", "â€©"),
// in internal form.
constexpr std::string_view kAnsiLineSeparator = "\xC3\xA2\xE2\x82\xAC\xC2\xA8";
constexpr std::string_view kAnsiParagraphSeparator = "\xC3\xA2\xE2\x82\xAC\xC2\xA9";

}  // namespace

std::string ReferenceUrl(std::string_view mapfilename, bool ansi) {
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
    } else if (ansi && (rest.starts_with(kAnsiLineSeparator) ||
                        rest.starts_with(kAnsiParagraphSeparator))) {
      // The file holds the bytes E2 80 A8 or A9 here, which a reader of
      // UTF-8 takes for the separator.
      escape(rest[6] == '\xA8' ? "\xE2\x80\xA8" : "\xE2\x80\xA9");
      i += kAnsiLineSeparator.size() - 1;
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
                 WarningSink* warnings) {
  std::int32_t jslinenum = 0;
  const bool logging = !log.silent();
  fil.ForEachLine([&](std::string_view jsline, bool ascii) {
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

std::optional<std::int32_t> InlineReferenceLine(const LineList& fil) {
  constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  std::optional<std::int32_t> found;
  std::int32_t index = 0;
  fil.ForEachLine([&](std::string_view line) {
    if (!found && line.starts_with(kInlineReference) &&
        line.find_first_not_of(kDigits, kInlineReference.size()) == std::string_view::npos) {
      found = index;
    }
    ++index;
  });
  return found;
}

namespace {

// "sourceRoot" for sources relative to `base`: the way from the map's folder,
// `destdir`, to it; its file: URL, and a warning, when no relative way exists.
std::string SourcesRoot(std::string_view destdir, std::string_view base, WarningSink* warnings) {
  const std::string from = platform::FullPath(destdir.empty() ? std::string_view(".") : destdir);
  const std::string to = platform::FullPath(base);
  const std::string_view separators = platform::DirectorySeparators();
  if (auto way = RelativeRoot(from, to, separators)) return *std::move(way);
  if (warnings != nullptr) {
    warnings->WarnFile("no relative way from " + from + " to " + to +
                       " (another drive or share); sourceRoot is its file: URL");
  }
  return DirectoryFileUrl(to, separators);
}

}  // namespace

void writemapfile(std::string_view destdir, std::string_view javascriptfilename, Log& log) {
  writemapfile(destdir, javascriptfilename, log, MapOptions(), nullptr);
}

void writemapfile(std::string_view destdir, std::string_view javascriptfilename, Log& log,
                  const MapOptions& options, WarningSink* warnings) {
  // The options as this file's map needs them: an inline map is always in
  // the standard form, and the standard form reads UTF-8 unless told not to.
  MapOptions map = options;
  if (options.inline_map) map.form = MapForm::kStandard;
  const bool standard = map.form == MapForm::kStandard;
  map.encoding = options.encoding.value_or(standard ? InputEncoding::kAuto : InputEncoding::kAnsi);

  MappingEncoder encoder(log);
  encoder.set_standard(standard);
  encoder.set_warnings(warnings);
  const std::string mapfilename =
      MapFileName(javascriptfilename, platform::DirectorySeparators(), options.js_map);
  const std::string jsfullfilename = std::string(destdir).append(javascriptfilename);
  const std::string mapfullfilename = std::string(destdir).append(mapfilename);
  if (options.inline_map) {
    log << "creating inline MAP in : " << javascriptfilename;
  } else {
    log << "creating MAP file : " << mapfilename;
  }
  log.EndLine();

  // A map that leads to the JavaScript file would take its place.
  if (!options.inline_map && platform::SameFile(jsfullfilename, mapfullfilename)) {
    ThrowCreateError(mapfullfilename, "It leads to the JavaScript file itself");
  }

  LineList fil;
  fil.LoadFromFile(jsfullfilename, *map.encoding);
  if (warnings != nullptr && fil.not_utf8()) [[unlikely]] {
    warnings->WarnFile("not valid UTF-8; read as Windows-1252");
  }
  // A file with a byte-order mark, or read as UTF-8, can hold the characters
  // that the file system's name stands for; the reference and "file" name
  // the map in them.
  const TextEncoding encoding = fil.encoding().value_or(TextEncoding::kAnsi);
  const bool unicode_file = encoding != TextEncoding::kAnsi;
  const std::string spelt = unicode_file ? platform::UnicodeName(mapfilename) : mapfilename;
  const std::string url = ReferenceUrl(spelt, !unicode_file);
  // The reference line goes in front, or after a first "#!" line, which must
  // stay the very first line for the script to run.
  const auto add_reference = [&](std::string_view reference) {
    fil.ReplaceLines(fil.FirstLineStartsWith("#!") ? 1 : 0, 0, reference);
    log << "adding map information to javascript file\r";
    log.EndLine();
  };
  // An inline map takes the place of kInlineReference once it is made.
  bool inline_placed = false;
  if (!fil.Contains("sourceMappingURL")) {
    if (options.inline_map) {
      add_reference(kInlineReference);
      inline_placed = true;
    } else {
      add_reference(std::string("//# sourceMappingURL=").append(url));
    }
  } else if (options.inline_map) {
    if (const auto line = InlineReferenceLine(fil)) {
      fil.ReplaceLines(*line, 1, kInlineReference);
      inline_placed = true;
    } else if (warnings != nullptr) {
      warnings->Warn(FirstLineHolding(fil, "sourceMappingURL"),
                     "sourceMappingURL names another map; no inline map added");
    }
  } else if (warnings != nullptr) {
    if (const auto line = ForeignReferenceLine(fil, url)) {
      warnings->Warn(*line, "sourceMappingURL names another map than " + mapfilename +
                                "; no reference line added");
    }
  }
  ByteBuffer mappings;
  if (!options.inline_map) {
    fil.SaveToFile(
        jsfullfilename,
        [&](std::int64_t count) {
          // Every line takes two bytes of the mappings at least, all of them
          // for a file of empty lines: that room is taken before the file is
          // replaced, so that a run that cannot have it leaves the file as it
          // was.
          mappings.Reserve(static_cast<std::size_t>(count) * 2);
        },
        options.lf ? LineEnd::kLf : LineEnd::kCrLf);
  }

  // Source names are views into the text, which lives until the map is written.
  encoder.keep_names_in(fil.Texts());
  ScanMarkers(fil, encoder, log, mappings, warnings);
  if (warnings != nullptr && fil.dropped_odd_byte()) {
    warnings->Warn(fil.Count() - 1, "odd last byte after the UTF-16 mark dropped");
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
  const auto not_utf8 = [&](std::int32_t index, std::string_view path) {
    if (warnings == nullptr) return;
    const std::string_view name = sources.Get(index).filename;
    warnings->Warn(first_lines.Find(name), "source " + std::string(name) + " from " +
                                               std::string(path) +
                                               ": not valid UTF-8; read as Windows-1252");
  };
  if (!options.sources_base.empty()) {
    map.source_root = SourcesRoot(destdir, options.sources_base, warnings);
    if (map.sources_dir.empty()) map.sources_dir = options.sources_base;
  }
  // The standard map is UTF-8 whatever the JavaScript file's encoding.
  const std::string file_name = standard ? platform::UnicodeName(javascriptfilename) : spelt;
  const MapContent content{file_name, &sources, mappings.view(), unicode_file};
  if (!options.inline_map) {
    // A file rewritten in place must still be the one its name leads to: a
    // map beside a file that another program put there would describe other
    // text.
    CheckStillLeadsTo(jsfullfilename, fil.rewritten_in_place());
    WriteSourceMap(mapfullfilename, encoding, fil.mark(), content, map, unreadable, not_utf8);
    return;
  }
  // The map goes into the file's reference line; the file is written then.
  if (inline_placed) {
    std::string reference(kInlineReference);
    AppendBase64(StandardMapText(content, map, unreadable, not_utf8), reference);
    fil.ReplacedText(reference);
  }
  fil.SaveToFile(jsfullfilename, nullptr, options.lf ? LineEnd::kLf : LineEnd::kCrLf);
  CheckStillLeadsTo(jsfullfilename, fil.rewritten_in_place());
}

}  // namespace orvelle
