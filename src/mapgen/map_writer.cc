#include "mapgen/map_writer.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "bytes/utf.h"
#include "mapgen/json_escape.h"
#include "mapgen/map_fields.h"
#include "mapgen/marker_scan.h"
#include "mapgen/sources_content.h"
#include "platform/platform.h"

namespace orvelle {
namespace {

// Pieces of a source text escaped at a time.
constexpr std::size_t kPiece = 16 << 10;

// The map's bytes collected in memory: internal text in, UTF-8 out, each
// line ended by `line_end`. Takes the same calls as a LineWriter.
class MapText {
 public:
  explicit MapText(LineEnd line_end) : line_end_(line_end == LineEnd::kLf ? "\n" : "\r\n") {}
  MapText& operator<<(std::string_view text) {
    if (AsciiPrefixLength(text) == text.size()) {
      bytes_.append(text);
    } else {
      AppendUtf8(text, bytes_);
    }
    return *this;
  }
  void WriteLine(std::string_view line) { (*this << line).bytes_.append(line_end_); }
  std::string Take() { return std::move(bytes_); }

 private:
  std::string_view line_end_;
  std::string bytes_;
};

// Calls `take(piece)` with `text` JSON-escaped, a piece at a time, cut
// between characters; each piece lives in `scratch` until the next.
template <typename Take>
void ForEachJsonPiece(std::string_view text, bool ascii_only, std::string& scratch, Take&& take) {
  while (!text.empty()) {
    std::size_t cut = std::min(text.size(), kPiece);
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    scratch.clear();
    AppendJsonText(text.substr(0, cut), ascii_only, scratch);
    take(std::string_view(scratch));
    text.remove_prefix(cut);
  }
}

// Writes `text` JSON-escaped.
template <typename Out>
void PutJsonText(Out& map, std::string_view text, bool ascii_only, std::string& scratch) {
  ForEachJsonPiece(text, ascii_only, scratch, [&map](std::string_view piece) { map << piece; });
}

// The names of the map ("file", "sourceRoot", "sources") as JSON text:
// escaped, with their separators, as `format` asks. Each result lives until
// the next call of the same kind.
class MapNames {
 public:
  explicit MapNames(const MapFormat& format) : format_(format) {}

  /// `text` JSON-escaped, without the quotes.
  const std::string& Escaped(std::string_view text) {
    escaped_.clear();
    if (format_.escape_surrogates) {
      AppendJsonText(text, /*ascii_only=*/false, escaped_);
    } else {
      AppendJsonEscaped(text, escaped_);
    }
    return escaped_;
  }

  /// `text`, with "/" for "\" when the format asks for it.
  std::string_view Slashed(std::string_view text) {
    if (!format_.forward_slashes) return text;
    slashed_.assign(text);
    for (char& c : slashed_) {
      if (c == '\\') c = '/';
    }
    return slashed_;
  }

 private:
  const MapFormat& format_;
  std::string escaped_;
  std::string slashed_;
};

// True when `name` is a source's absolute URL (DriveSourceName's).
bool IsSourceUrl(std::string_view name) { return name.starts_with("file:///"); }

// The value of "sourceRoot" as `format` spells it for a map in `encoding`,
// and what goes in front of the sources' names instead. Consumers put the
// root in front of every name, an absolute URL's too, so a map that lists a
// source by its URL has an empty root and the root in front of each other
// name, with a "/" after it.
struct Root {
  std::string value;
  std::string prefix;
};

Root MapRoot(TextEncoding encoding, const MapContent& content, const MapFormat& format,
             MapNames& names) {
  // The option's value is spelt as file names are: a map that can hold
  // every character gets the characters its bytes spell.
  Root root{std::string(names.Slashed(encoding != TextEncoding::kAnsi
                                          ? platform::UnicodeName(content.source_root)
                                          : std::string(content.source_root))),
            {}};
  if (format.root_ends_with_slash && !root.value.empty() && root.value.back() != '/') {
    root.value.push_back('/');
  }
  const SourceList& sources = *content.sources;
  for (std::int32_t i = 0; i < sources.Count() && !root.value.empty(); ++i) {
    if (IsSourceUrl(sources.Get(i).filename)) [[unlikely]] {
      root.prefix = std::move(root.value);
      root.value.clear();
      if (root.prefix.back() != '/') root.prefix.push_back('/');
    }
  }
  return root;
}

// The lines up to "sources": the opening brace, "version", "file" and
// "sourceRoot".
template <typename Out>
void PutHead(Out& map, const MapContent& content, const Root& root, MapNames& names) {
  map.WriteLine("{ ");
  map.WriteLine("\"version\": 3,");
  map << "\"file\" : \"";
  map << names.Escaped(content.file);
  map.WriteLine("\",");
  if (!content.debug_id.empty()) {
    map << "\"debugId\" : \"";
    map << content.debug_id;
    map.WriteLine("\",");
  }
  map << "\"sourceRoot\" : \"";
  map << names.Escaped(root.value);
  map.WriteLine("\", ");
}

// The name of source `name` as "sources" lists it, unescaped: with its
// separators as the format asks, and after `root.prefix` unless it is a URL.
// Lives until the next call.
std::string_view ListedName(std::string_view name, const Root& root, MapNames& names,
                            std::string& prefixed) {
  name = names.Slashed(name);
  if (root.prefix.empty() || IsSourceUrl(name)) return name;
  prefixed.assign(root.prefix).append(name);
  return prefixed;
}

// "sources": the source names in order, as ListedName gives them.
template <typename Out>
void PutSources(Out& map, const SourceList& sources, const Root& root, MapNames& names) {
  map.WriteLine(" \"sources\": [ ");
  std::string prefixed;
  for (std::int32_t i = 0; i < sources.Count(); ++i) {
    if (i > 0) map.WriteLine(",");
    map << "\"";
    map << names.Escaped(ListedName(sources.Get(i).filename, root, names, prefixed));
    map.WriteLine("\"");
  }
  if (sources.Count() > 0) map.WriteLine("");
  map.WriteLine("],");
}

// The bytes that `text` takes JSON-escaped, as PutJsonText writes it.
std::size_t JsonTextSize(std::string_view text, bool ascii_only, std::string& scratch) {
  std::size_t size = 0;
  ForEachJsonPiece(text, ascii_only, scratch,
                   [&size](std::string_view piece) { size += piece.size(); });
  return size;
}

// "sourcesContent": the text of each source, read from `format.sources_dir`
// one at a time, or null with a warning at the line whose marker brought
// the source in. `encoding` is the map's own: an ANSI map cannot hold every
// character, so there the texts go in as ASCII with \u escapes. A file is
// read once, however its sources spell it: a later source that is the same
// file gets null. The texts together take at most kMaxSourcesContentSize.
template <typename Out>
void PutSourcesContent(Out& map, TextEncoding encoding, const MapContent& content,
                       const MapFormat& format, Reporter& reporter) {
  const SourceList& sources = *content.sources;
  const bool ascii_only = encoding == TextEncoding::kAnsi;
  ByteBuffer bytes;
  std::string scratch;
  std::set<std::pair<std::uint64_t, std::uint64_t>> read;  // the files read, by identity
  const platform::WantedFile unread = [&read](std::uint64_t volume, std::uint64_t index) {
    return !read.contains({volume, index});
  };
  std::size_t total = 0;
  map.WriteLine(" \"sourcesContent\": [ ");
  for (std::int32_t i = 0; i < sources.Count(); ++i) {
    if (i > 0) map.WriteLine(",");
    const std::string_view listed = sources.Get(i).filename;
    // A source named by its file: URL is read from its path.
    const std::string file_name = SourceFileName(listed);
    const std::string name = content.unicode_names ? platform::SystemName(file_name) : file_name;
    const std::string path = SourcePath(format.sources_dir, name);
    const SourceText source =
        ReadSourceText(format.sources_dir, name, bytes, format.unmarked, unread);
    const std::int32_t line = sources.FirstLine(i);
    if (source.read()) read.insert({source.volume, source.index});
    if (source.not_utf8) {
      reporter.Warn({line, "source " + std::string(listed) + " from \"" + path +
                               "\": not valid UTF-8; read as Windows-1252"});
    }
    std::string why = SourceFailureText(source);
    if (source.read()) {
      const std::size_t size = JsonTextSize(source.text, ascii_only, scratch);
      if (size > kMaxSourcesContentSize - total) {
        why = "the texts of the map would take more than " +
              std::to_string(kMaxSourcesContentSize >> 20) + " MiB";
      } else {
        total += size;
        map << "\"";
        PutJsonText(map, source.text, ascii_only, scratch);
        map.WriteLine("\"");
      }
    }
    if (!why.empty()) {
      map.WriteLine("null");
      reporter.Warn({line, "cannot read source " + std::string(listed) + " from \"" + path +
                               "\": " + why + "; its sourcesContent is null"});
    }
    bytes.Release();  // one source at a time
  }
  if (sources.Count() > 0) map.WriteLine("");
  map.WriteLine("],");
}

// "ignoreList": the indices of the sources whose listed name matches one
// of the format's patterns, on one line.
template <typename Out>
void PutIgnoreList(Out& map, const SourceList& sources, const Root& root, const MapFormat& format,
                   MapNames& names) {
  std::string line = " \"ignoreList\": [";
  std::string prefixed;
  bool first = true;
  for (std::int32_t i = 0; i < sources.Count(); ++i) {
    const std::string_view listed = ListedName(sources.Get(i).filename, root, names, prefixed);
    for (const std::string& pattern : format.ignore_list) {
      if (MatchesPattern(pattern, listed)) {
        line.append(first ? "" : ", ").append(std::to_string(i));
        first = false;
        break;
      }
    }
  }
  map.WriteLine(line.append("],"));
}

// Writes the map to `map`, a LineWriter or a MapText. `encoding` is the
// map's own: a map that can hold every character gets the characters of
// "sourceRoot" and of the sources' texts, an ANSI map \u escapes.
template <typename Out>
void PutMap(Out& map, TextEncoding encoding, const MapContent& content, const MapFormat& format,
            Reporter& reporter) {
  MapNames names(format);
  const Root root = MapRoot(encoding, content, format, names);
  PutHead(map, content, root, names);
  PutSources(map, *content.sources, root, names);
  if (format.sources_content) PutSourcesContent(map, encoding, content, format, reporter);
  if (!format.ignore_list.empty()) PutIgnoreList(map, *content.sources, root, format, names);
  map << "\"mappings\": \"";
  map << content.mappings;
  map.WriteLine("\"");
  map.WriteLine("}");
}

}  // namespace

void WriteSourceMap(std::string_view path, TextEncoding encoding, bool mark,
                    const MapContent& content, const MapFormat& format, Reporter& reporter) {
  const TextEncoding map_encoding = format.encoding.value_or(encoding);
  LineWriter map(path, map_encoding, !format.encoding && mark, std::nullopt, format.line_end);
  PutMap(map, map_encoding, content, format, reporter);
  map.Commit();
}

std::string SourceMapText(const MapContent& content, const MapFormat& format, Reporter& reporter) {
  assert(format.encoding == TextEncoding::kUtf8);
  MapText map(format.line_end);
  PutMap(map, TextEncoding::kUtf8, content, format, reporter);
  return map.Take();
}

}  // namespace orvelle
