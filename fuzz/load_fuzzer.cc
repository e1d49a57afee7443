// Fuzz target: loading bytes of any encoding, saving and loading again.
//
// Properties, beyond "never crashes":
//  - a load fails only with the decoding error, and exactly for the inputs
//    that cannot be decoded: a UTF-8 mark followed by bytes that are not
//    well-formed UTF-8, or a UTF-16 mark followed by exactly one byte;
//  - a file without a mark, or with the UTF-8 mark, splits into as many lines
//    as an independent split of its bytes gives (and, under UTF-8, into the
//    same lines);
//  - saving a loaded list never fails, leaves no temporary file, and loading
//    the saved file gives back the same encoding and the same lines;
//  - saving that list again writes the same bytes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "testing/reference_lines.h"
#include "text/failure.h"
#include "text/line_list.h"

namespace {

using orvelle::fuzz::Check;
using orvelle::fuzz::Fail;

const orvelle::fuzz::ScratchDir& Dir() {
  static const orvelle::fuzz::ScratchDir dir;
  return dir;
}

std::vector<std::string> Lines(const orvelle::LineList& list) {
  std::vector<std::string> lines;
  list.ForEachLine([&](std::string_view line) { lines.emplace_back(line); });
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& dir = Dir();
  dir.Clean();
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  dir.Write("in.js", data, size);

  bool undecodable = false;
  std::size_t mark = 0;
  if (raw.substr(0, 3) == "\xEF\xBB\xBF") {
    mark = 3;
    undecodable = !orvelle::fuzz::ReferenceUtf8(raw.substr(3));
  } else if (raw.substr(0, 2) == "\xFF\xFE" || raw.substr(0, 2) == "\xFE\xFF") {
    mark = 2;
    undecodable = raw.size() == 3;
  }

  orvelle::LineList loaded;
  try {
    loaded.LoadFromFile(dir.Path("in.js"));
  } catch (const orvelle::Failure& failure) {
    Check(failure.kind() == orvelle::ErrorKind::kEncodingError, "load failed with another kind",
          failure.message());
    Check(undecodable, "a decodable file was refused", raw);
    Check(loaded.Count() == 0, "lines changed by a failed load");
    return 0;
  }
  Check(!undecodable, "an undecodable file was accepted", raw);

  if (mark != 2) {
    const auto lines = orvelle::testing::ReferenceLines(raw.substr(mark));
    const std::vector<std::string> got = Lines(loaded);
    Check(got.size() == lines.size(), "line count of the split", raw);
    if (mark == 3) {
      for (std::size_t i = 0; i < lines.size(); ++i) Check(got[i] == lines[i], "UTF-8 line", raw);
    }
  }

  try {
    loaded.SaveToFile(dir.Path("out.js"));
  } catch (const orvelle::Failure& failure) {
    Fail("save failed", failure.message());
  }
  Check(dir.Listing() == "in.js out.js", "directory after the save", dir.Listing());

  orvelle::LineList reloaded;
  try {
    reloaded.LoadFromFile(dir.Path("out.js"));
  } catch (const orvelle::Failure& failure) {
    Fail("saved file does not load", failure.message());
  }
  Check(reloaded.encoding() == loaded.encoding(), "encoding after the round trip", raw);
  Check(Lines(loaded) == Lines(reloaded), "lines after the round trip", raw);

  try {
    reloaded.SaveToFile(dir.Path("again.js"));
  } catch (const orvelle::Failure& failure) {
    Fail("second save failed", failure.message());
  }
  Check(dir.Read("out.js") == dir.Read("again.js"), "second save wrote other bytes", raw);
  return 0;
}
