// Helpers shared by the fuzz targets: small independent implementations of
// the rules the targets check the tool against (the marker reader and its
// number rule, a strict UTF-8 test, a JSON reader, a Base64 VLQ decoder), and
// a scratch directory on a memory file system.
//
// These are written from the rules, not from the tool's code, so that a
// disagreement points at one of the two.
#ifndef ORVELLE_FUZZ_FUZZ_SUPPORT_H_
#define ORVELLE_FUZZ_FUZZ_SUPPORT_H_

#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvelle::fuzz {

/// Reports a broken property and stops the run, so that libFuzzer keeps the
/// input as a crash.
[[noreturn]] inline void Fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "property failed: %s\n", what);
  if (!detail.empty()) {
    std::fprintf(stderr, "  detail: %.*s\n",
                 static_cast<int>(std::min<std::size_t>(detail.size(), 2000)), detail.data());
  }
  std::abort();
}

inline void Check(bool ok, const char* what, std::string_view detail = {}) {
  if (!ok) Fail(what, detail);
}

// ---------------------------------------------------------------------------
// The number rule: leading blanks, at most one sign, then decimal digits with
// a value in the 32-bit range, or "$", "x", "X", "0x", "0X" and at most eight
// significant hexadecimal digits read as a two's-complement pattern ("-"
// negates modulo 2^32); nothing after the digits.
// ---------------------------------------------------------------------------

inline int HexDigit(char c) {
  static constexpr std::string_view kLower = "0123456789abcdef";
  static constexpr std::string_view kUpper = "0123456789ABCDEF";
  if (const auto p = kLower.find(c); p != std::string_view::npos) return static_cast<int>(p);
  if (const auto p = kUpper.find(c); p != std::string_view::npos) return static_cast<int>(p);
  return -1;
}

inline std::optional<std::int32_t> ReferenceNumber(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;  // empty or blanks only
  text.remove_prefix(first);
  int sign = 1;
  if (text.front() == '-' || text.front() == '+') {
    sign = text.front() == '-' ? -1 : 1;
    text.remove_prefix(1);
  }
  for (const std::string_view prefix : {"0x", "0X", "$", "x", "X"}) {
    if (text.substr(0, prefix.size()) != prefix) continue;
    std::string_view digits = text.substr(prefix.size());
    if (digits.empty()) return std::nullopt;
    for (const char c : digits) {
      if (HexDigit(c) < 0) return std::nullopt;
    }
    while (!digits.empty() && digits.front() == '0') digits.remove_prefix(1);
    if (digits.size() > 8) return std::nullopt;
    std::uint64_t pattern = 0;
    for (const char c : digits) pattern = pattern * 16 + static_cast<std::uint64_t>(HexDigit(c));
    if (sign < 0) pattern = (std::uint64_t{1} << 32) - pattern;
    pattern &= 0xFFFFFFFFu;
    const std::int64_t value = pattern >= 0x80000000u
                                   ? static_cast<std::int64_t>(pattern) - (std::int64_t{1} << 32)
                                   : static_cast<std::int64_t>(pattern);
    return static_cast<std::int32_t>(value);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Saturate well above the range; the test below rejects it.
    magnitude = std::min<std::uint64_t>(magnitude * 10 + static_cast<std::uint64_t>(c - '0'),
                                        std::uint64_t{1} << 40);
  }
  const std::int64_t value = sign * static_cast<std::int64_t>(magnitude);
  if (value < -2147483648LL || value > 2147483647LL) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// ---------------------------------------------------------------------------
// The marker of a line: the first `mappit_1("`, the argument up to the first
// `")` after it (empty when there is none), the name before the argument's
// first ":" and the number after it.
// ---------------------------------------------------------------------------

enum class RefMarkerKind { kNone, kNoColon, kBadNumber, kValid };

struct RefMarker {
  RefMarkerKind kind = RefMarkerKind::kNone;
  std::string_view name;
  std::int32_t line = -1;
};

inline RefMarker ReferenceMarker(std::string_view jsline) {
  constexpr std::string_view kOpen = "mappit_1(\"";
  const std::size_t at = jsline.find(kOpen);
  if (at == std::string_view::npos) return {};
  const std::string_view rest = jsline.substr(at + kOpen.size());
  const std::size_t close = rest.find("\")");
  const std::string_view argument =
      close == std::string_view::npos ? std::string_view() : rest.substr(0, close);
  const std::size_t colon = argument.find(':');
  if (colon == std::string_view::npos) return {RefMarkerKind::kNoColon, {}, -1};
  const std::optional<std::int32_t> number = ReferenceNumber(argument.substr(colon + 1));
  if (!number || *number < 1) return {RefMarkerKind::kBadNumber, argument.substr(0, colon), -1};
  return {RefMarkerKind::kValid, argument.substr(0, colon), *number};
}

// ---------------------------------------------------------------------------
// Well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing
// above U+10FFFF, no cut sequence.
// ---------------------------------------------------------------------------

inline bool ReferenceUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    int extra;
    std::uint32_t cp;
    if (b < 0x80) {
      ++i;
      continue;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, cp = b & 0x07;
    } else {
      return false;
    }
    if (i + static_cast<std::size_t>(extra) >= bytes.size()) return false;  // cut short
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3F);
    }
    static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

// ---------------------------------------------------------------------------
// A strict JSON reader (RFC 8259 grammar; bytes from 0x80 up pass through
// strings as they are). Keeps the members of the top-level object whose
// values are strings, arrays of strings or numbers.
// ---------------------------------------------------------------------------

struct JsonValue {
  enum Kind { kString, kNumber, kStringArray, kOther } kind = kOther;
  std::string text;                  // kString: unescaped; kNumber: as written
  std::vector<std::string> strings;  // kStringArray
};

class JsonReader {
 public:
  /// Reads `text` as one JSON object; false when it is not valid JSON, not an
  /// object, or repeats a key.
  bool Read(std::string_view text, std::map<std::string, JsonValue>& members) {
    s_ = text;
    i_ = 0;
    Space();
    if (!Peek('{')) return false;
    JsonValue top;
    if (!Value(top, &members)) return false;
    Space();
    return i_ == s_.size() && ok_;
  }

 private:
  bool Peek(char c) const { return i_ < s_.size() && s_[i_] == c; }
  void Space() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r'))
      ++i_;
  }
  bool Literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }

  static void AppendUtf8(std::uint32_t cp, std::string& out) {
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | cp >> 6));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | cp >> 12));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | cp >> 18));
      out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }

  bool Hex4(std::uint32_t& v) {
    if (i_ + 4 > s_.size()) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) {
      const int d = HexDigit(s_[i_++]);
      if (d < 0) return false;
      v = v * 16 + static_cast<std::uint32_t>(d);
    }
    return true;
  }

  bool String(std::string& out) {
    if (!Peek('"')) return false;
    ++i_;
    while (i_ < s_.size()) {
      const auto c = static_cast<unsigned char>(s_[i_++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c != '\\') {
        out.push_back(static_cast<char>(c));
        continue;
      }
      if (i_ >= s_.size()) return false;
      const char e = s_[i_++];
      switch (e) {
        case '"':
          out.push_back('"');
          break;
        case '\\':
          out.push_back('\\');
          break;
        case '/':
          out.push_back('/');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'u': {
          std::uint32_t v;
          if (!Hex4(v)) return false;
          if (v >= 0xD800 && v < 0xDC00 && s_.substr(i_, 2) == "\\u") {
            const std::size_t save = i_;
            i_ += 2;
            std::uint32_t low;
            if (Hex4(low) && low >= 0xDC00 && low < 0xE000) {
              v = 0x10000 + ((v - 0xD800) << 10) + (low - 0xDC00);
            } else {
              i_ = save;
            }
          }
          AppendUtf8(v, out);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }

  bool Number(std::string& out) {
    const std::size_t start = i_;
    if (Peek('-')) ++i_;
    auto digits = [this] {
      const std::size_t from = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      return i_ - from;
    };
    if (Peek('0')) {
      ++i_;
    } else if (digits() == 0) {
      return false;
    }
    if (Peek('.')) {
      ++i_;
      if (digits() == 0) return false;
    }
    if (Peek('e') || Peek('E')) {
      ++i_;
      if (Peek('+') || Peek('-')) ++i_;
      if (digits() == 0) return false;
    }
    out.assign(s_.substr(start, i_ - start));
    return true;
  }

  bool Value(JsonValue& v, std::map<std::string, JsonValue>* members = nullptr) {
    if (++depth_ > 64) return false;
    Space();
    bool ok = false;
    if (Peek('{')) {
      ++i_;
      Space();
      ok = true;
      if (Peek('}')) {
        ++i_;
      } else {
        for (;;) {
          Space();
          std::string key;
          JsonValue member;
          if (!String(key)) {
            ok = false;
            break;
          }
          Space();
          if (!Peek(':')) {
            ok = false;
            break;
          }
          ++i_;
          if (!Value(member)) {
            ok = false;
            break;
          }
          if (members != nullptr && !members->emplace(key, member).second) ok_ = false;
          Space();
          if (Peek(',')) {
            ++i_;
            continue;
          }
          if (Peek('}')) {
            ++i_;
            break;
          }
          ok = false;
          break;
        }
      }
    } else if (Peek('[')) {
      ++i_;
      Space();
      ok = true;
      bool all_strings = true;
      std::vector<std::string> strings;
      if (Peek(']')) {
        ++i_;
      } else {
        for (;;) {
          JsonValue element;
          if (!Value(element)) {
            ok = false;
            break;
          }
          if (element.kind == JsonValue::kString) {
            strings.push_back(element.text);
          } else {
            all_strings = false;
          }
          Space();
          if (Peek(',')) {
            ++i_;
            continue;
          }
          if (Peek(']')) {
            ++i_;
            break;
          }
          ok = false;
          break;
        }
      }
      if (all_strings) {
        v.kind = JsonValue::kStringArray;
        v.strings = std::move(strings);
      }
    } else if (Peek('"')) {
      v.kind = JsonValue::kString;
      ok = String(v.text);
    } else if (Literal("true") || Literal("false") || Literal("null")) {
      ok = true;
    } else {
      v.kind = JsonValue::kNumber;
      ok = Number(v.text);
    }
    --depth_;
    return ok;
  }

  std::string_view s_;
  std::size_t i_ = 0;
  int depth_ = 0;
  bool ok_ = true;
};

// ---------------------------------------------------------------------------
// Base64 VLQ: digits of RFC 4648 Base64, five payload bits each, bit 5 says
// more digits follow, least significant first; bit 0 of the value is the sign.
// ---------------------------------------------------------------------------

/// Decodes the values of one segment (the text between "," and ";"); false
/// when it holds a character outside the alphabet or ends inside a value.
inline bool DecodeVlqSegment(std::string_view segment, std::vector<std::int64_t>& values) {
  values.clear();
  std::uint64_t accumulated = 0;
  int shift = 0;
  bool inside = false;
  for (const char c : segment) {
    int digit;
    if (c >= 'A' && c <= 'Z')
      digit = c - 'A';
    else if (c >= 'a' && c <= 'z')
      digit = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      digit = c - '0' + 52;
    else if (c == '+')
      digit = 62;
    else if (c == '/')
      digit = 63;
    else
      return false;
    if (shift > 40) return false;
    accumulated |= static_cast<std::uint64_t>(digit & 31) << shift;
    shift += 5;
    inside = (digit & 32) != 0;
    if (!inside) {
      const auto magnitude = static_cast<std::int64_t>(accumulated >> 1);
      values.push_back((accumulated & 1) ? -magnitude : magnitude);
      accumulated = 0;
      shift = 0;
    }
  }
  return !inside;
}

// ---------------------------------------------------------------------------
// A scratch directory on a memory file system, one per process.
// ---------------------------------------------------------------------------

class ScratchDir {
 public:
  ScratchDir() {
    for (const char* base : {"/dev/shm", "/tmp"}) {
      std::string templ = std::string(base) + "/orvelle-fuzz-XXXXXX";
      if (mkdtemp(templ.data()) != nullptr) {
        path_ = templ;
        return;
      }
    }
    Fail("no scratch directory");
  }
  ~ScratchDir() {
    Clean();
    rmdir(path_.c_str());
  }

  const std::string& path() const { return path_; }
  std::string Path(std::string_view name) const { return path_ + "/" + std::string(name); }

  void Write(std::string_view name, const std::uint8_t* data, std::size_t size) const {
    std::FILE* f = std::fopen(Path(name).c_str(), "wb");
    Check(f != nullptr, "scratch file");
    Check(size == 0 || std::fwrite(data, 1, size, f) == size, "scratch write");
    std::fclose(f);
  }

  std::optional<std::string> Read(std::string_view name) const {
    std::ifstream in(Path(name), std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  /// The names in the directory, sorted, joined by " ".
  std::string Listing() const {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path_.c_str())) {
      while (const dirent* e = readdir(dir)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
      }
      closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::string out;
    for (const std::string& n : names) out += (out.empty() ? "" : " ") + n;
    return out;
  }

  /// Removes every file in the directory.
  void Clean() const {
    if (DIR* dir = opendir(path_.c_str())) {
      std::vector<std::string> names;
      while (const dirent* e = readdir(dir)) {
        const std::string_view n = e->d_name;
        if (n != "." && n != "..") names.emplace_back(n);
      }
      closedir(dir);
      for (const std::string& n : names) unlink(Path(n).c_str());
    }
  }

 private:
  std::string path_;
};

}  // namespace orvelle::fuzz

#endif  // ORVELLE_FUZZ_FUZZ_SUPPORT_H_
