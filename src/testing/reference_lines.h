// The line split written the plainest way, one byte at a time, for tests and
// fuzzers to hold the tool's scanners against.
#ifndef ORVELLE_TESTING_REFERENCE_LINES_H_
#define ORVELLE_TESTING_REFERENCE_LINES_H_

#include <cstddef>
#include <string_view>
#include <vector>

namespace orvelle::testing {

/// The lines of `text`, without their breaks. A line ends at CR, at LF or at
/// CR LF (one break); a break at the very end adds no empty line, and an
/// empty text has no line.
inline std::vector<std::string_view> ReferenceLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    start = i + 1;
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace orvelle::testing

#endif  // ORVELLE_TESTING_REFERENCE_LINES_H_
