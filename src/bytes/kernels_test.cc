// Each byte-scanning kernel in every form this build has, against a plain
// reference written here from the kernel's contract: on random inputs, and
// with the interesting byte at every place around the 16-, 32- and 64-byte
// block edges, the text at several alignments. The text sits at the end of
// its allocation, so a read past it shows under AddressSanitizer, and the
// bytes before it would change the result if a form looked at them.
#include "bytes/kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bytes/line_scan.h"
#include "bytes/scan.h"
#include "bytes/utf.h"

namespace orvelle {
namespace {

// Every length from 0 to 20 and those around each multiple of 16 up to 130.
std::vector<std::size_t> EdgeLengths() {
  std::vector<std::size_t> lengths;
  for (std::size_t n = 0; n <= 20; ++n) lengths.push_back(n);
  for (std::size_t block = 32; block <= 128; block += 16) {
    for (std::size_t n = block - 3; n <= block + 2; ++n) lengths.push_back(n);
  }
  return lengths;
}

constexpr std::size_t kOffsets[] = {0, 1, 7, 15};

// `n` ASCII letters, each different from its neighbours, so that a byte
// written to the wrong place shows.
std::string Letters(std::size_t n) {
  std::string text(n, 'a');
  for (std::size_t i = 0; i < n; ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

// `text` copied to the end of an allocation of its own, after `offset` bytes
// of `filler`.
class Placed {
 public:
  Placed(std::string_view text, std::size_t offset, char filler)
      : bytes_(new char[std::max<std::size_t>(offset + text.size(), 1)]),
        offset_(offset),
        size_(text.size()) {
    std::memset(bytes_.get(), filler, offset);
    if (!text.empty()) std::memcpy(bytes_.get() + offset, text.data(), text.size());
  }
  std::string_view view() const { return {bytes_.get() + offset_, size_}; }
  char* data() { return bytes_.get() + offset_; }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t offset_;
  std::size_t size_;
};

// Calls `check(form name, kernel)` for the plain form and, where the build
// has it, the vector form of one kernel.
#if ORVELLE_SSE2
#define FOR_EACH_FORM(check, kernel) \
  check("scalar", scalar::kernel);   \
  check("sse2", sse2::kernel)
#elif ORVELLE_WASM_SIMD
#define FOR_EACH_FORM(check, kernel) \
  check("scalar", scalar::kernel);   \
  check("wasm_simd", wasm_simd::kernel)
#else
#define FOR_EACH_FORM(check, kernel) check("scalar", scalar::kernel)
#endif

std::size_t ReferenceAsciiPrefix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
  return i;
}

std::size_t ReferenceAsciiSuffix(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && static_cast<unsigned char>(text[text.size() - 1 - i]) < 0x80) ++i;
  return i;
}

void CheckAscii(std::string_view text, const std::string& where) {
  const std::size_t prefix = ReferenceAsciiPrefix(text);
  const std::size_t suffix = ReferenceAsciiSuffix(text);
  const auto check_prefix = [&](const char* form, auto kernel) {
    EXPECT_EQ(kernel(text), prefix) << form << " " << where;
  };
  const auto check_suffix = [&](const char* form, auto kernel) {
    EXPECT_EQ(kernel(text), suffix) << form << " " << where;
  };
  FOR_EACH_FORM(check_prefix, AsciiPrefixLength);
  FOR_EACH_FORM(check_suffix, AsciiSuffixLength);
  EXPECT_EQ(IsAsciiText(text), prefix == text.size()) << where;
}

TEST(AsciiKernels, AgreeWithTheReferenceAtEveryBlockEdge) {
  for (const std::size_t n : EdgeLengths()) {
    for (const std::size_t offset : kOffsets) {
      // No high byte, then one at every place; high bytes before the text.
      for (std::size_t at = 0; at <= n; ++at) {
        std::string text(n, 'a');
        if (at < n) text[at] = '\x80';
        const Placed placed(text, offset, '\xFF');
        CheckAscii(placed.view(), "n=" + std::to_string(n) + " offset=" + std::to_string(offset) +
                                      " at=" + std::to_string(at));
      }
    }
  }
}

TEST(AsciiKernels, AgreeWithTheReferenceOnRandomText) {
  std::mt19937 random(12);
  for (int round = 0; round < 4000; ++round) {
    const std::size_t n = random() % 200;
    std::string text(n, 'a');
    // Few high bytes, so that long ASCII runs occur.
    for (char& c : text)
      c = static_cast<char>(random() % 64 == 0 ? 0x80 + random() % 128 : random() % 128);
    const Placed placed(text, random() % 16, '\xFF');
    CheckAscii(placed.view(), "round " + std::to_string(round));
  }
}

std::size_t ReferenceFind(std::string_view text, std::string_view needle) {
  for (std::size_t at = 0; at + needle.size() <= text.size(); ++at) {
    if (text.substr(at, needle.size()) == needle) return at;
  }
  return std::string_view::npos;
}

void CheckFindText(std::string_view text, std::string_view needle, const std::string& where) {
  const std::size_t expected = ReferenceFind(text, needle);
  const auto check = [&](const char* form, auto kernel) {
    EXPECT_EQ(kernel(text, needle), expected) << form << " " << where << " needle " << needle;
  };
  FOR_EACH_FORM(check, FindText);
}

TEST(FindTextKernel, AgreesWithTheReferenceAtEveryBlockEdge) {
  // Decoys agree with the needle's first and last bytes only; the bytes
  // before the text hold the needle itself.
  for (const std::string_view needle : {"s", "sL", "sourceMappingURL", "sxL"}) {
    const std::string decoy = std::string(1, needle.front()) + "x" + std::string(1, needle.back());
    for (const std::size_t n : EdgeLengths()) {
      for (const std::size_t offset : kOffsets) {
        for (std::size_t at = 0; at <= n; ++at) {
          std::string text;
          while (text.size() < n) text += decoy;
          text.resize(n);
          if (at + needle.size() <= n) text.replace(at, needle.size(), needle);
          const Placed placed(text, offset, needle.front());
          CheckFindText(placed.view(), needle,
                        "n=" + std::to_string(n) + " offset=" + std::to_string(offset) +
                            " at=" + std::to_string(at));
        }
      }
    }
  }
}

TEST(FindTextKernel, AgreesWithTheReferenceOnRandomText) {
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    // Two letters, so that needles occur and partial matches abound.
    const auto letter = [&random] { return static_cast<char>('a' + random() % 2); };
    std::string needle(1 + random() % 6, 'a');
    for (char& c : needle) c = letter();
    std::string text(random() % 200, 'a');
    for (char& c : text) c = random() % 4 == 0 ? letter() : 'c';
    const Placed placed(text, random() % 16, needle.front());
    CheckFindText(placed.view(), needle, "round " + std::to_string(round));
  }
}

std::size_t ReferencePair(std::string_view text, std::size_t from, char first, char second) {
  for (std::size_t at = from; at + 1 < text.size(); ++at) {
    if (text[at] == first && text[at + 1] == second) return at;
  }
  return std::string_view::npos;
}

void CheckPair(std::string_view text, std::size_t from, const std::string& where) {
  const std::size_t expected = ReferencePair(text, from, '(', '"');
  const auto check = [&](const char* form, auto kernel) {
    EXPECT_EQ(kernel(text, from, '(', '"'), expected) << form << " " << where << " from " << from;
  };
  FOR_EACH_FORM(check, FindBytePair);
  EXPECT_EQ(FindBytePair(text, from, '(', '"'), expected) << where << " from " << from;
}

TEST(FindBytePairKernel, AgreesWithTheReferenceAtEveryBlockEdge) {
  // Halves of the pair everywhere else; the pair itself before the text.
  for (const std::size_t n : EdgeLengths()) {
    for (const std::size_t offset : kOffsets) {
      for (std::size_t at = 0; at <= n; ++at) {
        std::string text;
        while (text.size() < n) text += "\"x(";
        text.resize(n);
        if (at + 2 <= n) {
          text[at] = '(';
          text[at + 1] = '"';
        }
        const Placed placed(text, offset, '(');
        const std::string where = "n=" + std::to_string(n) + " offset=" + std::to_string(offset) +
                                  " at=" + std::to_string(at);
        for (const std::size_t from : {std::size_t{0}, at, at + 1, n > 17 ? n - 17 : 0, n, n + 3}) {
          CheckPair(placed.view(), from, where);
        }
      }
    }
  }
}

TEST(FindBytePairKernel, AgreesWithTheReferenceOnRandomText) {
  std::mt19937 random(3);
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 100, 'x');
    for (char& c : text) c = "(\"x"[random() % 3];
    const Placed placed(text, random() % 16, '(');
    CheckPair(placed.view(), random() % (text.size() + 2), "round " + std::to_string(round));
  }
}

std::size_t ReferenceEither(std::string_view text, std::size_t from, char a, char b) {
  for (std::size_t at = from; at < text.size(); ++at) {
    if (text[at] == a || text[at] == b) return at;
  }
  return std::string_view::npos;
}

void CheckEither(std::string_view text, std::size_t from, const std::string& where) {
  const std::size_t expected = ReferenceEither(text, from, '"', '\\');
  const auto check = [&](const char* form, auto kernel) {
    EXPECT_EQ(kernel(text, from, '"', '\\'), expected) << form << " " << where << " from " << from;
  };
  FOR_EACH_FORM(check, FindEitherByte);
  EXPECT_EQ(FindEitherByte(text, from, '"', '\\'), expected) << where << " from " << from;
}

TEST(FindEitherByteKernel, AgreesWithTheReferenceAtEveryBlockEdge) {
  // One of the bytes at one place, or none; each byte, and both after it.
  for (const std::size_t n : EdgeLengths()) {
    for (const std::size_t offset : kOffsets) {
      for (std::size_t at = 0; at <= n; ++at) {
        for (const char byte : {'"', '\\'}) {
          std::string text = Letters(n);
          if (at < n) text[at] = byte;
          if (at + 3 < n) text[at + 3] = '"';
          const Placed placed(text, offset, byte);
          const std::string where = "n=" + std::to_string(n) + " offset=" + std::to_string(offset) +
                                    " at=" + std::to_string(at);
          for (const std::size_t from :
               {std::size_t{0}, at, at + 1, n > 16 ? n - 16 : 0, n, n + 3}) {
            CheckEither(placed.view(), from, where);
          }
        }
      }
    }
  }
}

TEST(FindEitherByteKernel, AgreesWithTheReferenceOnRandomText) {
  std::mt19937 random(4);
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 100, 'x');
    for (char& c : text) c = "\"\\xxxxxxxx"[random() % 10];
    const Placed placed(text, random() % 16, '"');
    CheckEither(placed.view(), random() % (text.size() + 2), "round " + std::to_string(round));
  }
}

// The reference of ReplaceLineBreaks, from the line split (LineScanner,
// which line_scan_test holds to a reference of its own): each line of `text`
// and its break, the last line without one if it had none.
std::string ReferenceReplacedBreaks(std::string_view text, std::string_view line_break,
                                    std::size_t& breaks) {
  std::string out;
  LineScanner lines(text);
  for (std::string_view line; lines.Next(line);) {
    out.append(line).append(line_break);
    ++breaks;
  }
  if (!text.empty() && text.back() != '\r' && text.back() != '\n') {
    out.resize(out.size() - line_break.size());
    --breaks;
  }
  return out;
}

// Both forms write the reference's bytes and count its breaks, and write
// nothing past the room the contract gives (the output sits at the end of an
// allocation of exactly that size).
void CheckReplaceLineBreaks(std::string_view text, const std::string& where) {
  for (const std::string_view line_break : {std::string_view("\r\n"), std::string_view("\n")}) {
    std::size_t expected_breaks = 0;
    const std::string expected = ReferenceReplacedBreaks(text, line_break, expected_breaks);
    char brk[4] = {'?', '?', '?', '?'};
    std::memcpy(brk, line_break.data(), line_break.size());
    const auto check = [&](const char* form, auto kernel) {
      Placed out(std::string(2 * text.size() + 16, '\0'), 0, '\0');
      std::size_t breaks = 5;
      const std::size_t size = kernel(text, brk, line_break.size(), out.data(), breaks);
      EXPECT_EQ(out.view().substr(0, size), expected)
          << form << " " << where << " break size " << line_break.size();
      EXPECT_EQ(breaks, 5 + expected_breaks) << form << " " << where;
    };
    FOR_EACH_FORM(check, ReplaceLineBreaks);
  }
}

TEST(ReplaceLineBreaksKernel, AgreesWithTheReferenceAtEveryBlockEdge) {
  // One break, of each kind, at every place; a CR LF cut by a block's edge
  // among them.
  for (const std::size_t n : EdgeLengths()) {
    for (const std::size_t offset : kOffsets) {
      for (const std::string_view brk : {"\n", "\r", "\r\n", "\n\r", "\r\r\n"}) {
        for (std::size_t at = 0; at + brk.size() <= n; ++at) {
          std::string text = Letters(n);
          text.replace(at, brk.size(), brk);
          const Placed placed(text, offset, '\n');
          CheckReplaceLineBreaks(placed.view(), "n=" + std::to_string(n) +
                                                    " offset=" + std::to_string(offset) +
                                                    " at=" + std::to_string(at));
        }
      }
    }
  }
}

TEST(ReplaceLineBreaksKernel, AgreesWithTheReferenceOnRandomText) {
  std::mt19937 random(5);
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 120, 'x');
    // Mostly letters, with runs of breaks of every kind and bytes above ASCII.
    for (char& c : text)
      c = "\r\nxyz\xE9"
          "ab"[random() % (round % 2 == 0 ? 8 : 3)];
    const Placed placed(text, random() % 16, '\r');
    CheckReplaceLineBreaks(placed.view(), "round " + std::to_string(round));
  }
}

// UTF-16 bytes of `units`, low byte first unless `big_endian`.
std::string Utf16Bytes(const std::u16string& units, bool big_endian) {
  std::string bytes;
  for (const char16_t unit : units) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

void CheckDecodeAsciiUnits(const std::u16string& units, std::size_t offset,
                           const std::string& where) {
  std::size_t run = 0;
  while (run < units.size() && units[run] < 0x80) ++run;
  const std::string expected(units.begin(), units.begin() + static_cast<std::ptrdiff_t>(run));
  for (const bool big_endian : {false, true}) {
    const std::string bytes = Utf16Bytes(units, big_endian);
    const auto check = [&](const char* form, auto kernel) {
      const std::string context =
          std::string(form) + " " + where + " big_endian " + std::to_string(big_endian);
      // Into a buffer of its own, of exactly the run's size ...
      Placed in(bytes, offset, '\0');
      Placed out(std::string(run, '?'), 0, '?');
      ASSERT_EQ(kernel(in.data(), units.size(), big_endian, out.data()), run) << context;
      EXPECT_EQ(out.view(), expected) << context;
      // ... and in place, over the units themselves.
      ASSERT_EQ(kernel(in.data(), units.size(), big_endian, in.data()), run) << context;
      EXPECT_EQ(in.view().substr(0, run), expected) << context;
    };
    FOR_EACH_FORM(check, DecodeAsciiUnits);
  }
}

TEST(DecodeAsciiUnitsKernel, AgreesWithTheReferenceAtEveryBlockEdge) {
  // A unit past ASCII; one whose low byte is ASCII; one whose high byte is.
  for (const char16_t other : {u'\u0080', u'\u0141', u'\u4100'}) {
    for (const std::size_t n : EdgeLengths()) {
      for (const std::size_t offset : kOffsets) {
        for (std::size_t at = 0; at <= n; ++at) {
          const std::string letters = Letters(n);
          std::u16string units(letters.begin(), letters.end());
          if (at < n) units[at] = other;
          CheckDecodeAsciiUnits(units, offset,
                                "n=" + std::to_string(n) + " offset=" + std::to_string(offset) +
                                    " at=" + std::to_string(at));
        }
      }
    }
  }
}

// Reference UTF-16 of text in internal form, from its code points.
std::string ReferenceUtf16(std::string_view text, bool big_endian) {
  std::u16string units;
  for (std::size_t pos = 0; pos < text.size();) {
    const char32_t cp = NextCodePoint(text, pos);
    if (cp >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(cp));
    }
  }
  return Utf16Bytes(units, big_endian);
}

void CheckEncodeAsciiRun(std::string_view text, std::size_t pos, const std::string& where) {
  const std::size_t run = ReferenceAsciiPrefix(text.substr(pos));
  for (const bool big_endian : {false, true}) {
    const std::string expected = ReferenceUtf16(text.substr(0, pos), big_endian) +
                                 ReferenceUtf16(text.substr(pos, run), big_endian);
    const auto check = [&](const char* form, auto kernel) {
      const std::string context = std::string(form) + " " + where + " pos " + std::to_string(pos) +
                                  " big_endian " + std::to_string(big_endian);
      // The units of the text before `pos` end where the kernel writes.
      Placed out(std::string(2 * text.size(), '?'), 0, '?');
      const std::size_t before = EncodeUtf16(text.substr(0, pos), big_endian, out.data());
      ASSERT_EQ(kernel(text, pos, big_endian, out.data() + before), run) << context;
      EXPECT_EQ(out.view().substr(0, before + 2 * run), expected) << context;
    };
    FOR_EACH_FORM(check, EncodeAsciiRun);
  }
}

TEST(EncodeAsciiRunKernel, AgreesWithTheReferenceAtEveryBlockEdge) {
  // U+00E9 takes two bytes, U+1F600 four.
  for (const std::string_view other : {"\xC3\xA9", "\xF0\x9F\x98\x80"}) {
    for (const std::size_t n : EdgeLengths()) {
      for (std::size_t at = 0; at <= n; ++at) {
        std::string text = Letters(n);
        if (at < n) text.replace(at, 1, other);
        const Placed placed(text, at % 16, '\x80');
        const std::string where = "n=" + std::to_string(n) + " at=" + std::to_string(at);
        for (const std::size_t pos :
             {std::size_t{0}, at, at + other.size(), text.size() > 16 ? text.size() - 16 : 0,
              text.size() > 5 ? text.size() - 5 : 0}) {
          if (pos <= text.size()) CheckEncodeAsciiRun(placed.view(), pos, where);
        }
      }
    }
  }
}

// A lead byte whose sequence is cut short takes the ASCII bytes after it
// into one code point: fewer units than bytes come before the next run, and
// a run that ends the text must still write nothing before its start.
TEST(EncodeAsciiRunKernel, WritesNothingBeforeItsStartAfterASequenceCutShort) {
  for (const std::string_view lead : {"\xE0", "\xF0", "\xC3"}) {
    for (std::size_t tail = 14; tail <= 40; ++tail) {
      const std::string text = std::string(lead) + "AAA" + Letters(tail);
      for (const bool big_endian : {false, true}) {
        const std::string expected = ReferenceUtf16(text, big_endian);
        std::string room(16 + 2 * text.size() + 16, '?');
        const std::size_t size = EncodeUtf16(text, big_endian, room.data() + 16);
        const std::string where = "lead " + std::to_string(static_cast<unsigned char>(lead[0])) +
                                  " tail " + std::to_string(tail);
        EXPECT_EQ(room.substr(0, 16), std::string(16, '?')) << where;
        EXPECT_EQ(room.substr(16, size), expected) << where;
      }
    }
  }
}

// Random UTF-16: ASCII runs of every length between other units, surrogate
// pairs and lone surrogates among them.
std::u16string RandomUnits(std::mt19937& random) {
  static constexpr char16_t kOthers[] = {u'\u0080', u'\u00E9', u'\u0141', u'\u4100',
                                         u'\uFFFF', 0xD83D,    0xDE00,    0xDC00};
  std::u16string units;
  const std::size_t pieces = random() % 8;
  for (std::size_t i = 0; i < pieces; ++i) {
    for (std::size_t run = random() % 70; run > 0; --run) {
      units.push_back(static_cast<char16_t>('0' + random() % 64));
    }
    units.push_back(kOthers[random() % std::size(kOthers)]);
  }
  units.append(random() % 40, u'z');
  return units;
}

TEST(Utf16Kernels, DecodeAndEncodeRandomTextBothWays) {
  std::mt19937 random(16);
  for (int round = 0; round < 3000; ++round) {
    const std::u16string units = RandomUnits(random);
    // The internal form: a pair becomes one code point, anything else stays.
    std::string text;
    for (std::size_t i = 0; i < units.size(); ++i) {
      if (units[i] >= 0xD800 && units[i] <= 0xDBFF && i + 1 < units.size() &&
          units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
        AppendCodePoint(0x10000 + ((units[i] - 0xD800) << 10) + (units[i + 1] - 0xDC00), text);
        ++i;
      } else {
        AppendCodePoint(units[i], text);
      }
    }
    for (const bool big_endian : {false, true}) {
      const std::string bytes = Utf16Bytes(units, big_endian);
      ByteBuffer decoded;
      DecodeUtf16(bytes, big_endian, decoded);
      EXPECT_EQ(decoded.view(), text) << "round " << round;
      std::string encoded;
      AppendUtf16(text, big_endian, encoded);
      EXPECT_EQ(encoded, bytes) << "round " << round;
      // Every unit's decoding run, at every place, in every form.
      const std::size_t from = random() % (units.size() + 1);
      CheckDecodeAsciiUnits(units.substr(from), random() % 16, "round " + std::to_string(round));
      CheckEncodeAsciiRun(text, random() % (text.size() + 1), "round " + std::to_string(round));
    }
  }
}

}  // namespace
}  // namespace orvelle
