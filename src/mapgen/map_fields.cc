/*
 * Text helpers for the map's extra fields: a glob matcher for the ignore list, a digest that turns
 * written text into a version-4 UUID, and the writer and recognizer of the debug ID comment line.
 * MatchesPattern steps over multi-byte characters with CharLength. ContentDigest keeps its whole
 * state in two 64-bit words that each Add call updates, and Uuid only reads them, so it may be
 * called at any point.
 */
#include "mapgen/map_fields.h"

#include "encoder/source_list.h"

namespace orvelle {

namespace {

// The length of the character that starts `text` (in internal form, UTF-8).
std::size_t CharLength(std::string_view text) {
  // Only the lead byte is read, and anything below C0, a stray continuation byte included, counts
  // as one byte; the text must not be empty.
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t n = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  // Clamped so that a sequence cut short at the end never reaches past the text.
  return n < text.size() ? n : text.size();
}

}  // namespace

bool MatchesPattern(std::string_view pattern, std::string_view name) {
  // Backtracking over the last star: "**" may take "/" too, "*" not.
  while (!pattern.empty()) {
    // "**" tries every split point, slashes included, and matches the rest of the pattern there;
    // "**.src" on "lib/a.src" succeeds at at = 5, where ".src" is left.
    if (pattern.starts_with("**")) {
      const std::string_view rest = pattern.substr(2);
      for (std::size_t at = 0; at <= name.size(); ++at) {
        if (MatchesPattern(rest, name.substr(at))) return true;
      }
      return false;
    }
    if (pattern[0] == '*') {
      const std::string_view rest = pattern.substr(1);
      // A single star tries split points up to and including the first "/", so the rest of the
      // pattern may still begin with that slash, but the star never crosses it.
      for (std::size_t at = 0;; ++at) {
        if (MatchesPattern(rest, name.substr(at))) return true;
        if (at == name.size() || name[at] == '/') return false;
      }
    }
    if (name.empty()) return false;
    // "?" takes a whole UTF-8 character, so the two bytes of a multi-byte character count as one.
    if (pattern[0] == '?') {
      if (name[0] == '/') return false;
      pattern.remove_prefix(1);
      name.remove_prefix(CharLength(name));
      continue;
    }
    // Every other pattern byte must equal the name's byte exactly, case included.
    if (pattern[0] != name[0]) return false;
    pattern.remove_prefix(1);
    name.remove_prefix(1);
  }
  // The pattern is used up, so this is a match only when the name is used up too.
  return name.empty();
}

// Two chains of seeded hashes, each piece's hash and length folded into
// both with odd multipliers.
ContentDigest::ContentDigest() : a_(0x6a09e667f3bcc908ULL), b_(0xbb67ae8584caa73bULL) {}

void ContentDigest::Add(std::string_view piece) {
  static const SeededHash first(0x243f6a8885a308d3ULL);
  static const SeededHash second(0x13198a2e03707344ULL);
  // Adding the size after the multiply folds each piece's length, and with it the place where
  // pieces are cut, into the chain beside the piece's hash.
  a_ = (a_ ^ first(piece)) * 0x9e3779b97f4a7c15ULL + piece.size();
  b_ = (b_ ^ second(piece)) * 0xc2b2ae3d27d4eb4fULL + piece.size();
}

std::string ContentDigest::Uuid() const {
  std::uint8_t bytes[16];
  for (int i = 0; i < 8; ++i) {
    bytes[i] = static_cast<std::uint8_t>(a_ >> (8 * i));
    bytes[8 + i] = static_cast<std::uint8_t>(b_ >> (8 * i));
  }
  // These two masks overwrite 6 of the 128 digest bits: the version's 4 and the variant's 2.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);  // the RFC's variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string uuid;
  for (int i = 0; i < 16; ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, 36 characters in all.
    if (i == 4 || i == 6 || i == 8 || i == 10) uuid.push_back('-');
    uuid.push_back(kHex[bytes[i] >> 4]);
    uuid.push_back(kHex[bytes[i] & 15]);
  }
  return uuid;
}

std::string DebugIdLine(std::string_view uuid) { return "//# debugId=" + std::string(uuid); }

bool IsDebugIdLine(std::string_view line) {
  // A line that is empty or all blanks is never a debug ID line.
  const std::size_t at = line.find_first_not_of(" \t");
  if (at == std::string_view::npos) return false;
  const std::string_view rest = line.substr(at);
  // Nothing but blanks may come before the comment, so a line that holds code before it does not
  // count.
  return rest.starts_with("//# debugId=") || rest.starts_with("//@ debugId=");
}

}  // namespace orvelle
