#include "platform/command_line.h"

namespace orvelle::platform {
namespace {

constexpr char16_t kQuote = u'"';

bool IsBlank(char16_t c) { return c >= 1 && c <= 32; }

// Cuts the piece that starts at or after `pos` and advances `pos` past it.
// An empty result means that the text held no further piece (or only an
// unterminated empty quote).
std::u16string NextPiece(std::u16string_view text, std::size_t& pos) {
  // Skip blanks and control characters, and "" where a piece would begin.
  for (;;) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    if (pos + 1 < text.size() && text[pos] == kQuote && text[pos + 1] == kQuote) {
      pos += 2;
      continue;
    }
    break;
  }
  std::u16string piece;
  bool quoted = false;
  while (pos < text.size()) {
    const char16_t c = text[pos];
    if (c == kQuote) {
      quoted = !quoted;
    } else if (!quoted && IsBlank(c)) {
      break;
    } else {
      piece.push_back(c);
    }
    ++pos;
  }
  return piece;
}

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view command_line) {
  const std::size_t nul = command_line.find(u'\0');
  if (nul != std::u16string_view::npos) command_line = command_line.substr(0, nul);
  std::size_t pos = 0;
  NextPiece(command_line, pos);  // the program's own name
  std::vector<std::u16string> arguments;
  for (;;) {
    std::u16string piece = NextPiece(command_line, pos);
    if (piece.empty()) break;
    arguments.push_back(std::move(piece));
  }
  return arguments;
}

}  // namespace orvelle::platform
