#include "text/line_list.h"

#include <algorithm>
#include <cstring>
#include <limits>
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
  for (const std::string_view piece : pieces) storage_.Append(piece);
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
}

void LineList::SetText(std::string_view text) {
  ByteBuffer copy;
  copy.Append(text);
  storage_ = std::move(copy);
  text_begin_ = 0;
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
  switch (encoding) {
    case TextEncoding::kAnsi:
      platform::DecodeAnsi(bytes);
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
  const auto write = [&file](const std::string& bytes) {
    if (file.Write(bytes.data(), bytes.size()) != 0) {
      throw Failure(ErrorKind::kWriteError, "Stream write error");
    }
  };
  const TextEncoding encoding = encoding_.value_or(TextEncoding::kAnsi);
  std::string line_break;
  AppendEncoded(encoding, kLineBreak, line_break);
  // ASCII text is the same bytes in UTF-8 and in every ANSI code page, so an
  // ASCII line is copied as it is.
  const bool ascii_as_is = encoding == TextEncoding::kAnsi || encoding == TextEncoding::kUtf8;

  std::string chunk;
  chunk.reserve(kSaveChunk * 2);
  chunk.append(ByteOrderMark(encoding));
  const auto flush_when_full = [&] {
    if (chunk.size() >= kSaveChunk) {
      write(chunk);
      chunk.clear();
    }
  };
  for (const Span& span : lines_) {
    std::string_view line(storage_.data() + span.offset, span.length);
    if (ascii_as_is && line.size() <= kSaveChunk && AsciiPrefixLength(line) == line.size()) {
      chunk.append(line).append(line_break);
      flush_when_full();
      continue;
    }
    // A long line goes in pieces cut between characters, so that the chunk
    // never grows beyond its size.
    while (line.size() > kSaveChunk) {
      std::size_t cut = kSaveChunk;
      while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
      AppendEncoded(encoding, line.substr(0, cut), chunk);
      line.remove_prefix(cut);
      flush_when_full();
    }
    AppendEncoded(encoding, line, chunk);
    chunk.append(line_break);
    flush_when_full();
  }
  write(chunk);
  if (file.Commit() != 0) throw Failure(ErrorKind::kWriteError, "Stream write error");
}

}  // namespace orvelle
