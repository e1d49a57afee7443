#include "bytes/line_scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "testing/reference_lines.h"

namespace orvelle {
namespace {

// The reference split of `text`, each line with whether it is ASCII.
struct RefLine {
  std::string text;
  bool ascii;
  bool operator==(const RefLine&) const = default;
};
std::vector<RefLine> ReferenceSplit(std::string_view text) {
  std::vector<RefLine> lines;
  for (const std::string_view line : testing::ReferenceLines(text)) {
    bool ascii = true;
    for (const char c : line) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    lines.push_back({std::string(line), ascii});
  }
  return lines;
}

std::vector<RefLine> ScannedSplit(std::string_view text) {
  std::vector<RefLine> lines;
  AsciiLineScanner scanner(text);
  bool ascii;
  for (std::string_view line; scanner.Next(line, ascii);)
    lines.push_back({std::string(line), ascii});
  // The scan without the ASCII test finds the same lines.
  LineScanner plain(text);
  std::size_t n = 0;
  for (std::string_view line; plain.Next(line); ++n) {
    EXPECT_TRUE(n < lines.size() && line == lines[n].text);
  }
  EXPECT_EQ(n, lines.size());
  return lines;
}

// A text from bytes where breaks and bytes above ASCII are frequent.
std::string RandomText(std::mt19937& random, std::size_t size) {
  static constexpr char kBytes[] = {'\r',   '\n', 'a', 'b',    '\x80',
                                    '\xE9', '\0', ' ', '\x0B', '\x0C'};
  std::string text(size, ' ');
  for (char& c : text) c = kBytes[random() % sizeof kBytes];
  return text;
}

TEST(LineScan, VectorAndPlainBlocksAgree) {
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string block(64, ' ');
    for (char& c : block) c = static_cast<char>(random() % (round % 2 ? 256 : 16));
    const BlockMasks plain = ScanBlockPlain(block.data());
    // The plain form against its definition, byte by byte.
    for (int i = 0; i < 64; ++i) {
      const auto c = static_cast<unsigned char>(block[static_cast<std::size_t>(i)]);
      ASSERT_EQ((plain.breaks >> i) & 1, c == '\r' || c == '\n' ? 1u : 0u) << i;
      ASSERT_EQ((plain.high >> i) & 1, c >= 0x80 ? 1u : 0u) << i;
    }
#if ORVELLE_SSE2
    const BlockMasks vector = ScanBlockSse2(block.data());
    ASSERT_EQ(vector.breaks, plain.breaks) << round;
    ASSERT_EQ(vector.high, plain.high) << round;
#endif
#if ORVELLE_WASM_SIMD
    const BlockMasks wasm = ScanBlockWasmSimd(block.data());
    ASSERT_EQ(wasm.breaks, plain.breaks) << round;
    ASSERT_EQ(wasm.high, plain.high) << round;
#endif
  }
}

TEST(LineScan, SplitsRandomTextsLikeTheReference) {
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    const std::string text = RandomText(random, random() % 300);
    ASSERT_EQ(ScannedSplit(text), ReferenceSplit(text)) << ::testing::PrintToString(text);
  }
}

TEST(LineScan, BreaksAndWideBytesAtEveryBlockEdge) {
  // A break of each kind, and a byte above ASCII, at every place around the
  // edges of the first three blocks, in texts that end at every place near
  // them, a CR LF split by an edge included.
  for (const std::string_view brk : {"\n", "\r", "\r\n", "\n\r", "\r\r\n"}) {
    for (std::size_t at = 0; at < 200; ++at) {
      for (const std::size_t tail : {0u, 1u, 2u, 63u, 64u, 65u}) {
        std::string text(at, 'a');
        text.append(brk).append(tail, 'c');
        ASSERT_EQ(ScannedSplit(text), ReferenceSplit(text)) << ::testing::PrintToString(text);
        for (const std::size_t wide : {at / 2, at + brk.size() + tail / 2}) {
          if (wide >= text.size() || text[wide] == '\r' || text[wide] == '\n') continue;
          std::string marked = text;
          marked[wide] = '\xE9';
          ASSERT_EQ(ScannedSplit(marked), ReferenceSplit(marked))
              << ::testing::PrintToString(marked);
        }
      }
    }
  }
}

}  // namespace
}  // namespace orvelle
