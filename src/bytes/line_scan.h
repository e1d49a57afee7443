// The line split: a text cut at CR, LF and CR LF, one line after the other.
//
// The scan looks at 64 bytes at a time. ScanBlock gives one bit a byte for
// the line breaks of a block (and one for its bytes above ASCII), so a block
// of short lines costs one step and each line then a bit count; a block
// without a break is passed over in that one step. The plain form of the
// kernel is compiled in every build; the vector form beside it where
// bytes/simd.h allows, and the unit test holds the two to the same answers.
//
// Nothing is kept per line: a LineScanner walks the text and hands out each
// line as a view into it.
#ifndef ORVELLE_BYTES_LINE_SCAN_H_
#define ORVELLE_BYTES_LINE_SCAN_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "bytes/vector_ops.h"

namespace orvelle {

/// The bytes of a block of 64: bit i stands for byte i.
struct BlockMasks {
  std::uint64_t breaks;  ///< the byte is CR or LF
  std::uint64_t high;    ///< the byte is 0x80 or above (not ASCII)
};

/// ScanBlock one byte at a time; every build has it.
inline BlockMasks ScanBlockPlain(const char* p) {
  BlockMasks masks{0, 0};
  for (int i = 0; i < 64; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    masks.breaks |= static_cast<std::uint64_t>(c == '\r' || c == '\n') << i;
    masks.high |= static_cast<std::uint64_t>(c >> 7) << i;
  }
  return masks;
}

#if ORVELLE_SSE2 || ORVELLE_WASM_SIMD
/// ScanBlock sixteen bytes a step, over the operations of an instruction set
/// (bytes/vector_ops.h).
template <typename Ops>
inline BlockMasks ScanBlockByVector(const char* p) {
  const typename Ops::Vec lf = Ops::Splat('\n');
  const typename Ops::Vec cr = Ops::Splat('\r');
  BlockMasks masks{0, 0};
  for (int i = 0; i < 4; ++i) {
    const typename Ops::Vec v = Ops::Load16(p + 16 * i);
    const typename Ops::Vec hit = Ops::Or(Ops::Equal(v, lf), Ops::Equal(v, cr));
    masks.breaks |= static_cast<std::uint64_t>(Ops::HighBits(hit)) << (16 * i);
    masks.high |= static_cast<std::uint64_t>(Ops::HighBits(v)) << (16 * i);
  }
  return masks;
}
#endif

#if ORVELLE_SSE2
inline BlockMasks ScanBlockSse2(const char* p) { return ScanBlockByVector<sse2::Ops>(p); }
#endif

#if ORVELLE_WASM_SIMD
inline BlockMasks ScanBlockWasmSimd(const char* p) { return ScanBlockByVector<wasm_simd::Ops>(p); }
#endif

/// The masks of the 64 bytes at `p`, all of which must be readable.
inline BlockMasks ScanBlock(const char* p) {
#if ORVELLE_SSE2
  return ScanBlockSse2(p);
#elif ORVELLE_WASM_SIMD
  return ScanBlockWasmSimd(p);
#else
  return ScanBlockPlain(p);
#endif
}

/// The lines of a text: CR, LF and CR LF each end a line, and a break at the
/// very end adds no empty line. With `kTrackAscii`, each line also comes with
/// whether it is ASCII throughout, found in the same pass (a scan without it
/// computes nothing for it).
template <bool kTrackAscii>
class BasicLineScanner {
 public:
  explicit BasicLineScanner(std::string_view text) : p_(text.data()), size_(text.size()) { Load(); }

  /// The next line, without its break, in `line`; false after the last.
  bool Next(std::string_view& line) {
    bool ascii;
    return Next(line, ascii);
  }

  /// The next line and, with `kTrackAscii`, whether it is ASCII throughout.
  bool Next(std::string_view& line, bool& ascii) {
    while (breaks_ == 0) [[unlikely]] {
        if (block_ + 64 >= size_) return Last(line, ascii);
        if constexpr (kTrackAscii) high_seen_ |= high_ != 0;
        block_ += 64;
        Load();
        // The LF of a CR LF that the edge of the block cut in two is taken.
        if (line_start_ > block_) breaks_ &= breaks_ - 1;
      }
    const auto offset = static_cast<unsigned>(__builtin_ctzll(breaks_));
    breaks_ &= breaks_ - 1;
    const std::size_t at = block_ + offset;
    const std::size_t start = line_start_;
    if constexpr (kTrackAscii) {
      // high_ holds no bits before the line's start.
      ascii = !high_seen_ && (high_ & ((std::uint64_t{1} << offset) - 1)) == 0;
      high_ &= ~std::uint64_t{0} << offset;
      high_seen_ = false;
    } else {
      ascii = false;
    }
    std::size_t next = at + 1;
    if (p_[at] == '\r') [[unlikely]] {
      if (next < size_ && p_[next] == '\n') {
        ++next;
        if (offset < 63) breaks_ &= breaks_ - 1;  // the LF, now the lowest bit
      }
    }
    line_start_ = next;
    line = {p_ + start, at - start};
    return true;
  }

 private:
  // Scans the block at block_; the last, short one from a copy filled up
  // with bytes that are neither breaks nor above ASCII.
  void Load() {
    BlockMasks masks;
    if (block_ + 64 <= size_) {
      masks = ScanBlock(p_ + block_);
    } else {
      char tail[64] = {};
      if (size_ > block_) std::memcpy(tail, p_ + block_, size_ - block_);
      masks = ScanBlock(tail);
    }
    breaks_ = masks.breaks;
    if constexpr (kTrackAscii) high_ = masks.high;
  }

  // The line after the last break, if the text goes on after it.
  bool Last(std::string_view& line, bool& ascii) {
    if (line_start_ >= size_) return false;
    ascii = kTrackAscii && !high_seen_ && high_ == 0;
    line = {p_ + line_start_, size_ - line_start_};
    line_start_ = size_;
    return true;
  }

  const char* p_;
  std::size_t size_;
  std::size_t block_ = 0;       // where the current block starts
  std::uint64_t breaks_ = 0;    // its breaks not taken yet
  std::uint64_t high_ = 0;      // its bytes above ASCII, from the current line's start on
  std::size_t line_start_ = 0;  // where the current line starts
  bool high_seen_ = false;      // the current line has a byte above ASCII in an earlier block
};

using LineScanner = BasicLineScanner<false>;
using AsciiLineScanner = BasicLineScanner<true>;

/// The bytes of `text` at `out` with every CR, LF and CR LF in it replaced by
/// the first `break_size` bytes (1 or 2) of `line_break`: the lines of
/// `text`, each with that break, but for a last line that has none. Returns
/// the number of bytes written and adds the number of breaks to `breaks`.
/// `out` must have room for 2 * text.size() + 16 bytes, which it may all
/// write. A CR at the end of `text` ends a line: a text is not cut between
/// the CR and the LF of one break.
std::size_t ReplaceLineBreaks(std::string_view text, const char (&line_break)[4],
                              std::size_t break_size, char* out, std::size_t& breaks);

}  // namespace orvelle

#endif  // ORVELLE_BYTES_LINE_SCAN_H_
