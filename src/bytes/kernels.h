// The two forms of the byte-scanning kernels behind utf.h (scan.h holds its
// own, inline).
//
// Each kernel has a plain form in namespace `scalar`, which every build
// compiles, and a vector form in namespace `sse2` where ORVELLE_SSE2 is 1 or
// in namespace `wasm_simd` where ORVELLE_WASM_SIMD is 1. All give the same
// result for every input; `chosen` names the forms this build runs, and the
// tests compare them. Only the byte layer and its
// tests include this header.
#ifndef ORVELLE_BYTES_KERNELS_H_
#define ORVELLE_BYTES_KERNELS_H_

#include <cstddef>
#include <string_view>

#include "bytes/simd.h"

namespace orvelle {

namespace scalar {

// AsciiPrefixLength, AsciiSuffixLength and FindText as utf.h declares them.
std::size_t AsciiPrefixLength(std::string_view text);
std::size_t AsciiSuffixLength(std::string_view text);
std::size_t FindText(std::string_view text, std::string_view needle);

/// Writes the leading run of ASCII units among the `count` UTF-16 units at
/// `units` (low byte first unless `big_endian`) as bytes at `out` and returns
/// the run's length. `out` may be `units` itself or lie before it: no byte is
/// written before the units it could overwrite are read.
std::size_t DecodeAsciiUnits(const char* units, std::size_t count, bool big_endian, char* out);

/// Writes the run of ASCII bytes of `text` that starts at `pos` as UTF-16
/// units at `out` and returns the run's length. Nothing is written before
/// `out`.
std::size_t EncodeAsciiRun(std::string_view text, std::size_t pos, bool big_endian, char* out);

// ReplaceLineBreaks as line_scan.h declares it.
std::size_t ReplaceLineBreaks(std::string_view text, const char (&line_break)[4],
                              std::size_t break_size, char* out, std::size_t& breaks);

}  // namespace scalar

#if ORVELLE_SSE2
namespace sse2 {
std::size_t AsciiPrefixLength(std::string_view text);
std::size_t AsciiSuffixLength(std::string_view text);
std::size_t FindText(std::string_view text, std::string_view needle);
std::size_t DecodeAsciiUnits(const char* units, std::size_t count, bool big_endian, char* out);
std::size_t EncodeAsciiRun(std::string_view text, std::size_t pos, bool big_endian, char* out);
std::size_t ReplaceLineBreaks(std::string_view text, const char (&line_break)[4],
                              std::size_t break_size, char* out, std::size_t& breaks);
}  // namespace sse2
namespace chosen = sse2;
#elif ORVELLE_WASM_SIMD
namespace wasm_simd {
std::size_t AsciiPrefixLength(std::string_view text);
std::size_t AsciiSuffixLength(std::string_view text);
std::size_t FindText(std::string_view text, std::string_view needle);
std::size_t DecodeAsciiUnits(const char* units, std::size_t count, bool big_endian, char* out);
std::size_t EncodeAsciiRun(std::string_view text, std::size_t pos, bool big_endian, char* out);
std::size_t ReplaceLineBreaks(std::string_view text, const char (&line_break)[4],
                              std::size_t break_size, char* out, std::size_t& breaks);
}  // namespace wasm_simd
namespace chosen = wasm_simd;
#else
namespace chosen = scalar;
#endif

}  // namespace orvelle

#endif  // ORVELLE_BYTES_KERNELS_H_
