#include "text/line_list.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/platform.h"
#include "text/failure.h"
#include "text/save_file.h"
#include "bytes/utf.h"

namespace orvelle {
namespace {

// Bytes collected before each write of a save.
constexpr std::size_t kSaveChunk = 128 << 10;

[[noreturn]] void ThrowOpenError(std::string_view path, int error) {
  throw Failure(ErrorKind::kFOpenError, "Cannot open file \"" +
                                            platform::FullPath(path) + "\". " +
                                            platform::ErrorText(error));
}

void AppendEncoded(TextEncoding encoding, std::string_view text, std::string& out) {
  switch (encoding) {
    case TextEncoding::kAnsi:
      platform::AppendAnsiBytes(text, out);
      break;
    case TextEncoding::kUtf8:
      AppendUtf8(text, out);
      break;
    case TextEncoding::kUtf16LE:
      AppendUtf16(text, /*big_endian=*/false, out);
      break;
    case TextEncoding::kUtf16BE:
      AppendUtf16(text, /*big_endian=*/true, out);
      break;
  }
}

// Collects the bytes of a save and writes them out a chunk at a time.
class SaveBuffer {
 public:
  explicit SaveBuffer(platform::OutputFile& file)
      : file_(file), buffer_(new char[kSaveChunk * 2]) {}

  void Put(std::string_view bytes) {
    if (bytes.size() > kSaveChunk * 2 - size_) [[unlikely]] {
      WriteOut();
      if (bytes.size() >= kSaveChunk) {
        Write(bytes.data(), bytes.size());
        return;
      }
    }
    std::memcpy(buffer_.get() + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
    if (size_ >= kSaveChunk) WriteOut();
  }

  /// Room for `size` bytes, at most a chunk and a bit, then Keep for those
  /// written.
  char* Room(std::size_t size) {
    if (size > kSaveChunk * 2 - size_) WriteOut();
    return buffer_.get() + size_;
  }
  void Keep(std::size_t size) {
    size_ += size;
    if (size_ >= kSaveChunk) WriteOut();
  }

  /// `line` as it is, then the line break, the first `break_size` bytes of
  /// `line_break`.
  void PutLine(std::string_view line, const char (&line_break)[4], std::size_t break_size) {
    if (line.size() > kSaveChunk) [[unlikely]] {
      Put(line);
      Put({line_break, break_size});
      return;
    }
    char* const p = Room(line.size() + sizeof line_break);
    std::memcpy(p, line.data(), line.size());
    std::memcpy(p + line.size(), line_break, sizeof line_break);
    Keep(line.size() + break_size);
  }

  void Finish() { WriteOut(); }

 private:
  void WriteOut() {
    if (size_ > 0) Write(buffer_.get(), size_);
    size_ = 0;
  }
  void Write(const char* data, std::size_t size) {
    WriteSave(file_, data, size);
  }

  platform::OutputFile& file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
};

// True when every byte of the ANSI code page is one character of one UTF-16
// code unit (the same character for ASCII bytes) and converting the decoded
// text back gives the same bytes. Then a file's bytes can stand for its text.
bool AnsiBytesAreCharacters() {
  static const bool answer = [] {
    ByteBuffer bytes;
    bytes.Resize(256);
    for (int b = 0; b < 256; ++b) bytes.data()[b] = static_cast<char>(b);
    platform::DecodeAnsi(bytes);
    const std::string_view text = bytes.view();
    std::size_t pos = 0;
    for (char32_t b = 0; b < 256; ++b) {
      if (pos >= text.size()) return false;
      const char32_t cp = NextCodePoint(text, pos);
      if (cp >= 0x10000 || (cp >= 0xD800 && cp < 0xE000) || (b < 0x80 && cp != b)) return false;
    }
    if (pos != text.size()) return false;
    std::string back;
    platform::AppendAnsiBytes(text, back);
    if (back.size() != 256) return false;
    for (int b = 0; b < 256; ++b) {
      if (static_cast<unsigned char>(back[static_cast<std::size_t>(b)]) != b) return false;
    }
    return true;
  }();
  return answer;
}

}  // namespace

std::string_view ByteOrderMark(TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::kAnsi:
      return platform::AnsiIsUtf8() ? "\xEF\xBB\xBF" : "";
    case TextEncoding::kUtf8:
      return "\xEF\xBB\xBF";
    case TextEncoding::kUtf16LE:
      return "\xFF\xFE";
    case TextEncoding::kUtf16BE:
      return "\xFE\xFF";
  }
  return "";
}

LineList::Span LineList::Store(std::initializer_list<std::string_view> pieces) {
  if (!storage_.empty()) storage_.Append("\n");
  const std::size_t start = storage_.size();
  std::string bytes;
  for (const std::string_view piece : pieces) {
    if (ansi_bytes_ && AsciiPrefixLength(piece) != piece.size()) {
      bytes.clear();
      platform::AppendAnsiBytes(piece, bytes);
      storage_.Append(bytes);
    } else {
      storage_.Append(piece);
    }
  }
  return {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(storage_.size() - start)};
}

std::int32_t LineList::Add(std::initializer_list<std::string_view> pieces) {
  lines_.PushBack(Store(pieces));
  return Count() - 1;
}

void LineList::PrependText(std::string_view text) {
  const Span added = Store({text});
  PodArray<Span> lines;
  Split(added.offset, added.offset + added.length, lines);
  if (lines.size() <= first_) {
    // The room in front takes them: the large table stays where it is.
    first_ -= lines.size();
    std::copy(lines.begin(), lines.end(), lines_.begin() + first_);
    return;
  }
  lines.Reserve(lines.size() + static_cast<std::size_t>(Count()));
  for (const Span* span = begin_lines(); span != end_lines(); ++span) lines.PushBack(*span);
  lines_ = std::move(lines);
  first_ = 0;
}

void LineList::SplitAll(std::size_t begin) {
  constexpr std::size_t kFrontRoom = 4;
  lines_.Clear();
  // Room for lines of 32 bytes on average; memory is only taken where used.
  lines_.Reserve(kFrontRoom + (storage_.size() - begin) / 32 + 16);
  for (std::size_t i = 0; i < kFrontRoom; ++i) lines_.PushBack({0, 0});
  first_ = kFrontRoom;
  Split(begin, storage_.size(), lines_);
}

void LineList::Clear() {
  lines_.Release();
  first_ = 0;
  storage_.Release();
  text_begin_ = 0;
  ansi_bytes_ = false;
  loaded_path_.clear();
  loaded_state_.reset();
}

void LineList::SetText(std::string_view text) {
  ByteBuffer copy;
  copy.Append(text);
  storage_ = std::move(copy);
  text_begin_ = 0;
  ansi_bytes_ = false;
  SplitAll(0);
}

void LineList::Split(std::size_t begin, std::size_t end, PodArray<Span>& lines) const {
  const char* const p = storage_.data();
  std::size_t line_start = begin;
  // Ends the line at the break at `at` and starts the next one after it; a
  // CR directly followed by LF is one break.
  const auto line_break = [&](std::size_t at) {
    lines.PushBack({static_cast<std::uint32_t>(line_start),
                    static_cast<std::uint32_t>(at - line_start)});
    line_start = at + (p[at] == '\r' && at + 1 < end && p[at + 1] == '\n' ? 2 : 1);
  };
  std::size_t pos = begin;
#if defined(__SSE2__)
  // 64 bytes at a time: a mask of the LF bytes and one of the CR bytes, one
  // bit a byte.
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const auto mask64 = [p](std::size_t at, __m128i byte) {
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at + 16 * i));
      mask |= static_cast<std::uint64_t>(static_cast<unsigned>(
                  _mm_movemask_epi8(_mm_cmpeq_epi8(v, byte))))
              << (16 * i);
    }
    return mask;
  };
  while (pos + 64 <= end) {
    const std::uint64_t lf_mask = mask64(pos, lf);
    const std::uint64_t cr_mask = mask64(pos, cr);
    if (cr_mask == 0 && line_start <= pos) {
      // LF alone, the common case: each one ends a line.
      if (lf_mask != 0) {
        Span* const out = lines.Room(64);
        std::size_t n = 0;
        for (std::uint64_t mask = lf_mask; mask != 0; mask &= mask - 1) {
          const std::size_t at = pos + static_cast<std::size_t>(__builtin_ctzll(mask));
          out[n++] = {static_cast<std::uint32_t>(line_start),
                      static_cast<std::uint32_t>(at - line_start)};
          line_start = at + 1;
        }
        lines.Keep(n);
      }
      pos += 64;
      continue;
    }
    std::uint64_t mask = lf_mask | cr_mask;
    // Breaks before line_start (the LF of a CR LF) are already taken.
    if (line_start > pos) mask &= ~0ull << (line_start - pos);
    while (mask != 0) {
      line_break(pos + static_cast<std::size_t>(__builtin_ctzll(mask)));
      mask &= line_start - pos < 64 ? ~0ull << (line_start - pos) : 0ull;
    }
    pos += 64;
  }
#endif
  for (pos = std::max(pos, line_start); pos < end; ++pos) {
    if (p[pos] == '\n' || p[pos] == '\r') {
      line_break(pos);
      pos = line_start - 1;
    }
  }
  if (line_start < end) {
    lines.PushBack({static_cast<std::uint32_t>(line_start),
                    static_cast<std::uint32_t>(end - line_start)});
  }
}

std::string_view LineList::Decoded(std::string_view piece, ByteBuffer& scratch) const {
  if (!ansi_bytes_ || AsciiPrefixLength(piece) == piece.size()) return piece;
  scratch.Clear();
  scratch.Append(piece);
  platform::DecodeAnsi(scratch);
  return scratch.view();
}

bool LineList::Contains(std::string_view needle) const {
  return FindText(storage_.view().substr(text_begin_), needle) != std::string_view::npos;
}

void LineList::LoadFromFile(std::string_view path) {
  ByteBuffer bytes;
  const platform::ReadResult read = platform::ReadWholeFile(path, bytes);
  switch (read.status) {
    case platform::ReadStatus::kOk:
      break;
    case platform::ReadStatus::kOpenFailed:
      ThrowOpenError(path, read.error);
    case platform::ReadStatus::kTooLarge:
      ThrowOpenError(path, platform::FileTooLargeError());
    case platform::ReadStatus::kReadFailed:
      throw Failure(ErrorKind::kReadError, "Stream read error");
  }

  const std::string_view raw = bytes.view();
  TextEncoding encoding = TextEncoding::kAnsi;
  std::size_t mark = 0;
  if (raw.substr(0, 3) == "\xEF\xBB\xBF") {
    encoding = TextEncoding::kUtf8;
    mark = 3;
  } else if (raw.substr(0, 2) == "\xFF\xFE") {
    encoding = TextEncoding::kUtf16LE;
    mark = 2;
  } else if (raw.substr(0, 2) == "\xFE\xFF") {
    encoding = TextEncoding::kUtf16BE;
    mark = 2;
  }
  encoding_ = encoding;

  ByteBuffer text;
  std::size_t begin = 0;
  bool ansi_bytes = false;
  bool dropped_odd_byte = false;
  switch (encoding) {
    case TextEncoding::kAnsi:
      ansi_bytes = AnsiBytesAreCharacters();
      if (!ansi_bytes) platform::DecodeAnsi(bytes);
      text = std::move(bytes);
      break;
    case TextEncoding::kUtf8:
      if (!IsWellFormedUtf8(raw.substr(mark))) {
        throw Failure(ErrorKind::kEncodingError,
                      "No mapping for the Unicode character exists in the target "
                      "multi-byte code page");
      }
      text = std::move(bytes);
      begin = mark;  // the lines start after the mark; no need to move the text
      break;
    case TextEncoding::kUtf16LE:
    case TextEncoding::kUtf16BE:
      if (raw.size() == mark + 1) {
        throw Failure(ErrorKind::kEncodingError,
                      "No mapping for the Unicode character exists in the target "
                      "multi-byte code page");
      }
      dropped_odd_byte = (raw.size() - mark) % 2 != 0;
      DecodeUtf16InPlace(bytes, mark, encoding == TextEncoding::kUtf16BE);
      text = std::move(bytes);
      break;
  }
  // Offsets are 32-bit; a text that decodes beyond that is refused as too large.
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    ThrowOpenError(path, platform::FileTooLargeError());
  }
  storage_ = std::move(text);
  text_begin_ = begin;
  ansi_bytes_ = ansi_bytes;
  dropped_odd_byte_ = dropped_odd_byte;
  loaded_path_ = path;
  loaded_state_ = read.state;
  SplitAll(begin);
}

void LineList::SaveToFile(std::string_view path) const {
  platform::OutputFile file;
  const bool loaded_here = loaded_state_ && path == loaded_path_;
  CreateSave(file, path, loaded_here ? loaded_state_ : std::nullopt);
  SaveBuffer out(file);
  const TextEncoding encoding = encoding_.value_or(TextEncoding::kAnsi);
  std::string line_break;
  AppendEncoded(encoding, kLineBreak, line_break);
  char break_bytes[4] = {};  // CR LF is two code units at most
  std::memcpy(break_bytes, line_break.data(), line_break.size());
  // ANSI bytes are the file's bytes already; ASCII text is the same bytes in
  // UTF-8 and in every ANSI code page. Such lines are copied as they are.
  const bool ascii_as_is = encoding == TextEncoding::kAnsi || encoding == TextEncoding::kUtf8;
  const bool utf16 = encoding == TextEncoding::kUtf16LE || encoding == TextEncoding::kUtf16BE;
  out.Put(ByteOrderMark(encoding));
  std::string converted;
  for (const Span* span = begin_lines(); span != end_lines(); ++span) {
    std::string_view line(storage_.data() + span->offset, span->length);
    if (ansi_bytes_ || (ascii_as_is && AsciiPrefixLength(line) == line.size())) {
      out.PutLine(line, break_bytes, line_break.size());
      continue;
    }
    if (utf16 && line.size() <= kSaveChunk / 2) {
      // Straight into the buffer: never more than two bytes a byte of text.
      char* const room = out.Room(line.size() * 2 + sizeof break_bytes);
      const std::size_t size = EncodeUtf16(line, encoding == TextEncoding::kUtf16BE, room);
      std::memcpy(room + size, break_bytes, sizeof break_bytes);
      out.Keep(size + line_break.size());
      continue;
    }
    // A long line is converted in pieces cut between characters, so that the
    // converted text never grows beyond a chunk or so.
    while (line.size() > kSaveChunk) {
      std::size_t cut = kSaveChunk;
      while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
      converted.clear();
      AppendEncoded(encoding, line.substr(0, cut), converted);
      out.Put(converted);
      line.remove_prefix(cut);
    }
    converted.clear();
    AppendEncoded(encoding, line, converted);
    converted.append(line_break);
    out.Put(converted);
  }
  out.Finish();
  CommitSave(file, path);
  if (loaded_here) loaded_state_.reset();  // the file read is gone
}

}  // namespace orvelle
