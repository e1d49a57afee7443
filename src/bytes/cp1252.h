// Windows-1252, the code page that stands for the ANSI, console and OEM code
// pages on systems that have none. Its five unassigned bytes (81 8D 8F 90 9D)
// map to the C1 control characters of the same value and back, so every byte
// sequence decodes and encodes back unchanged. Nothing here does I/O.
#ifndef ORVELLE_BYTES_CP1252_H_
#define ORVELLE_BYTES_CP1252_H_

#include <string>
#include <string_view>

#include "bytes/byte_buffer.h"

namespace orvelle {

/// Converts Windows-1252 bytes to internal form in place.
void DecodeCp1252(ByteBuffer& bytes);

/// Appends `text` in Windows-1252; each character the code page lacks (a
/// surrogate pair counts as one) becomes one "?".
void AppendCp1252(std::string_view text, std::string& out);

}  // namespace orvelle

#endif  // ORVELLE_BYTES_CP1252_H_
