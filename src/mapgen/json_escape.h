// The texts of the map inside JSON strings: the escapes of its names and of
// the sources' texts.
#ifndef ORVELLE_MAPGEN_JSON_ESCAPE_H_
#define ORVELLE_MAPGEN_JSON_ESCAPE_H_

#include <string>
#include <string_view>

namespace orvelle {

/// Appends the JSON escape of `c`, a quote, a backslash or a control
/// character below U+0020.
void AppendJsonCharEscape(char c, std::string& out);

/// Appends `text` as the inside of a JSON string to `out`: quote, backslash
/// and the control characters below U+0020 escaped, everything else as it is.
void AppendJsonEscaped(std::string_view text, std::string& out);

/// `text` escaped as AppendJsonEscaped escapes it.
std::string JsonEscape(std::string_view text);

/// Appends `text` (internal form) to `out` as the inside of a JSON string:
/// quote, backslash and the control characters below U+0020 escaped as the
/// map's names are, an unpaired surrogate as \uXXXX, and when `ascii_only`
/// every character beyond ASCII as \uXXXX (two for one beyond U+FFFF).
void AppendJsonText(std::string_view text, bool ascii_only, std::string& out);

}  // namespace orvelle

#endif  // ORVELLE_MAPGEN_JSON_ESCAPE_H_
