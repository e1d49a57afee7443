#include "mapgen/map_writer.h"

#include <algorithm>
#include <string>

#include "bytes/utf.h"
#include "mapgen/sources_content.h"
#include "mapgen/writemapfile.h"
#include "platform/platform.h"
#include "text/failure.h"
#include "text/save_file.h"

namespace orvelle {
namespace {

// Bytes collected before each write.
constexpr std::size_t kChunk = 128 << 10;

// The lines of a map file on their way to the disk, each converted to the
// file's encoding and ended by CR LF.
class MapFile {
 public:
  MapFile(std::string_view path, TextEncoding encoding, bool mark) : path_(path), encoding_(encoding) {
    CreateSave(file_, path);
    if (mark) bytes_.append(ByteOrderMark(encoding));
  }

  /// Appends internal text to the current line.
  void Put(std::string_view text) {
    const bool as_is = (encoding_ == TextEncoding::kAnsi || encoding_ == TextEncoding::kUtf8) &&
                       AsciiPrefixLength(text) == text.size();
    if (as_is && text.size() >= kChunk) {
      WriteOut();  // a long text (the mappings) goes straight out
      Write(text);
    } else if (as_is) {
      bytes_.append(text);
    } else {
      switch (encoding_) {
        case TextEncoding::kAnsi: platform::AppendAnsiBytes(text, bytes_); break;
        case TextEncoding::kUtf8: AppendUtf8(text, bytes_); break;
        case TextEncoding::kUtf16LE: AppendUtf16(text, /*big_endian=*/false, bytes_); break;
        case TextEncoding::kUtf16BE: AppendUtf16(text, /*big_endian=*/true, bytes_); break;
      }
    }
    if (bytes_.size() >= kChunk) WriteOut();
  }

  /// A whole line.
  void Line(std::string_view text) {
    Put(text);
    Put("\r\n");
  }

  void Commit() {
    WriteOut();
    CommitSave(file_, path_);
  }

 private:
  void WriteOut() {
    if (!bytes_.empty()) Write(bytes_);
    bytes_.clear();
  }
  void Write(std::string_view bytes) {
    WriteSave(file_, bytes.data(), bytes.size());
  }

  std::string path_;
  platform::OutputFile file_;
  TextEncoding encoding_;
  std::string bytes_;
};

// Writes `text` JSON-escaped, a piece at a time, cut between characters.
void PutJsonText(MapFile& map, std::string_view text, bool ascii_only, std::string& scratch) {
  while (!text.empty()) {
    std::size_t cut = std::min(text.size(), kChunk / 8);
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    scratch.clear();
    AppendJsonText(text.substr(0, cut), ascii_only, scratch);
    map.Put(scratch);
    text.remove_prefix(cut);
  }
}

}  // namespace

void WriteMapFile(std::string_view path, TextEncoding encoding, const MapContent& content,
                  const MapOptions& options, const UnreadableSource& unreadable) {
  const bool standard = options.form == MapForm::kStandard;
  MapFile map(path, standard ? TextEncoding::kUtf8 : encoding, !standard);
  // The default form keeps the escapes of the map without options; the
  // standard one also escapes unpaired surrogates, which UTF-8 cannot hold.
  std::string escaped;
  const auto escape = [&](std::string_view text) -> const std::string& {
    escaped.clear();
    if (standard) {
      AppendJsonText(text, /*ascii_only=*/false, escaped);
    } else {
      escaped = JsonEscape(text);
    }
    return escaped;
  };
  std::string slashed;
  const auto slashes = [&](std::string_view text) -> std::string_view {
    if (!standard) return text;
    slashed.assign(text);
    for (char& c : slashed) {
      if (c == '\\') c = '/';
    }
    return slashed;
  };

  map.Line("{ ");
  map.Line("\"version\": 3,");
  map.Put("\"file\" : \"");
  map.Put(escape(content.file));
  map.Line("\",");
  std::string root(slashes(options.source_root));
  if (standard && !root.empty() && root.back() != '/') root.push_back('/');
  map.Put("\"sourceRoot\" : \"");
  map.Put(escape(root));
  map.Line("\", ");

  const SourceList& sources = *content.sources;
  map.Line(" \"sources\": [ ");
  for (std::int32_t i = 0; i < sources.Count(); ++i) {
    if (i > 0) map.Line(",");
    map.Put("\"");
    map.Put(escape(slashes(sources.Get(i).filename)));
    map.Line("\"");
  }
  if (sources.Count() > 0) map.Line("");
  map.Line("],");

  if (options.sources_content) {
    // An ANSI map cannot hold every character: there the text goes in as
    // ASCII with \u escapes.
    const bool ascii_only = !standard && encoding == TextEncoding::kAnsi;
    ByteBuffer bytes;
    std::string scratch;
    map.Line(" \"sourcesContent\": [ ");
    for (std::int32_t i = 0; i < sources.Count(); ++i) {
      if (i > 0) map.Line(",");
      std::string_view text;
      const std::string path =
          SourcePath(options.sources_dir, sources.Get(i).filename);
      const std::string why = ReadSourceText(path, bytes, text);
      if (why.empty()) {
        map.Put("\"");
        PutJsonText(map, text, ascii_only, scratch);
        map.Line("\"");
      } else {
        map.Line("null");
        unreadable(i, "\"" + path + "\": " + why);
      }
      bytes.Release();  // one source at a time
    }
    if (sources.Count() > 0) map.Line("");
    map.Line("],");
  }

  map.Put("\"mappings\": \"");
  map.Put(content.mappings);
  map.Line("\"");
  map.Line("}");
  map.Commit();
}

}  // namespace orvelle
