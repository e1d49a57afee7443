#include "mapgen/map_writer.h"

#include <algorithm>
#include <string>

#include "bytes/utf.h"
#include "mapgen/sources_content.h"
#include "mapgen/writemapfile.h"
#include "platform/platform.h"

namespace orvelle {
namespace {

// Pieces of a source text escaped at a time.
constexpr std::size_t kPiece = 16 << 10;

// Writes `text` JSON-escaped, a piece at a time, cut between characters.
void PutJsonText(LineWriter& map, std::string_view text, bool ascii_only, std::string& scratch) {
  while (!text.empty()) {
    std::size_t cut = std::min(text.size(), kPiece);
    while (cut < text.size() && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) ++cut;
    scratch.clear();
    AppendJsonText(text.substr(0, cut), ascii_only, scratch);
    map << scratch;
    text.remove_prefix(cut);
  }
}

}  // namespace

void WriteMapFile(std::string_view path, TextEncoding encoding, const MapContent& content,
                  const MapOptions& options, const UnreadableSource& unreadable) {
  const bool standard = options.form == MapForm::kStandard;
  LineWriter map(path, standard ? TextEncoding::kUtf8 : encoding, !standard, std::nullopt,
                 options.lf ? LineEnd::kLf : LineEnd::kCrLf);
  // The default form keeps the escapes of the map without options; the
  // standard one also escapes unpaired surrogates, which UTF-8 cannot hold.
  std::string escaped;
  const auto escape = [&](std::string_view text) -> const std::string& {
    escaped.clear();
    if (standard) {
      AppendJsonText(text, /*ascii_only=*/false, escaped);
    } else {
      AppendJsonEscaped(text, escaped);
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

  map.WriteLine("{ ");
  map.WriteLine("\"version\": 3,");
  map << "\"file\" : \"";
  map << escape(content.file);
  map.WriteLine("\",");
  // The option's value is spelt as file names are: a map that can hold
  // every character gets the characters its bytes spell.
  std::string root(slashes(standard || encoding != TextEncoding::kAnsi
                               ? platform::UnicodeName(options.source_root)
                               : options.source_root));
  if (standard && !root.empty() && root.back() != '/') root.push_back('/');
  map << "\"sourceRoot\" : \"";
  map << escape(root);
  map.WriteLine("\", ");

  const SourceList& sources = *content.sources;
  map.WriteLine(" \"sources\": [ ");
  for (std::int32_t i = 0; i < sources.Count(); ++i) {
    if (i > 0) map.WriteLine(",");
    map << "\"";
    map << escape(slashes(sources.Get(i).filename));
    map.WriteLine("\"");
  }
  if (sources.Count() > 0) map.WriteLine("");
  map.WriteLine("],");

  if (options.sources_content) {
    // An ANSI map cannot hold every character: there the text goes in as
    // ASCII with \u escapes.
    const bool ascii_only = !standard && encoding == TextEncoding::kAnsi;
    ByteBuffer bytes;
    std::string scratch;
    map.WriteLine(" \"sourcesContent\": [ ");
    for (std::int32_t i = 0; i < sources.Count(); ++i) {
      if (i > 0) map.WriteLine(",");
      std::string_view text;
      const std::string path =
          SourcePath(options.sources_dir, sources.Get(i).filename);
      const std::string why =
          ReadSourceText(options.sources_dir, sources.Get(i).filename, bytes, text);
      if (why.empty()) {
        map << "\"";
        PutJsonText(map, text, ascii_only, scratch);
        map.WriteLine("\"");
      } else {
        map.WriteLine("null");
        unreadable(i, "\"" + path + "\": " + why);
      }
      bytes.Release();  // one source at a time
    }
    if (sources.Count() > 0) map.WriteLine("");
    map.WriteLine("],");
  }

  map << "\"mappings\": \"";
  map << content.mappings;
  map.WriteLine("\"");
  map.WriteLine("}");
  map.Commit();
}

}  // namespace orvelle
