// LineList: the ordered list of text lines through which every file is read
// and written, with the encoding it remembers from the file it loaded.
//
// Lines live back to back in one buffer (the decoded file itself, after a
// load) and the list keeps only their offsets and lengths, so a large file is
// held once, without a string per line.
#ifndef ORVELLE_TEXT_LINE_LIST_H_
#define ORVELLE_TEXT_LINE_LIST_H_

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "bytes/byte_buffer.h"
#include "platform/platform.h"

namespace orvelle {

/// How a file's bytes stand for its text.
enum class TextEncoding {
  kAnsi,     ///< the system ANSI code page; no mark (EF BB BF if it is UTF-8)
  kUtf8,     ///< EF BB BF, then strict UTF-8
  kUtf16LE,  ///< FF FE, then two bytes a code unit, low byte first
  kUtf16BE,  ///< FE FF, then two bytes a code unit, high byte first
};

class LineList {
 public:
  /// The line break of the saved text.
  static constexpr std::string_view kLineBreak = "\r\n";

  std::int32_t Count() const { return static_cast<std::int32_t>(lines_.size() - first_); }

  /// Line `index` (0 <= index < Count()) in the list's text form: internal
  /// text, or the ANSI code page's bytes when holds_ansi_bytes().
  std::string_view Get(std::int32_t index) const {
    const Span& s = lines_[first_ + static_cast<std::size_t>(index)];
    return {storage_.data() + s.offset, s.length};
  }

  /// Appends `line` unchanged and returns its index.
  std::int32_t Add(std::string_view line) { return Add({line}); }

  /// Appends the concatenation of `pieces` as one line and returns its index.
  std::int32_t Add(std::initializer_list<std::string_view> pieces);

  /// Puts the lines of the split of `text` in front of all lines.
  void PrependText(std::string_view text);

  /// Removes all lines and gives their memory back; the encoding stays, the
  /// loaded file's state is forgotten.
  void Clear();

  /// Replaces all lines with the split of `text`: CR, LF and CR LF each end a
  /// line, and a break at the very end adds no empty line.
  void SetText(std::string_view text);

  /// True when some line holds `needle`, ASCII text without CR or LF.
  bool Contains(std::string_view needle) const;

  /// Reads the file at `path`: recognises its byte-order mark, remembers the
  /// encoding (even when decoding then fails) and the state in which the file
  /// was read, and replaces all lines with its split text. Throws Failure:
  /// EFOpenError when the file cannot be opened or is 2 GiB or more,
  /// EReadError when reading fails, EEncodingError when the bytes cannot be
  /// decoded. On failure the lines are unchanged.
  void LoadFromFile(std::string_view path);

  /// Replaces the file at `path` with every line followed by CR LF, in the
  /// remembered encoding (the ANSI code page when nothing was loaded), with
  /// that encoding's byte-order mark. The earlier file stays intact until the
  /// new one is complete. Saved to the path it was loaded from, the file
  /// replaces that file only if no other program changed it since the load.
  /// Throws Failure: EFCreateError when the file cannot be created or put in
  /// place, or was changed by another program meanwhile (the other program's
  /// file is kept); EWriteError when writing fails.
  void SaveToFile(std::string_view path) const;

  /// True when the last load met a UTF-16 text with an odd last byte, which
  /// it dropped.
  bool dropped_odd_byte() const { return dropped_odd_byte_; }

  /// The encoding remembered from the last load, if any.
  std::optional<TextEncoding> encoding() const { return encoding_; }

  /// True when the lines hold the bytes of a file in the ANSI code page as
  /// they were read, not internal text. That happens when every byte of the
  /// code page is one character that converts back to the same byte: the
  /// bytes then stand for the text exactly, loading needs no decoding and
  /// saving copies them. Lines added later are stored in the same form.
  bool holds_ansi_bytes() const { return ansi_bytes_; }

  /// `piece`, a part of a line, as internal text: itself, or its decoded form
  /// built in `scratch` when the list holds ANSI bytes and it is not ASCII.
  std::string_view Decoded(std::string_view piece, ByteBuffer& scratch) const;

 private:
  struct Span {
    std::uint32_t offset;
    std::uint32_t length;
  };

  // Appends the concatenation of `pieces` to the storage behind a separator,
  // so that no search of the storage can match across two lines.
  Span Store(std::initializer_list<std::string_view> pieces);
  // Appends the lines of storage_[begin, end) to `lines`.
  void Split(std::size_t begin, std::size_t end, PodArray<Span>& lines) const;
  // Makes lines_ the split of storage_[begin, end), with room in front of it.
  void SplitAll(std::size_t begin);
  // The lines in order.
  const Span* begin_lines() const { return lines_.begin() + first_; }
  const Span* end_lines() const { return lines_.end(); }

  ByteBuffer storage_;
  std::size_t text_begin_ = 0;  // where the text starts in storage_ (after a mark)
  PodArray<Span> lines_;
  std::size_t first_ = 0;  // lines_[0, first_) is free room for lines put in front
  std::optional<TextEncoding> encoding_;
  bool ansi_bytes_ = false;
  bool dropped_odd_byte_ = false;
  // The path last loaded and the state its file was read in, until the
  // lines are cleared or saved there.
  std::string loaded_path_;
  mutable std::optional<platform::FileState> loaded_state_;
};

/// The byte-order mark that a file in `encoding` starts with (may be empty).
std::string_view ByteOrderMark(TextEncoding encoding);

}  // namespace orvelle

#endif  // ORVELLE_TEXT_LINE_LIST_H_
