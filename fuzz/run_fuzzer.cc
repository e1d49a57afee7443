// Fuzz target: the whole run on one file, with the console captured.
//
// The input is written as app.js into a scratch directory and processed by
// writemapfile. Properties, beyond "never crashes":
//  - the only failure that arbitrary bytes may cause is the decoding error,
//    and then app.js keeps its bytes and nothing else is written;
//  - otherwise the directory holds exactly app.js and app.map (no temporary
//    file), app.js holds the lines it had, after the sourceMappingURL line
//    when the text lacked "sourceMappingURL", and the map is in its encoding;
//  - the map is valid JSON with version 3, file "app.map", sourceRoot
//    "source", a list of source names and a "mappings" string;
//  - "mappings" has exactly one ";"-terminated group per line of app.js;
//    a line without a readable marker gets the group "A"; a line with one
//    gets "A," and a four-field segment whose decoded fields (summed from
//    group to group) give the marker's line and, while every name so far is
//    ASCII, the source index of its first case-insensitive spelling; a line
//    whose relative line number does not fit the encoder's range gets "A";
//  - while every name is ASCII, "sources" lists the first spellings in order.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "mapgen/writemapfile.h"
#include "text/failure.h"
#include "text/line_list.h"
#include "text/log.h"

namespace {

using orvelle::fuzz::Check;
using orvelle::fuzz::Fail;
using orvelle::fuzz::RefMarkerKind;

constexpr std::int64_t kMaxVlq = 1073741823;

const orvelle::fuzz::ScratchDir& Dir() {
  static const orvelle::fuzz::ScratchDir dir;
  return dir;
}

bool IsAscii(std::string_view s) {
  for (const char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The lines of the file at `path` as text, with its encoding.
struct Loaded {
  std::vector<std::string> lines;
  std::optional<orvelle::TextEncoding> encoding;
};

std::vector<std::string> Lines(const orvelle::LineList& list) {
  std::vector<std::string> lines;
  list.ForEachLine([&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

Loaded Load(const std::string& path, const char* what) {
  orvelle::LineList list;
  try {
    list.LoadFromFile(path);
  } catch (const orvelle::Failure& failure) {
    Fail(what, failure.message());
  }
  return {Lines(list), list.encoding()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& dir = Dir();
  dir.Clean();
  const std::string input(reinterpret_cast<const char*>(data), size);
  dir.Write("app.js", data, size);

  // The lines as they were, read before the run.
  orvelle::LineList before_list;
  bool decodable = true;
  try {
    before_list.LoadFromFile(dir.Path("app.js"));
  } catch (const orvelle::Failure&) {
    decodable = false;
  }
  const Loaded before{Lines(before_list), before_list.encoding()};

  orvelle::CaptureLog log;
  try {
    orvelle::writemapfile(dir.path() + "/", "app.js", log);
  } catch (const orvelle::Failure& failure) {
    Check(failure.kind() == orvelle::ErrorKind::kEncodingError, "run failed with another kind",
          std::string(failure.kind_name()) + ": " + failure.message());
    Check(!decodable, "run failed on a file that loads");
    Check(dir.Listing() == "app.js", "files after a failed run", dir.Listing());
    Check(dir.Read("app.js") == input, "app.js changed by a failed run");
    return 0;
  }
  Check(decodable, "run completed on a file that does not load");
  Check(dir.Listing() == "app.js app.map", "files after the run", dir.Listing());

  // The rewritten file: the same lines, with the reference line if needed,
  // in front or after a first line that starts with "#!".
  const Loaded js = Load(dir.Path("app.js"), "rewritten app.js does not load");
  bool referenced = false;
  for (std::size_t i = 0; i < before.lines.size() && !referenced; ++i) {
    referenced = before.lines[i].find("sourceMappingURL") != std::string_view::npos;
  }
  const std::size_t added = referenced ? 0 : 1;
  const std::size_t at = !before.lines.empty() && before.lines[0].starts_with("#!") ? 1 : 0;
  Check(js.lines.size() == before.lines.size() + added, "line count of the rewritten file");
  if (added) Check(js.lines[at] == "//# sourceMappingURL=app.map", "reference line");
  for (std::size_t i = 0; i < before.lines.size(); ++i) {
    Check(js.lines[i < at ? i : i + added] == before.lines[i], "rewritten line", before.lines[i]);
  }
  Check(js.encoding == before.encoding, "encoding of the rewritten file");

  // The map: valid JSON in the file's encoding.
  const Loaded map = Load(dir.Path("app.map"), "map does not load");
  Check(map.encoding == before.encoding, "encoding of the map");
  std::string text;
  for (const std::string& line : map.lines) text.append(line).push_back('\n');
  std::map<std::string, orvelle::fuzz::JsonValue> members;
  Check(orvelle::fuzz::JsonReader().Read(text, members), "map is not valid JSON", text);
  using Kind = orvelle::fuzz::JsonValue::Kind;
  Check(members.size() == 5, "map members", text);
  Check(members["version"].kind == Kind::kNumber && members["version"].text == "3", "version");
  Check(members["file"].kind == Kind::kString && members["file"].text == "app.map", "file");
  Check(members["sourceRoot"].kind == Kind::kString && members["sourceRoot"].text == "source",
        "sourceRoot");
  Check(members["sources"].kind == Kind::kStringArray, "sources", text);
  Check(members["mappings"].kind == Kind::kString, "mappings", text);
  const std::vector<std::string>& sources = members["sources"].strings;
  const std::string& mappings = members["mappings"].text;

  // One group per line, each checked against the line's marker.
  Check(!mappings.empty() && mappings.back() == ';', "mappings end", mappings);
  std::vector<std::string_view> groups;
  for (std::size_t p = 0; p < mappings.size();) {
    const std::size_t semi = mappings.find(';', p);
    groups.push_back(std::string_view(mappings).substr(p, semi - p));
    p = semi + 1;
  }
  Check(groups.size() == js.lines.size(), "one group per line", mappings);

  std::map<std::string, std::int64_t> index_of;  // ASCII-lowered name -> index
  std::vector<std::string> expected_sources;
  bool ascii_so_far = true;
  std::int64_t source = 0, line = 0;  // summed from the mapped groups
  std::int64_t last_line = 0;         // 0-based line of the last completed group
  std::vector<std::int64_t> fields;
  for (std::size_t k = 0; k < js.lines.size(); ++k) {
    const std::string_view jsline = js.lines[k];
    const std::string_view group = groups[static_cast<std::size_t>(k)];
    const orvelle::fuzz::RefMarker marker = orvelle::fuzz::ReferenceMarker(jsline);
    if (marker.kind != RefMarkerKind::kValid) {
      Check(group == "A", "group of a line without a readable marker", jsline);
      continue;
    }
    // The source is registered whether or not its group can be completed.
    std::int64_t expected_index = -1;
    if (ascii_so_far && !IsAscii(marker.name)) ascii_so_far = false;
    if (ascii_so_far) {
      const auto [it, is_new] = index_of.emplace(
          AsciiLower(marker.name), static_cast<std::int64_t>(expected_sources.size()));
      if (is_new) expected_sources.emplace_back(marker.name);
      expected_index = it->second;
    }
    const std::int64_t target = static_cast<std::int64_t>(marker.line) - 1;
    if (target - last_line > kMaxVlq || last_line - target > kMaxVlq) {
      Check(group == "A", "group of a line beyond the encoder's range", jsline);
      continue;
    }
    Check(group.substr(0, 2) == "A,", "mapped group start", group);
    Check(orvelle::fuzz::DecodeVlqSegment(group.substr(2), fields) && fields.size() == 4,
          "mapped group segment", group);
    Check(fields[0] == 0 && fields[3] == 0, "columns of a mapped group", group);
    source += fields[1];
    line += fields[2];
    Check(line == target, "decoded source line", jsline);
    Check(source >= 0 && source < static_cast<std::int64_t>(sources.size()), "decoded source index",
          jsline);
    if (ascii_so_far) Check(source == expected_index, "decoded source index", jsline);
    last_line = target;
  }
  if (ascii_so_far) Check(sources == expected_sources, "sources", text);
  return 0;
}
