// Searches in plain bytes that the layers above build their scans on.
//
// Nothing here does I/O or knows what the bytes mean.
#ifndef ORVELLE_BYTES_SCAN_H_
#define ORVELLE_BYTES_SCAN_H_

#include <cstddef>
#include <string_view>

namespace orvelle {

/// Position of the first place at or after `from` where byte `first` stands
/// with byte `second` right after it, or std::string_view::npos. Meant for a
/// pair that is rare in the text: a search for a longer needle looks for its
/// rarest two bytes and compares the rest only where they stand.
std::size_t FindBytePair(std::string_view text, std::size_t from, char first, char second);

}  // namespace orvelle

#endif  // ORVELLE_BYTES_SCAN_H_
