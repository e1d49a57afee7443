#include "text/line_list.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

#include "bytes/utf.h"
#include "text/failure.h"
#include "text/save_file.h"

namespace orvelle {
namespace {

// Bytes collected before each write of a save.
constexpr std::size_t kSaveChunk = 128 << 10;

[[noreturn]] void ThrowOpenError(std::string_view path, int error) {
  throw Failure(ErrorKind::kFOpenError, "Cannot open file \"" + platform::FullPath(path) + "\". " +
                                            platform::ErrorText(error));
}

[[noreturn]] void ThrowUndecodable() {
  throw Failure(ErrorKind::kEncodingError,
                "No mapping for the Unicode character exists in the target multi-byte code page");
}

// The refusal of a file without a mark that was to be read as UTF-8: where
// its first byte that is not UTF-8 lies (the offset from the file's start,
// the 1-based line that CR, LF and CR LF count), and the reading that takes
// such a file.
[[noreturn]] void ThrowNotUtf8(std::string_view path, std::string_view bytes) {
  const std::size_t offset = WellFormedUtf8Length(bytes);
  std::size_t line = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    if (bytes[i] == '\n' || (bytes[i] == '\r' && (i + 1 == offset || bytes[i + 1] != '\n'))) {
      ++line;
    }
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  const auto byte = static_cast<unsigned char>(bytes[offset]);
  throw Failure(ErrorKind::kEncodingError,
                "Cannot read file \"" + platform::FullPath(path) + "\" as UTF-8: byte 0x" +
                    kHex[byte >> 4] + kHex[byte & 15] + " at offset " + std::to_string(offset) +
                    " (line " + std::to_string(line) +
                    ") is not UTF-8; --encoding=auto reads such a file in the ANSI code page");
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

// Collects the bytes of a save and writes them out a chunk at a time.
class LineWriter::Buffer {
 public:
  explicit Buffer(platform::OutputFile& file) : file_(file), buffer_(new char[kSaveChunk * 2]) {}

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

  /// The bytes written out so far.
  std::uint64_t written() const { return written_; }

 private:
  void WriteOut() {
    if (size_ > 0) Write(buffer_.get(), size_);
    size_ = 0;
  }
  void Write(const char* data, std::size_t size) {
    WriteSave(file_, data, size);
    written_ += size;
  }

  platform::OutputFile& file_;
  std::unique_ptr<char[]> buffer_;
  std::size_t size_ = 0;
  std::uint64_t written_ = 0;
};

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

UnmarkedReading ReadUnmarked(std::string_view bytes, InputEncoding rule) {
  switch (rule) {
    case InputEncoding::kAnsi:
      break;
    case InputEncoding::kUtf8:
      return IsWellFormedUtf8(bytes) ? UnmarkedReading::kUtf8 : UnmarkedReading::kNotUtf8;
    case InputEncoding::kAuto: {
      // ASCII reads the same either way and stays in the ANSI code page.
      const std::size_t ascii = AsciiPrefixLength(bytes);
      if (ascii == bytes.size()) break;
      return IsWellFormedUtf8(bytes.substr(ascii)) ? UnmarkedReading::kUtf8
                                                   : UnmarkedReading::kAnsiNotUtf8;
    }
  }
  return UnmarkedReading::kAnsi;
}

TextEncoding EncodingOfMark(std::string_view bytes, std::size_t& mark) {
  for (const TextEncoding encoding :
       {TextEncoding::kUtf8, TextEncoding::kUtf16LE, TextEncoding::kUtf16BE}) {
    const std::string_view bom = ByteOrderMark(encoding);
    if (bytes.starts_with(bom)) {
      mark = bom.size();
      return encoding;
    }
  }
  mark = 0;
  return TextEncoding::kAnsi;
}

LineWriter::LineWriter(std::string_view path, TextEncoding encoding, bool mark,
                       const std::optional<platform::FileState>& expected, LineEnd line_end)
    : path_(path), encoding_(encoding) {
  CreateSave(file_, path, expected);
  out_ = std::make_unique<Buffer>(file_);
  std::string line_break;
  AppendEncoded(encoding, line_end == LineEnd::kLf ? "\n" : LineList::kLineBreak, line_break);
  std::memcpy(break_, line_break.data(), line_break.size());  // CR LF is two code units at most
  break_size_ = line_break.size();
  if (mark) out_->Put(ByteOrderMark(encoding));
}

LineWriter::~LineWriter() = default;

LineWriter& LineWriter::operator<<(std::string_view text) {
  // ASCII text is the same bytes in UTF-8 and in every ANSI code page.
  if ((encoding_ == TextEncoding::kAnsi || encoding_ == TextEncoding::kUtf8) &&
      AsciiPrefixLength(text) == text.size()) {
    out_->Put(text);
    return *this;
  }
  // Converted in pieces cut between characters, so that the converted text
  // never grows beyond a chunk or so.
  while (!text.empty()) {
    std::size_t cut = std::min(text.size(), kSaveChunk);
    while (cut < text.size() && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
      --cut;
    }
    if (cut == 0) cut = std::min(text.size(), kSaveChunk);  // no character starts in reach
    converted_.clear();
    AppendEncoded(encoding_, text.substr(0, cut), converted_);
    out_->Put(converted_);
    text.remove_prefix(cut);
  }
  return *this;
}

void LineWriter::EndLine() { out_->Put({break_, break_size_}); }

void LineWriter::WriteLine(std::string_view line) {
  switch (encoding_) {
    case TextEncoding::kAnsi:
    case TextEncoding::kUtf8:
      if (AsciiPrefixLength(line) == line.size()) {
        out_->PutLine(line, break_, break_size_);
        return;
      }
      break;
    case TextEncoding::kUtf16LE:
    case TextEncoding::kUtf16BE:
      if (line.size() <= kSaveChunk / 2) {
        // Straight into the buffer: never more than two bytes a byte of text.
        char* const room = out_->Room(line.size() * 2 + sizeof break_);
        const std::size_t size = EncodeUtf16(line, encoding_ == TextEncoding::kUtf16BE, room);
        std::memcpy(room + size, break_, sizeof break_);
        out_->Keep(size + break_size_);
        return;
      }
      break;
  }
  *this << line;
  EndLine();
}

std::int64_t LineWriter::WriteBytesLines(std::string_view bytes) {
  if (bytes.empty()) return 0;
  // The breaks are replaced straight into the buffer, a piece at a time; a
  // piece takes twice its size at most (a text of breaks alone) and is never
  // cut between the CR and the LF of one break.
  constexpr std::size_t kPiece = kSaveChunk / 2;
  std::size_t breaks = 0;
  const bool ends_with_break = bytes.back() == '\n' || bytes.back() == '\r';
  while (!bytes.empty()) {
    std::size_t cut = std::min(bytes.size(), kPiece);
    if (cut < bytes.size() && bytes[cut - 1] == '\r' && bytes[cut] == '\n') ++cut;
    char* const room = out_->Room(2 * cut + 16);
    out_->Keep(ReplaceLineBreaks(bytes.substr(0, cut), break_, break_size_, room, breaks));
    bytes.remove_prefix(cut);
  }
  if (!ends_with_break) out_->Put({break_, break_size_});  // the last line's
  return static_cast<std::int64_t>(breaks) + (ends_with_break ? 0 : 1);
}

std::optional<platform::FileState> LineWriter::Commit(std::uint64_t limit) {
  out_->Finish();
  if (out_->written() >= limit) {
    throw Failure(ErrorKind::kWriteError, "Stream write error",
                  platform::ErrorText(platform::FileTooLargeError()));
  }
  return CommitSave(file_, path_);
}

void LineList::Store(std::string_view text, ByteBuffer& out) const {
  if (ansi_bytes_ && AsciiPrefixLength(text) != text.size()) {
    std::string bytes;
    platform::AppendAnsiBytes(text, bytes);
    out.Append(bytes);
  } else {
    out.Append(text);
  }
}

std::string_view LineList::DecodeBytes(std::string_view bytes, ByteBuffer& scratch) {
  scratch.Clear();
  scratch.Append(bytes);
  platform::DecodeAnsi(scratch);
  return scratch.view();
}

std::int32_t LineList::Count() const {
  std::int32_t count = 0;
  for (const std::string_view part : Parts()) {
    LineScanner lines(part);
    for (std::string_view line; lines.Next(line);) ++count;
  }
  return count;
}

void LineList::Add(std::string_view line) {
  Store(line, back_);
  back_.Append("\n");
}

ByteBuffer LineList::StoredLines(std::string_view text) const {
  ByteBuffer stored;
  Store(text, stored);
  ByteBuffer lines_out;
  LineScanner lines(stored.view());
  for (std::string_view line; lines.Next(line);) {
    lines_out.Append(line);
    lines_out.Append("\n");
  }
  return lines_out;
}

void LineList::PrependText(std::string_view text) {
  ByteBuffer front = StoredLines(text);
  front.Append(front_.view());
  front_ = std::move(front);
}

bool LineList::FirstLineStartsWith(std::string_view prefix) const {
  for (const std::string_view part : Parts()) {
    if (!part.empty()) return part.starts_with(prefix);
  }
  return false;
}

void LineList::ReplaceLines(std::int32_t index, std::int32_t count, std::string_view text) {
  // Where line `line` of the loaded text starts: after the break of the line
  // before it, or the text's end when the text has fewer lines.
  const std::string_view loaded = text_.view().substr(text_begin_);
  const auto line_start = [loaded](std::int32_t line) {
    LineScanner lines(loaded);
    std::string_view current;
    for (std::int32_t i = 0; i < line; ++i) {
      if (!lines.Next(current)) return loaded.size();
    }
    if (line == 0) return std::size_t{0};
    std::size_t end = static_cast<std::size_t>(current.data() - loaded.data()) + current.size();
    if (end < loaded.size() && loaded[end] == '\r') ++end;
    if (end < loaded.size() && loaded[end] == '\n') ++end;
    return end;
  };
  const std::size_t begin = line_start(index);
  splice_begin_ = text_begin_ + begin;
  splice_end_ = std::max(splice_begin_, text_begin_ + line_start(index + count));
  ReplacedText(text);
}

void LineList::ReplacedText(std::string_view text) { spliced_ = StoredLines(text); }

void LineList::Clear() {
  front_.Release();
  text_.Release();
  text_begin_ = 0;
  NoSplice();
  spliced_.Release();
  back_.Release();
  ansi_bytes_ = false;
  dropped_odd_byte_ = false;
  not_utf8_ = false;
  loaded_path_.clear();
  loaded_state_.reset();
}

void LineList::SetText(std::string_view text) {
  ByteBuffer copy;
  copy.Append(text);
  Clear();
  text_ = std::move(copy);
  NoSplice();
}

bool LineList::Contains(std::string_view needle) const {
  for (const std::string_view part : Parts()) {
    if (FindText(part, needle) != std::string_view::npos) return true;
  }
  return false;
}

DecodedText DecodeText(ByteBuffer& bytes, InputEncoding unmarked, bool keep_ansi_bytes) {
  const std::string_view raw = bytes.view();
  std::size_t mark;
  const TextEncoding encoding = EncodingOfMark(raw, mark);
  DecodedText text;
  text.encoding = encoding;
  switch (encoding) {
    case TextEncoding::kAnsi: {
      const UnmarkedReading reading = ReadUnmarked(raw, unmarked);
      if (reading == UnmarkedReading::kNotUtf8) {
        text.problem = DecodeProblem::kNotUtf8;
        break;
      }
      if (reading == UnmarkedReading::kUtf8) {
        // Well-formed UTF-8 is internal text as it stands; it is saved as it
        // came, without a mark.
        text.encoding = TextEncoding::kUtf8;
        text.mark = false;
        break;
      }
      text.not_utf8 = reading == UnmarkedReading::kAnsiNotUtf8;
      text.ansi_bytes = keep_ansi_bytes && AnsiBytesAreCharacters();
      if (!text.ansi_bytes) platform::DecodeAnsi(bytes);
      break;
    }
    case TextEncoding::kUtf8:
      if (!IsWellFormedUtf8(raw.substr(mark))) {
        text.problem = DecodeProblem::kBadUtf8;
        break;
      }
      text.begin = mark;  // the text starts after the mark; no need to move it
      break;
    case TextEncoding::kUtf16LE:
    case TextEncoding::kUtf16BE:
      if (raw.size() == mark + 1) {
        text.problem = DecodeProblem::kLoneUtf16Byte;
        break;
      }
      text.dropped_odd_byte = (raw.size() - mark) % 2 != 0;
      DecodeUtf16InPlace(bytes, mark, encoding == TextEncoding::kUtf16BE);
      break;
  }
  return text;
}

void LineList::LoadFromFile(std::string_view path, InputEncoding unmarked) {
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
  const DecodedText file = DecodeText(bytes, unmarked, /*keep_ansi_bytes=*/true);
  // The encoding is remembered even when the text cannot be decoded in it.
  encoding_ = file.encoding;
  switch (file.problem) {
    case DecodeProblem::kNone:
      break;
    case DecodeProblem::kNotUtf8:
      ThrowNotUtf8(path, bytes.view());
    case DecodeProblem::kBadUtf8:
    case DecodeProblem::kLoneUtf16Byte:
      ThrowUndecodable();
  }
  Clear();
  encoding_ = file.encoding;
  text_ = std::move(bytes);
  text_begin_ = file.begin;
  NoSplice();
  ansi_bytes_ = file.ansi_bytes;
  dropped_odd_byte_ = file.dropped_odd_byte;
  mark_ = file.mark;
  not_utf8_ = file.not_utf8;
  loaded_path_ = path;
  loaded_state_ = read.state;
}

std::int64_t LineList::WriteTo(LineWriter& out) const {
  std::int64_t count = 0;
  for (const std::string_view part : Parts()) {
    if (ansi_bytes_) {
      count += out.WriteBytesLines(part);  // the file's bytes already
      continue;
    }
    LineScanner lines(part);
    for (std::string_view line; lines.Next(line); ++count) out.WriteLine(line);
  }
  return count;
}

std::int64_t LineList::SaveToFile(std::string_view path,
                                  const std::function<void(std::int64_t)>& before_commit,
                                  LineEnd line_end) const {
  rewritten_.reset();
  const bool loaded_here = loaded_state_ && path == loaded_path_;
  LineWriter out(path, encoding_.value_or(TextEncoding::kAnsi), mark_,
                 loaded_here ? loaded_state_ : std::nullopt, line_end);
  const std::int64_t count = WriteTo(out);
  if (before_commit) before_commit(count);
  // A file that the next load would refuse is not put in place.
  rewritten_ = out.Commit(kMaxLoadSize);
  if (loaded_here) loaded_state_.reset();  // the file read is gone
  return count;
}

}  // namespace orvelle
