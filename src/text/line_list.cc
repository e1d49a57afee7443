#include "text/line_list.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "platform/platform.h"
#include "text/failure.h"
#include "text/utf.h"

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

// Position of the first CR or LF in [pos, end), or `end`.
std::size_t FindBreak(const char* p, std::size_t pos, std::size_t end) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  while (pos + 8 <= end) {
    std::uint64_t v;
    std::memcpy(&v, p + pos, 8);
    const std::uint64_t lf = v ^ (kOnes * '\n');
    const std::uint64_t cr = v ^ (kOnes * '\r');
    if ((((lf - kOnes) & ~lf) | ((cr - kOnes) & ~cr)) & kHigh) break;
    pos += 8;
  }
  while (pos < end && p[pos] != '\n' && p[pos] != '\r') ++pos;
  return pos;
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

  void Finish() { WriteOut(); }

 private:
  void WriteOut() {
    if (size_ > 0) Write(buffer_.get(), size_);
    size_ = 0;
  }
  void Write(const char* data, std::size_t size) {
    if (file_.Write(data, size) != 0) throw Failure(ErrorKind::kWriteError, "Stream write error");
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
  lines.Reserve(lines_.size() + 1);
  Split(added.offset, added.offset + added.length, lines);
  for (const Span& span : lines_) lines.PushBack(span);
  lines_ = std::move(lines);
}

void LineList::Clear() {
  lines_.Release();
  storage_.Release();
  text_begin_ = 0;
  ansi_bytes_ = false;
}

void LineList::SetText(std::string_view text) {
  ByteBuffer copy;
  copy.Append(text);
  storage_ = std::move(copy);
  text_begin_ = 0;
  ansi_bytes_ = false;
  lines_.Clear();
  Split(0, storage_.size(), lines_);
}

void LineList::Split(std::size_t begin, std::size_t end, PodArray<Span>& lines) const {
  const char* p = storage_.data();
  std::size_t pos = begin;
  const bool has_cr = begin < end && std::memchr(p + begin, '\r', end - begin) != nullptr;
  while (pos < end) {
    std::size_t q;
    if (has_cr) {
      q = FindBreak(p, pos, end);
    } else {
      const void* lf = std::memchr(p + pos, '\n', end - pos);
      q = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - p) : end;
    }
    lines.PushBack({static_cast<std::uint32_t>(pos), static_cast<std::uint32_t>(q - pos)});
    pos = q;
    if (pos < end && p[pos] == '\r') ++pos;
    if (pos < end && p[pos] == '\n') ++pos;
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
      DecodeUtf16(raw.substr(mark), encoding == TextEncoding::kUtf16BE, text);
      bytes.Release();
      break;
  }
  // Offsets are 32-bit; a text that decodes beyond that is refused as too large.
  if (text.size() > std::numeric_limits<std::uint32_t>::max()) {
    ThrowOpenError(path, platform::FileTooLargeError());
  }
  storage_ = std::move(text);
  text_begin_ = begin;
  ansi_bytes_ = ansi_bytes;
  lines_.Clear();
  // Room for lines of 32 bytes on average; memory is only taken where used.
  lines_.Reserve((storage_.size() - begin) / 32 + 16);
  Split(begin, storage_.size(), lines_);
}

void LineList::SaveToFile(std::string_view path) const {
  platform::OutputFile file;
  if (const int error = file.Create(path)) {
    throw Failure(ErrorKind::kFCreateError, "Cannot create file \"" +
                                                platform::FullPath(path) + "\". " +
                                                platform::ErrorText(error));
  }
  SaveBuffer out(file);
  const TextEncoding encoding = encoding_.value_or(TextEncoding::kAnsi);
  std::string line_break;
  AppendEncoded(encoding, kLineBreak, line_break);
  // ANSI bytes are the file's bytes already; ASCII text is the same bytes in
  // UTF-8 and in every ANSI code page. Such lines are copied as they are.
  const bool ascii_as_is = encoding == TextEncoding::kAnsi || encoding == TextEncoding::kUtf8;
  out.Put(ByteOrderMark(encoding));
  std::string converted;
  for (const Span& span : lines_) {
    std::string_view line(storage_.data() + span.offset, span.length);
    if (ansi_bytes_ || (ascii_as_is && AsciiPrefixLength(line) == line.size())) {
      out.Put(line);
      out.Put(line_break);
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
  if (file.Commit() != 0) throw Failure(ErrorKind::kWriteError, "Stream write error");
}

}  // namespace orvelle
