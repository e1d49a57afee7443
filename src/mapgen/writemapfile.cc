#include "mapgen/writemapfile.h"

#include <functional>
#include <optional>

#include "bytes/byte_buffer.h"
#include "bytes/threads.h"
#include "bytes/utf.h"
#include "encoder/base64_vlq.h"
#include "mapgen/map_fields.h"
#include "mapgen/map_location.h"
#include "mapgen/map_writer.h"
#include "mapgen/marker_scan.h"
#include "mapgen/run_warnings.h"
#include "mapgen/scan_while_saving.h"
#include "mapgen/source_root.h"
#include "platform/path_name.h"
#include "platform/platform.h"
#include "text/failure.h"
#include "text/save_file.h"

namespace orvelle {

InlineReferences FindInlineReferences(const LineList& fil) {
  constexpr std::string_view kDigits =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
  const std::int32_t place = fil.FirstLineStartsWith("#!") ? 1 : 0;
  InlineReferences found;
  std::int32_t index = 0;
  fil.ForEachLine([&](std::string_view line) {
    if (line.starts_with(kInlineReference) &&
        line.find_first_not_of(kDigits, kInlineReference.size()) == std::string_view::npos) {
      if (index == place) {
        found.own = index;
      } else if (!found.other) {
        found.other = index;
      }
    }
    ++index;
  });
  return found;
}

std::optional<std::string_view> ReferenceCommentUrl(std::string_view line) {
  constexpr std::string_view kBlanks = " \t\v\f";
  constexpr std::string_view kKey = "sourceMappingURL=";
  std::size_t at = line.find_first_not_of(kBlanks);
  if (at == std::string_view::npos || line.substr(at, 2) != "//") return std::nullopt;
  at += 2;
  if (at >= line.size() || (line[at] != '#' && line[at] != '@')) return std::nullopt;
  at = line.find_first_not_of(kBlanks, at + 1);
  if (at == std::string_view::npos || line.substr(at, kKey.size()) != kKey) return std::nullopt;
  // The URL ends at a blank, as consumers cut it; what follows is not read.
  const std::string_view rest = line.substr(at + kKey.size());
  return rest.substr(0, std::min(rest.find_first_of(kBlanks), rest.size()));
}

namespace {

// "sourceRoot" for sources relative to `base`: the way from the map's folder,
// `destdir` (LocateMap's), to it; its file: URL, and a warning, when no relative way exists.
std::string SourcesRoot(std::string_view destdir, std::string_view base, Reporter& reporter) {
  const std::string from = platform::FullPath(destdir.empty() ? std::string_view(".") : destdir);
  const std::string to = platform::FullPath(base);
  const std::string_view separators = platform::DirectorySeparators();
  if (auto way = RelativeRoot(from, to, separators)) return *std::move(way);
  reporter.Warn({std::nullopt, "no relative way from " + from + " to " + to +
                                   " (another drive or share); sourceRoot is its file: URL"});
  return DirectoryFileUrl(to, separators);
}

// One JavaScript file of the run and everything that lives as long as its
// text: the path, given once as directory and name, where its files go, the
// line list, what its load found, and the encoder whose source names are
// views into that text.
struct JsFile {
  JsFile(std::string_view dir, std::string_view file_name, const MapFormat& format,
         Reporter& reporter, std::string_view input)
      : name(file_name),
        path(input.empty() ? std::string(dir).append(file_name) : std::string(input)),
        location(LocateMap(dir, file_name, format)),
        encoder(reporter) {
    encoder.set_one_field_before_mapped(format.one_field_before_mapped);
    if (format.exact_names) encoder.compare_names_exactly();
  }

  std::string name;
  std::string path;  // the file read; written unless written elsewhere
  MapLocation location;
  LineList fil;
  // Set by the load: whether the text can hold every character (a mark, or
  // read as UTF-8), and the map's name as "file" spells it.
  bool unicode = false;
  std::string map_spelt;
  // An inline map's reference line is in the text and waits for the map.
  bool inline_placed = false;
  // With a debug ID: the lines that the run put in (its reference line, if
  // any, and the debug ID's line) are those of `spliced_before`, ended by
  // LF, and the debug ID's line, which waits for the ID.
  bool debug_line_placed = false;
  std::string spliced_before;
  std::string debug_id;
  // Declared after `fil`: its source names point into fil's text.
  MappingEncoder encoder;
  ByteBuffer mappings;
};

// Load. Needs the same-file refusal done before it: a map that leads to the
// JavaScript file would take the file's place once written.
void Load(JsFile& js, const MapFormat& format, Reporter& reporter) {
  js.fil.LoadFromFile(js.path, format.unmarked);
  if (js.fil.not_utf8()) [[unlikely]] {
    reporter.Warn({std::nullopt, "not valid UTF-8; read as Windows-1252"});
  }
  // A file with a byte-order mark, or read as UTF-8, can hold the characters
  // that the file system's name stands for; the reference and "file" name
  // the map in them.
  js.unicode = js.fil.encoding().value_or(TextEncoding::kAnsi) != TextEncoding::kAnsi;
  js.map_spelt = js.unicode ? platform::UnicodeName(js.location.name) : js.location.name;
}

// The reference comments of a text, as far as adding the reference needs
// them: the line of the first that names the file's map (`url`), or else
// the first that names something else, and what it names.
struct References {
  std::optional<std::int32_t> own;
  std::optional<std::int32_t> other;
  std::string other_url;
};

References FindReferences(const LineList& fil, std::string_view url) {
  References found;
  // Only a text that mentions the key is walked; the walk ends at the file's
  // own reference, which a run that added it put at the top.
  if (!fil.Contains("sourceMappingURL")) return found;
  std::int32_t index = 0;
  fil.ForEachLineWhile([&](std::string_view line) {
    if (const auto given = ReferenceCommentUrl(line)) {
      if (*given == url) {
        found.own = index;
        return false;
      }
      if (!found.other) {
        found.other = index;
        found.other_url.assign(*given);
      }
    }
    ++index;
    return true;
  });
  return found;
}

// How a warning shows the URL of a reference comment: an inline map by its
// kind, any other URL as it is.
std::string ShownUrl(std::string_view url) {
  if (url.starts_with("data:")) return "an inline map (a data: URL)";
  return url.empty() ? std::string("an empty URL") : std::string(url);
}

// The first line of `fil` that is a debug ID's comment line, if any.
std::optional<std::int32_t> FindDebugIdLine(const LineList& fil) {
  std::optional<std::int32_t> found;
  if (!fil.Contains("debugId=")) return found;
  std::int32_t index = 0;
  fil.ForEachLineWhile([&](std::string_view line) {
    if (IsDebugIdLine(line)) found = index;
    ++index;
    return !found;
  });
  return found;
}

// Says in the log that the run adds its reference line.
void LogReferenceAdded(Reporter& reporter) {
  reporter.log() << "adding map information to javascript file\r";
  reporter.log().EndLine();
}

// Where the run puts its reference with options: `text` in place of `count`
// lines from `at`.
struct ReferencePlace {
  std::int32_t at = 0;
  std::int32_t count = 0;
  std::string text;
  bool adds_reference = false;  // a reference line is added, not replaced or kept
};

// The place of the reference with options, given the inline references
// found: an inline map's own line is replaced; after the file's own
// reference comment, or after one that names something else (with a
// warning), nothing is put in; else the reference goes in front, or after a
// first "#!" line. Sets js.inline_placed when an inline reference goes in.
ReferencePlace PlaceReferenceComment(JsFile& js, const MapFormat& format, Reporter& reporter,
                                     const std::string& url, const InlineReferences& inline_found) {
  LineList& fil = js.fil;
  ReferencePlace place;
  place.at = fil.FirstLineStartsWith("#!") ? 1 : 0;
  if (inline_found.own) {
    place.at = *inline_found.own;
    place.count = 1;
    place.text = kInlineReference;
    js.inline_placed = true;
    return place;
  }
  const References references = FindReferences(fil, format.inline_map ? "" : url);
  if (references.own) {
    place.at = *references.own + 1;
  } else if (references.other) {
    reporter.Warn({*references.other,
                   "sourceMappingURL comment names " + ShownUrl(references.other_url) +
                       (format.inline_map ? "; no inline map added"
                                          : ", not " + url + "; no reference line added")});
    place.at = *references.other + 1;
  } else if (format.no_reference) {
    // The map is written; nothing leads to it.
  } else {
    place.text = format.inline_map ? std::string(kInlineReference)
                                   : std::string("//# sourceMappingURL=").append(url);
    js.inline_placed = format.inline_map;
    place.adds_reference = true;
  }
  return place;
}

// Add the reference with options: only a reference comment is a reference,
// a mention elsewhere is text, and an inline map's own line is the one where
// the run puts its reference (see PlaceReferenceComment). With
// --no-reference no line is added; with --debug-id the debug ID's line goes
// right after the reference (or where it would go), in place of the one an
// earlier run put there. Every line the run puts in or replaces lies in one
// place of the text, as the line list asks.
void AddReferenceComment(JsFile& js, const MapFormat& format, Reporter& reporter,
                         const std::string& url) {
  LineList& fil = js.fil;
  InlineReferences inline_found;
  if (format.inline_map && fil.Contains("sourceMappingURL")) {
    inline_found = FindInlineReferences(fil);
  }
  const std::optional<std::int32_t> old_debug =
      format.debug_id ? FindDebugIdLine(fil) : std::optional<std::int32_t>();
  ReferencePlace place = PlaceReferenceComment(js, format, reporter, url, inline_found);
  if (inline_found.other && reporter.warns()) {
    reporter.Warn({*inline_found.other,
                   "inline sourceMappingURL away from the top is text; it is left as it is"});
  }
  if (format.debug_id) {
    // An old debug ID's line right after the reference is replaced.
    if (old_debug == place.at + place.count) ++place.count;
    js.spliced_before = place.text.empty() ? place.text : place.text + "\n";
    place.text = js.spliced_before + DebugIdLine(kPendingUuid);
    js.debug_line_placed = true;
  }
  if (place.text.empty()) return;
  fil.ReplaceLines(place.at, place.count, place.text);
  if (place.adds_reference) LogReferenceAdded(reporter);
}

// The debug ID of the file as it will be written: a digest of its lines
// but the debug ID's, and of the line end; with an inline map, of the map's
// text too, whose "debugId" is kPendingUuid then.
std::string DebugIdOf(const LineList& fil, LineEnd line_end, std::string_view inline_map = {}) {
  ContentDigest digest;
  digest.Add(line_end == LineEnd::kLf ? "\n" : "\r\n");
  digest.Add(fil.encoding() ? std::to_string(static_cast<int>(*fil.encoding())) : "");
  fil.ForEachLine([&](std::string_view line) {
    if (!IsDebugIdLine(line)) digest.Add(line);
  });
  digest.Add(inline_map);
  return digest.Uuid();
}

// Add the reference. Needs the loaded text and the map's spelling from the
// load; puts the reference line in front, or after a first "#!" line, which
// must stay the very first line for the script to run. An inline map's
// line is kInlineReference until the map is made.
void AddReference(JsFile& js, const MapFormat& format, Reporter& reporter) {
  LineList& fil = js.fil;
  const std::string url = MapUrl(js.location, js.unicode);
  const auto add_reference = [&](std::string_view reference) {
    fil.ReplaceLines(fil.FirstLineStartsWith("#!") ? 1 : 0, 0, reference);
    LogReferenceAdded(reporter);
  };
  if (format.reference_comments) {
    AddReferenceComment(js, format, reporter, url);
    return;
  }
  if (!fil.Contains("sourceMappingURL")) {
    if (format.inline_map) {
      add_reference(kInlineReference);
      js.inline_placed = true;
    } else {
      add_reference(std::string("//# sourceMappingURL=").append(url));
    }
  } else if (format.inline_map) {
    // Only the line where the run writes its reference is its own; one
    // anywhere else is the program's text (a string, a comment) and stays.
    const InlineReferences found = FindInlineReferences(fil);
    if (found.own) {
      fil.ReplaceLines(*found.own, 1, kInlineReference);
      js.inline_placed = true;
    } else if (reporter.warns()) {
      reporter.Warn({FirstLineHolding(fil, "sourceMappingURL"),
                     "sourceMappingURL names another map; no inline map added"});
    }
    if (found.other && reporter.warns()) {
      reporter.Warn(
          {*found.other, "inline sourceMappingURL away from the top is text; it is left as it is"});
    }
  } else if (reporter.warns()) {
    if (const auto line = ForeignReferenceLine(fil, url)) {
      reporter.Warn({*line, "sourceMappingURL names another map than " + js.location.name +
                                "; no reference line added"});
    }
  }
}

// Save and scan. Need the text with its reference line, which counts as a
// line of the scan. The two run as ScanWhileSaving says, except in a run
// that logs: its log would wait for the save's commit, and holding it costs
// more processor time than the overlap saves. With an inline map the scan
// runs alone and the save comes last, once the map is in the reference
// line. The encoder's source names are views into the text in `js`.
void SaveAndScan(JsFile& js, const MapFormat& format, Reporter& reporter,
                 const std::function<void()>& before_save) {
  js.encoder.keep_names_in(js.fil.Texts());
  MarkerReading reading;
  reading.script = format.script_markers;
  if (reading.script && !format.sources_base.empty()) {
    // A source named by a drive is named relative to the sources' folder
    // when it lies beneath it.
    reading.drive_base = platform::FullPath(format.sources_base);
    for (char& c : reading.drive_base) {
      if (c == '\\') c = '/';
    }
    if (reading.drive_base.back() != '/') reading.drive_base.push_back('/');
  }
  if (format.inline_map) {
    ScanMarkers(js.fil, js.encoder, reporter, js.mappings, nullptr, reading);
  } else {
    // A run that saves in turn with others scans on its own thread alone.
    ScanWhileSaving(js.fil, js.location.js_path, format.line_end, js.encoder, reporter, js.mappings,
                    reporter.logs() || before_save ? kNeverWhileSaving : kScanWhileSavingFrom,
                    reading, before_save);
  }
  if (js.fil.dropped_odd_byte()) {
    reporter.Warn({js.fil.Count() - 1, "odd last byte after the UTF-16 mark dropped"});
  }
}

// The warnings about the map as a whole, once the scan is done: a map that
// maps no line, and a map file that readers of JSON refuse (one that starts
// with a byte-order mark or is UTF-16, as the JavaScript file's encoding
// makes the default form).
void WarnAboutTheMap(const JsFile& js, const MapFormat& format, Reporter& reporter) {
  if (!reporter.warns()) return;
  if (js.encoder.filelist().Count() == 0) {
    reporter.Warn({std::nullopt, "no readable mappit_1 marker; the map is empty"});
  }
  if (format.inline_map || format.encoding || !js.fil.mark()) return;
  const TextEncoding encoding = js.fil.encoding().value_or(TextEncoding::kAnsi);
  if (encoding == TextEncoding::kUtf16LE || encoding == TextEncoding::kUtf16BE) {
    reporter.Warn({std::nullopt,
                   "the map is UTF-16, which JSON readers refuse; --standard writes it in UTF-8"});
  } else if (!ByteOrderMark(encoding).empty()) {
    reporter.Warn({std::nullopt,
                   "the map starts with a byte-order mark, which JSON readers refuse; --standard "
                   "writes it in UTF-8 without one"});
  }
}

// Write the map. Needs the scan's sources and mappings, and a saved file
// that is still the one its name leads to: a map of a file that another
// program put there would describe other text. An inline map goes into the
// reference line, and the file is saved then.
void WriteMap(JsFile& js, const MapFormat& format, Reporter& reporter) {
  const std::string root = format.sources_base.empty()
                               ? format.source_root
                               : SourcesRoot(js.location.folder, format.sources_base, reporter);
  const std::string file_name =
      format.file_names_script ? platform::UnicodeName(js.name) : js.map_spelt;
  const std::string_view debug_id = !format.debug_id   ? std::string_view()
                                    : js.inline_placed ? kPendingUuid
                                                       : js.debug_id;
  const MapContent content{file_name,          root,       &js.encoder.filelist(),
                           js.mappings.view(), js.unicode, debug_id};
  const std::string& written = js.location.js_path;
  if (!format.inline_map) {
    CheckStillLeadsTo(written, js.fil.rewritten_in_place());
    WriteSourceMap(js.location.path, js.fil.encoding().value_or(TextEncoding::kAnsi), js.fil.mark(),
                   content, format, reporter);
    return;
  }
  if (js.inline_placed) {
    std::string map = SourceMapText(content, format, reporter);
    std::string reference(kInlineReference);
    if (js.debug_line_placed) {
      // The ID follows the file and its map, which holds kPendingUuid in its
      // place until the ID is known.
      const std::string id = DebugIdOf(js.fil, format.line_end, map);
      constexpr std::string_view kKey = "\"debugId\" : \"";
      map.replace(map.find(kKey) + kKey.size(), kPendingUuid.size(), id);
      AppendBase64(map, reference);
      reference.append("\n").append(DebugIdLine(id));
    } else {
      AppendBase64(map, reference);
    }
    js.fil.ReplacedText(reference);
  }
  js.fil.SaveToFile(written, nullptr, format.line_end);
  CheckStillLeadsTo(written, js.fil.rewritten_in_place());
}

// A file left untouched that is written elsewhere: its bytes as they are,
// so that the output folder holds every file of its input folder.
void CopyUntouched(const JsFile& js) {
  ByteBuffer bytes;
  const platform::ReadResult read = platform::ReadWholeFile(js.path, bytes);
  if (read.status != platform::ReadStatus::kOk) {
    const int error =
        read.status == platform::ReadStatus::kTooLarge ? platform::FileTooLargeError() : read.error;
    throw Failure(ErrorKind::kFOpenError, "Cannot open file \"" + platform::FullPath(js.path) +
                                              "\". " + platform::ErrorText(error));
  }
  platform::OutputFile file;
  CreateSave(file, js.location.js_path);
  WriteSave(file, bytes.view().data(), bytes.view().size());
  CommitSave(file, js.location.js_path);
}

// The run's first log line, which names the map it makes.
void Announce(const JsFile& js, const MapFormat& format, Reporter& reporter) {
  if (format.inline_map) {
    reporter.log() << "creating inline MAP in : " << js.name;
  } else {
    reporter.log() << "creating MAP file : " << js.location.name;
  }
  reporter.log().EndLine();
}

// The refusals made before anything is read or written: a device is no
// file (reading it may wait for ever, writing it loses the output), and a
// map that leads to the JavaScript file would take its place.
void RefuseBeforeReading(const JsFile& js, const MapFormat& format) {
  if (platform::IsDevice(js.path)) ThrowDeviceError(js.path, false);
  if (js.path != js.location.js_path && platform::IsDevice(js.location.js_path)) {
    ThrowDeviceError(js.location.js_path, true);
  }
  if (!format.inline_map) {
    if (platform::SameFile(js.location.js_path, js.location.path)) {
      ThrowCreateError(js.location.path, "It leads to the JavaScript file itself");
    }
    if (platform::IsDevice(js.location.path)) ThrowDeviceError(js.location.path, true);
  }
}

}  // namespace

void writemapfile(std::string_view destdir, std::string_view javascriptfilename, Log& log) {
  Reporter reporter(log, Reporter::Kind::kNormal);
  writemapfile(destdir, javascriptfilename, reporter, MapFormat());
}

void writemapfile(std::string_view destdir, std::string_view javascriptfilename, Reporter& reporter,
                  const MapFormat& format, std::string_view input, Mutex* turn) {
  JsFile js(destdir, javascriptfilename, format, reporter, input);
  // A source whose text is not read gets a warning at the line that
  // registered it.
  if (format.sources_content && reporter.warns()) js.encoder.keep_first_lines();
  if (!format.untouched_without_marker) {
    Announce(js, format, reporter);
    RefuseBeforeReading(js, format);
    Load(js, format, reporter);
  } else {
    // The log line waits until the file is known to hold a marker; a
    // failure before that still comes after it.
    try {
      RefuseBeforeReading(js, format);
      Load(js, format, reporter);
    } catch (...) {
      Announce(js, format, reporter);
      throw;
    }
    if (!js.fil.Contains("mappit_1")) {
      reporter.Warn({std::nullopt, "no mappit_1 marker; left untouched"});
      if (js.path != js.location.js_path) {
        // Saved in turn with the other runs' files, as every save is.
        UniqueLock<Mutex> turn_held;
        if (turn != nullptr) turn_held = UniqueLock<Mutex>(*turn);
        CopyUntouched(js);
      }
      return;
    }
    Announce(js, format, reporter);
  }
  AddReference(js, format, reporter);
  // The debug ID of a file with a map file is known now, from its text as
  // it will be saved; an inline map's is known once its map is made.
  if (js.debug_line_placed && !js.inline_placed) {
    js.debug_id = DebugIdOf(js.fil, format.line_end);
    js.fil.ReplacedText(js.spliced_before + DebugIdLine(js.debug_id));
  }
  // From the moment the JavaScript file is in place, a request to end the
  // run (Ctrl+C, SIGTERM, SIGHUP) waits until its map is written or has
  // failed: the file and its map are both new, or the file is the old one.
  // With `turn`, the files of other runs are saved meanwhile: the save
  // waits for its turn once the scan is done, so that one file at a time is
  // being put in place, and holds it until its map is written.
  UniqueLock<Mutex> turn_held;
  std::optional<platform::EndHeldAfterCommit> end_held;
  const auto take_turn = [&] {
    if (turn != nullptr) turn_held = UniqueLock<Mutex>(*turn);
    end_held.emplace();
  };
  if (turn == nullptr || format.inline_map) take_turn();
  SaveAndScan(js, format, reporter,
              turn != nullptr && !format.inline_map ? std::function<void()>(take_turn) : nullptr);
  WarnAboutTheMap(js, format, reporter);
  WriteMap(js, format, reporter);
}

}  // namespace orvelle
