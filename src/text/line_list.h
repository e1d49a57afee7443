// LineList: the ordered list of text lines through which the JavaScript file
// is read and written, with the encoding it remembers from the file it loaded; and
// LineWriter, which writes a text file line by line in such an encoding.
//
// A list keeps the text of a file as it was loaded (decoded, or the bytes
// themselves where the ANSI code page allows) and nothing per line: its lines
// are found by scanning the text each time they are walked. Lines put in
// front of the text, lines put in place of some of its lines and lines added
// after it are kept in small texts of their own, one line each ended by LF.
#ifndef ORVELLE_TEXT_LINE_LIST_H_
#define ORVELLE_TEXT_LINE_LIST_H_

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bytes/byte_buffer.h"
#include "bytes/line_scan.h"
#include "platform/platform.h"
#include "text/input_encoding.h"

namespace orvelle {

/// How a file's bytes stand for its text.
enum class TextEncoding {
  kAnsi,     ///< the system ANSI code page; no mark (EF BB BF if it is UTF-8)
  kUtf8,     ///< EF BB BF, then strict UTF-8
  kUtf16LE,  ///< FF FE, then two bytes a code unit, low byte first
  kUtf16BE,  ///< FE FF, then two bytes a code unit, high byte first
};

class LineWriter;

/// What ends every line of a saved text file.
enum class LineEnd {
  kCrLf,  ///< CR LF
  kLf,    ///< LF alone
};

/// The size from which a file is refused by a load (2 GiB), and so never
/// put in place by a save of the line list.
inline constexpr std::uint64_t kMaxLoadSize = std::uint64_t{1} << 31;

class LineList {
 public:
  /// The line break of the saved text unless LineEnd::kLf is asked for.
  static constexpr std::string_view kLineBreak = "\r\n";

  /// Number of lines, counted by walking them.
  std::int32_t Count() const;

  /// The buffers that hold the lines ForEachLine gives, except the lines it
  /// decodes (non-ASCII lines of ANSI bytes): a piece of such a line lies
  /// inside one of them, which stay where they are until the list changes.
  std::vector<std::string_view> Texts() const {
    return {front_.view(), text_.view(), spliced_.view(), back_.view()};
  }

  /// Calls `visit(line)` for every line in order, `line` being its internal
  /// text without the break, valid until the next call. A visitor that also
  /// takes a bool gets `visit(line, ascii)`: `ascii` is true when the line is
  /// ASCII throughout, which the scan that finds the line learns as well.
  template <typename Visit>
  void ForEachLine(Visit&& visit) const {
    const auto call = [&visit](std::string_view line, bool ascii) {
      if constexpr (std::is_invocable_v<Visit&, std::string_view, bool>) {
        visit(line, ascii);
      } else {
        visit(line);
      }
    };
    const Pieces parts = Parts();
    // An ASCII line reads the same as text in every form the list keeps; a
    // line of ANSI bytes that is not ASCII is decoded. One place calls the
    // visitor, so that it can be taken into the loop.
    ByteBuffer scratch;
    for (const std::string_view part : parts) {
      AsciiLineScanner lines(part);
      bool ascii;
      for (std::string_view line; lines.Next(line, ascii);) {
        if (!ascii && ansi_bytes_) [[unlikely]]
          line = DecodeBytes(line, scratch);
        call(line, ascii);
      }
    }
  }

  /// Calls `visit(line)` for the lines in order, as ForEachLine does, until
  /// it returns false. True when it never did.
  template <typename Visit>
  bool ForEachLineWhile(Visit&& visit) const {
    ByteBuffer scratch;
    for (const std::string_view part : Parts()) {
      AsciiLineScanner lines(part);
      bool ascii;
      for (std::string_view line; lines.Next(line, ascii);) {
        if (!ascii && ansi_bytes_) line = DecodeBytes(line, scratch);
        if (!visit(line)) return false;
      }
    }
    return true;
  }

  /// Appends `line`, which should hold no CR or LF (a break in it would
  /// start a new line when the lines are walked).
  void Add(std::string_view line);

  /// Puts the lines of the split of `text` in front of all lines.
  void PrependText(std::string_view text);

  /// True when the first line starts with `prefix`, ASCII text without CR or
  /// LF; false when there is no line.
  bool FirstLineStartsWith(std::string_view prefix) const;

  /// Puts the lines of the split of `text` in place of `count` lines of the
  /// loaded text from its line `index` (0-based) on: `count` 0 inserts them
  /// before that line, and an `index` at or beyond the last line appends them
  /// to the text. Lines put in front do not count. One place of the text is
  /// replaced per load; ReplacedText changes what went in there.
  void ReplaceLines(std::int32_t index, std::int32_t count, std::string_view text);

  /// Puts the lines of the split of `text` in place of those that
  /// ReplaceLines put in.
  void ReplacedText(std::string_view text);

  /// Removes all lines and gives their memory back; the encoding stays.
  void Clear();

  /// Replaces all lines with the split of `text`: CR, LF and CR LF each end a
  /// line, and a break at the very end adds no empty line.
  void SetText(std::string_view text);

  /// True when some line holds `needle`, ASCII text without CR or LF.
  bool Contains(std::string_view needle) const;

  /// Reads the file at `path`: recognises its byte-order mark, remembers the
  /// encoding (even when decoding then fails) and replaces all lines with its
  /// split text. A text without a mark is read as `unmarked` says; one read
  /// as UTF-8 is saved without a mark again. Throws Failure: EFOpenError when
  /// the file cannot be opened or is 2 GiB or more, EReadError when reading
  /// fails, EEncodingError when the bytes cannot be decoded (UTF-8 after its
  /// mark, or without one under InputEncoding::kUtf8, that is not
  /// well-formed). On failure the lines are unchanged.
  void LoadFromFile(std::string_view path, InputEncoding unmarked = InputEncoding::kAnsi);

  /// Writes every line to `out` and returns how many there were. Throws
  /// Failure EWriteError.
  std::int64_t WriteTo(LineWriter& out) const;

  /// Replaces the file at `path` with every line followed by `line_end`, in
  /// the remembered encoding (the ANSI code page when nothing was loaded), with
  /// that encoding's byte-order mark. The earlier file stays intact until the
  /// new one is complete. Saved to the path it was loaded from, the file
  /// replaces that file only if no other program changed it since the load.
  /// Throws Failure: EFCreateError when the file cannot be created or put in
  /// place, or was changed by another program meanwhile (the other program's
  /// file is kept); EWriteError when writing fails, or when the file would
  /// hold kMaxLoadSize bytes or more (the earlier file stays as it was).
  /// `before_commit`, when given, is called with the number of lines once
  /// they are written and before the file is put in place; what it throws
  /// leaves the earlier file as it was. Returns the number of lines.
  std::int64_t SaveToFile(std::string_view path,
                          const std::function<void(std::int64_t)>& before_commit = nullptr,
                          LineEnd line_end = LineEnd::kCrLf) const;

  /// The file that the last SaveToFile rewrote in place (where no temporary
  /// file could be made), or nothing when it replaced the file.
  const std::optional<platform::FileState>& rewritten_in_place() const { return rewritten_; }

  /// True when the last load met a UTF-16 text with an odd last byte, which
  /// it dropped.
  bool dropped_odd_byte() const { return dropped_odd_byte_; }

  /// The encoding remembered from the last load, if any.
  std::optional<TextEncoding> encoding() const { return encoding_; }

  /// True when a save writes the encoding's byte-order mark: always, but for
  /// a UTF-8 text loaded without one.
  bool mark() const { return mark_; }

  /// True when the last load read a text without a mark in the ANSI code
  /// page because it is not UTF-8, as InputEncoding::kAuto does.
  bool not_utf8() const { return not_utf8_; }

 private:
  // The texts that hold the lines, in order: the lines put in front, the
  // loaded text up to the replaced lines, the lines put in their place, the
  // rest of the loaded text, the lines added.
  using Pieces = std::array<std::string_view, 5>;
  Pieces Parts() const {
    const std::string_view text = text_.view();
    return {front_.view(), text.substr(text_begin_, splice_begin_ - text_begin_), spliced_.view(),
            text.substr(splice_end_), back_.view()};
  }
  // No lines replaced: the loaded text goes on to its end.
  void NoSplice() { splice_begin_ = splice_end_ = text_.size(); }
  // The lines of the split of `text`, each ended by LF, in the form the list
  // keeps its text in.
  ByteBuffer StoredLines(std::string_view text) const;
  // Appends `text` to `out` in the form the list keeps its text in.
  void Store(std::string_view text, ByteBuffer& out) const;
  // `bytes` of the ANSI code page, a line, decoded in `scratch`.
  static std::string_view DecodeBytes(std::string_view bytes, ByteBuffer& scratch);

  ByteBuffer front_;  // lines put in front, each ended by LF
  ByteBuffer text_;
  std::size_t text_begin_ = 0;  // where the text starts in text_ (after a mark)
  // The lines of text_ from splice_begin_ up to splice_end_ are replaced by
  // those of spliced_ (each ended by LF); both are text_'s size when none is.
  std::size_t splice_begin_ = 0;
  std::size_t splice_end_ = 0;
  ByteBuffer spliced_;
  ByteBuffer back_;  // lines added, each ended by LF
  std::optional<TextEncoding> encoding_;
  bool mark_ = true;
  bool not_utf8_ = false;
  // True when the text is the bytes of a file in the ANSI code page as they
  // were read, not internal text. That happens when every byte of the code
  // page is one character that converts back to the same byte: the bytes
  // then stand for the text exactly, loading needs no decoding and saving
  // copies them. Lines put in front or added are kept in the same form.
  bool ansi_bytes_ = false;
  bool dropped_odd_byte_ = false;
  // The path last loaded and the state its file was read in, until the
  // lines are cleared or saved there.
  std::string loaded_path_;
  mutable std::optional<platform::FileState> loaded_state_;
  mutable std::optional<platform::FileState> rewritten_;
};

/// A text file written line by line: internal text goes in, the file gets it
/// in `encoding` with that encoding's byte-order mark and CR LF (or LF) after
/// every line. The earlier file at the path stays intact until Commit has put the
/// new one in its place; a writer destroyed before that leaves no trace.
class LineWriter {
 public:
  /// Prepares the replacement of the file at `path`, with the encoding's
  /// byte-order mark unless `mark` is false. With `expected`, the file is put
  /// in place only if the file at `path` is still in that state. Every line
  /// ends with `line_end`. Throws Failure EFCreateError when it cannot be
  /// created.
  LineWriter(std::string_view path, TextEncoding encoding, bool mark = true,
             const std::optional<platform::FileState>& expected = std::nullopt,
             LineEnd line_end = LineEnd::kCrLf);
  ~LineWriter();
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;

  /// Appends `text`, internal text of any length, to the current line.
  /// Throws Failure EWriteError.
  LineWriter& operator<<(std::string_view text);

  /// Ends the current line. Throws Failure EWriteError.
  void EndLine();

  /// `line` and its end. Throws Failure EWriteError.
  void WriteLine(std::string_view line);

  /// Writes out what is left and puts the file in place, unless it holds
  /// `limit` bytes or more (then it fails as a write beyond the file-size
  /// limit does, the target as it was). Returns the file rewritten in place,
  /// if it was (see CommitSave). Throws Failure EWriteError or EFCreateError.
  std::optional<platform::FileState> Commit(std::uint64_t limit = UINT64_MAX);

 private:
  friend class LineList;
  class Buffer;

  // The lines of `bytes`, already in the file's encoding, each with the
  // line end: CR, LF and CR LF each end a line, and a break at the very end
  // adds no empty line. Returns the number of lines.
  std::int64_t WriteBytesLines(std::string_view bytes);

  std::string path_;
  platform::OutputFile file_;
  std::unique_ptr<Buffer> out_;
  TextEncoding encoding_;
  char break_[4] = {};  // the line end in the encoding; the rest is slack
  std::size_t break_size_ = 0;
  std::string converted_;  // scratch
};

/// The byte-order mark that a file in `encoding` starts with (may be empty).
std::string_view ByteOrderMark(TextEncoding encoding);

/// The encoding that the byte-order mark at the start of `bytes` names,
/// kAnsi when they start with none; `mark` receives the mark's length.
TextEncoding EncodingOfMark(std::string_view bytes, std::size_t& mark);

/// How a text without a byte-order mark is read.
enum class UnmarkedReading {
  kAnsi,         ///< in the ANSI code page, as the rule says
  kUtf8,         ///< as UTF-8
  kAnsiNotUtf8,  ///< in the ANSI code page, because the bytes are not UTF-8
  kNotUtf8,      ///< not at all: the rule asks for UTF-8 and the bytes are not
};

/// How `bytes`, a text without a byte-order mark, is read under `rule`. Only
/// kUtf8 and kAuto look at the bytes, in one pass; kAuto reads ASCII text,
/// the same in both, in the ANSI code page.
UnmarkedReading ReadUnmarked(std::string_view bytes, InputEncoding rule);

/// Why a file's bytes give no text.
enum class DecodeProblem {
  kNone,
  kBadUtf8,        ///< not well-formed UTF-8 after a UTF-8 mark
  kLoneUtf16Byte,  ///< exactly one byte after a UTF-16 mark
  kNotUtf8,        ///< without a mark, to be read as UTF-8, and not UTF-8
};

/// A file's bytes decoded in place into internal form, and what the
/// decoding found.
struct DecodedText {
  DecodeProblem problem = DecodeProblem::kNone;
  /// The encoding the text is saved in again: the mark's (also with a
  /// problem), or kUtf8 for a text without a mark that was read as UTF-8.
  TextEncoding encoding = TextEncoding::kAnsi;
  std::size_t begin = 0;          ///< where the text starts in the bytes: after a UTF-8 mark
  bool mark = true;               ///< a save writes the encoding's mark
  bool ansi_bytes = false;        ///< ANSI bytes kept as they are, being characters
  bool dropped_odd_byte = false;  ///< an odd last byte of UTF-16 was ignored
  bool not_utf8 = false;          ///< kAuto read it in the ANSI code page, it not being UTF-8
};

/// Decodes `bytes` into internal form in place by the byte-order mark at
/// their start (EncodingOfMark): EF BB BF starts strict UTF-8, FF FE
/// and FE FF UTF-16 (an odd last byte is ignored, but a lone byte is no
/// text), anything else as `unmarked` says. With `keep_ansi_bytes`, ANSI
/// bytes stay as they are when the code page's bytes are characters (see
/// DecodedText::ansi_bytes), for a caller that writes them back. With a
/// problem, `bytes` are as they were. The one decoding rule of the
/// JavaScript file and of the source texts; never throws.
DecodedText DecodeText(ByteBuffer& bytes, InputEncoding unmarked, bool keep_ansi_bytes);

}  // namespace orvelle

#endif  // ORVELLE_TEXT_LINE_LIST_H_
