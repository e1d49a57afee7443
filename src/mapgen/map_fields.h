// The map fields that error trackers and debuggers read beside the mappings:
// the debug ID that ties a map to its generated file, and the ignore list of
// the sources that a debugger hides. Pure text work; nothing here does I/O.
#ifndef ORVELLE_MAPGEN_MAP_FIELDS_H_
#define ORVELLE_MAPGEN_MAP_FIELDS_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace orvelle {

/// True when `name` matches `pattern` as a whole: "**" matches any text,
/// "*" any text without "/", "?" one character other than "/", and every
/// other character itself.
bool MatchesPattern(std::string_view pattern, std::string_view name);

/// A 128-bit digest of a text given a piece at a time (Add); the same pieces
/// in the same order give the same digest. Not meant to withstand an
/// adversary: it tells texts apart, as a debug ID must.
class ContentDigest {
 public:
  ContentDigest();
  /// Adds `piece`, its length included, so that pieces cut differently
  /// give different digests.
  void Add(std::string_view piece);
  /// The digest as a UUID of version 4 and the variant of RFC 9562:
  /// 8-4-4-4-12 lower-case hexadecimal digits.
  std::string Uuid() const;

 private:
  std::uint64_t a_;
  std::uint64_t b_;
};

/// The text of a debug ID's comment line: "//# debugId=" and the UUID.
std::string DebugIdLine(std::string_view uuid);

/// True when `line` is a debug ID's comment line ("//# debugId=" or
/// "//@ debugId=" after blanks).
bool IsDebugIdLine(std::string_view line);

/// The UUID that an inline map's text holds until its debug ID is known:
/// as long as every UUID, so that the ID takes its place.
inline constexpr std::string_view kPendingUuid = "00000000-0000-0000-0000-000000000000";

}  // namespace orvelle

#endif  // ORVELLE_MAPGEN_MAP_FIELDS_H_
