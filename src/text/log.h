// The console log as the core sees it: lines built from pieces.
//
// A line is assembled from text pieces (internal form) and integers (plain
// decimal, "-" before a negative value) and ended by NewLine; Done hands the
// lines ended so far to the subclass, EndLine does both. What happens to
// handed lines (conversion, writing out, or capture in a test) is up to the
// subclass, which may refuse them with a Failure; refused lines are dropped.
//
// The writer works like a buffered output stream: each piece is compared
// with the room left in the buffer and copied straight in when it fits (the
// fast path, a few instructions for a short piece); otherwise one
// out-of-line routine makes room. No caller counts bytes ahead, and no copy
// reads outside its piece or writes outside the room it checked.
#ifndef ORVELLE_TEXT_LOG_H_
#define ORVELLE_TEXT_LOG_H_

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

#include "bytes/attributes.h"
#include "bytes/decimal.h"
#include "bytes/utf.h"

namespace orvelle {

// The fast path of a write is always inlined into its caller
// (ORVELLE_ALWAYS_INLINE), for the end of the text to stay in a register.

/// Copies `size` bytes; a piece of up to 32 bytes in at most two
/// overlapping moves of fixed size, each inside the piece and the target.
ORVELLE_ALWAYS_INLINE void CopyBytes(char* to, const char* from, std::size_t size) {
  if (size > 16) {
    if (size > 32) {
      std::memcpy(to, from, size);
      return;
    }
    char head[16], tail[16];
    std::memcpy(head, from, 16);
    std::memcpy(tail, from + size - 16, 16);
    std::memcpy(to, head, 16);
    std::memcpy(to + size - 16, tail, 16);
  } else if (size >= 8) {
    std::uint64_t head, tail;
    std::memcpy(&head, from, 8);
    std::memcpy(&tail, from + size - 8, 8);
    std::memcpy(to, &head, 8);
    std::memcpy(to + size - 8, &tail, 8);
  } else if (size >= 4) {
    std::uint32_t head, tail;
    std::memcpy(&head, from, 4);
    std::memcpy(&tail, from + size - 4, 4);
    std::memcpy(to, &head, 4);
    std::memcpy(to + size - 4, &tail, 4);
  } else if (size > 0) {
    to[0] = from[0];
    to[size / 2] = from[size / 2];
    to[size - 1] = from[size - 1];
  }
}

class CommitGate;
class Log;

/// Text that the caller has found to be ASCII, written without a second look.
struct AsciiPiece {
  std::string_view text;
};

/// The pieces of one statement written into a log: `log << a << b` makes
/// one of these, which keeps the end of the text and of the room in
/// variables of its own while the pieces go in (where bytes stored through
/// a pointer cannot overwrite them) and gives the end back to the log at the
/// end of the statement.
///
/// Each write checks the room once against the most its pieces can take: a
/// text piece its size, a literal its length, a number kMaxDecimalSize. The
/// sum comes from the pieces' types and sizes, never from the caller.
class LogPieces {
 public:
  LogPieces(const LogPieces&) = delete;
  LogPieces& operator=(const LogPieces&) = delete;
  ORVELLE_ALWAYS_INLINE ~LogPieces();

  /// One more piece: a text from outside the program (std::string_view, a
  /// name, a line of a file), such a text already known to be ASCII
  /// (AsciiPiece), a literal of the program's own (which must be ASCII), or
  /// a number.
  template <typename Piece>
  ORVELLE_ALWAYS_INLINE LogPieces& operator<<(const Piece& piece) {
    Write(piece);
    return *this;
  }

  /// Several pieces with one check of the room.
  template <typename... Pieces>
  ORVELLE_ALWAYS_INLINE void Write(const Pieces&... pieces) {
    const std::size_t most = (MostSize(pieces) + ...);
    if (most > Room()) [[unlikely]]
      MakeRoom(most);
    char* p = cur_;
    ((p = Put(p, pieces)), ...);
    cur_ = p;
  }

 private:
  friend class Log;
  ORVELLE_ALWAYS_INLINE explicit LogPieces(Log& log);
  template <typename Piece>
  ORVELLE_ALWAYS_INLINE LogPieces(Log& log, const Piece& first) : LogPieces(log) {
    Write(first);
  }

  // The piece that ends a line: the log's line end.
  enum LineEnd { kLineEnd };

  // The most bytes each kind of piece takes.
  static std::size_t MostSize(std::string_view text) { return text.size(); }
  static std::size_t MostSize(AsciiPiece piece) { return piece.text.size(); }
  template <std::size_t N>
  static constexpr std::size_t MostSize(const char (&)[N]) {
    return N - 1;
  }
  static constexpr std::size_t MostSize(std::int32_t) { return kMaxDecimalSize; }
  static constexpr std::size_t MostSize(LineEnd) { return 2; }

  // Each piece copied at `p`, inside the room checked; returns the end.
  ORVELLE_ALWAYS_INLINE char* Put(char* p, std::string_view text) {
    if (ascii_) ascii_ = IsAsciiText(text);
    return Copy(p, text.data(), text.size());
  }
  ORVELLE_ALWAYS_INLINE char* Put(char* p, AsciiPiece piece) {
    return Copy(p, piece.text.data(), piece.text.size());
  }
  template <std::size_t N>
  ORVELLE_ALWAYS_INLINE char* Put(char* p, const char (&literal)[N]) {
    return Copy(p, literal, N - 1);
  }
  ORVELLE_ALWAYS_INLINE char* Put(char* p, std::int32_t value) {
    assert(kMaxDecimalSize <= static_cast<std::size_t>(end_ - p));
    return WriteDecimal(p, value);
  }
  ORVELLE_ALWAYS_INLINE char* Put(char* p, LineEnd);
  ORVELLE_ALWAYS_INLINE char* Copy(char* p, const char* data, std::size_t size) {
    assert(size <= static_cast<std::size_t>(end_ - p));
    CopyBytes(p, data, size);
    return p + size;
  }

  std::size_t Room() const { return static_cast<std::size_t>(end_ - cur_); }
  // The slow path. It hands the log the end of the text and takes back the
  // new end and room as values, so that the pieces object never has its
  // address taken and its two pointers stay in registers.
  ORVELLE_ALWAYS_INLINE void MakeRoom(std::size_t size);

  Log& log_;
  char* cur_;
  char* end_;
  bool ascii_ = true;
};

class Log {
 public:
  virtual ~Log() = default;

  /// The first piece of a line or of more of it; see LogPieces.
  template <typename Piece>
  ORVELLE_ALWAYS_INLINE LogPieces operator<<(const Piece& piece) {
    return LogPieces(*this, piece);
  }

  /// Writes a whole line, its pieces and its end, with one check of the
  /// room; it is handed over with the next Done.
  template <typename... Pieces>
  ORVELLE_ALWAYS_INLINE void Line(const Pieces&... pieces) {
    {
      LogPieces line(*this);
      line.Write(pieces..., LogPieces::kLineEnd);
    }
    ++ended_;
  }

  /// Ends the current line; it is handed over with the next Done.
  ORVELLE_ALWAYS_INLINE void NewLine() {
    if (2 > static_cast<std::size_t>(end_ - cur_)) [[unlikely]]
      MakeRoom(2);
    cur_ = PutLineEnd(cur_);
    ++ended_;
  }

  /// Hands the lines ended since the last hand-over to LinesDone, at once,
  /// unless KeepAsciiBelow lets them wait. If LinesDone throws, the lines it
  /// was handed are dropped, so a refused line never leaks into the next one.
  void Done() {
    if (line_ascii_ && text().size() < keep_ascii_below_) [[likely]]
      return;
    HandOver();
  }

  /// Ends the current line and hands it over with any ended before it.
  void EndLine() {
    NewLine();
    Done();
  }

  /// Holds every line ended from now on until `gate` is settled, for a log
  /// written on one thread while another saves a file: lines ended before
  /// are handed over first. Held lines stay in the text (the subclass may
  /// take them over, but keeps them there while holding() is true); at most
  /// `limit` bytes of them wait, and a line that goes past them waits until
  /// the gate is settled. Once it is committed, lines go their usual way;
  /// once it is abandoned, every line held or ended from then on is dropped.
  /// Only a log whose lines are read is held (see Reporter::Hold). May
  /// throw what handing over throws.
  void Hold(CommitGate& gate, std::size_t limit);

  /// Ends the hold, once the thread that wrote under it is done: lines still
  /// held are handed over when the gate was committed, dropped otherwise.
  /// May throw what handing over throws.
  void Unhold();

 protected:
  /// `line_end`, one or two bytes, is what ends every line of this log.
  explicit Log(std::string_view line_end);

  /// Takes over `count` complete lines, each ended by line_end(), that
  /// occupy text()[start, end) and are plain ASCII when `ascii` is true: the
  /// subclass may rewrite them in place and take finished text away with
  /// TakeText. May throw Failure; the lines are then dropped.
  virtual void LinesDone(std::size_t start, int count, bool ascii) = 0;

  std::string_view line_end() const { return {line_end_, line_end_size_}; }

  /// True while the log holds its lines (Hold): LinesDone may convert the
  /// lines in place but must leave them in the text.
  bool holding() const { return gate_ != nullptr; }

  /// From now on, Done hands ASCII lines over only once the text reaches
  /// `size` bytes (or with a line that is not ASCII): for a subclass that
  /// would do nothing with them before. Lines kept so far go with the next
  /// hand-over. The default, 0, hands over at every Done.
  void KeepAsciiBelow(std::size_t size) {
    (gate_ != nullptr ? keep_before_hold_ : keep_ascii_below_) = size;
  }

  /// All text that has not been taken away yet, the current line at its end.
  std::string_view text() const {
    return {begin_.get(), static_cast<std::size_t>(cur_ - begin_.get())};
  }

  /// Appends bytes to the output text.
  void Put(const char* data, std::size_t size) {
    if (size > static_cast<std::size_t>(end_ - cur_)) MakeRoom(size);
    std::memcpy(cur_, data, size);
    cur_ += size;
  }

  /// Cuts the output text back to `size` bytes.
  void Truncate(std::size_t size) {
    assert(size <= text().size());
    cur_ = begin_.get() + size;
  }

  /// Removes all text; only between hand-overs.
  void TakeText() {
    cur_ = begin_.get();
    done_ = 0;
  }

 private:
  friend class LogPieces;

  // Makes room for `size` more bytes, keeping the text; the one way out of
  // every write's fast path.
  void MakeRoom(std::size_t size);
  // The end of the text and of the room after the text was cut at `cur` and
  // room made for `size` more bytes.
  struct Span {
    char* cur;
    char* end;
  };
  ORVELLE_NOINLINE ORVELLE_COLD Span MakeRoomAt(char* cur, std::size_t size);
  // The part of Done that hands lines over.
  void HandOver();
  // Drops the lines from `start` on that LinesDone refused.
  void Drop(std::size_t start);
  // Under a hold, whether the lines ended so far may be handed over now;
  // waits for the gate when they fill the room the hold allows.
  bool PassGate();
  // Forgets the lines held since the hold began.
  void DropHeld();
  // Ends the hold's effect on how lines are kept.
  void EndHold();
  // Writes the line end at `p`, which has room for two bytes; returns its end.
  char* PutLineEnd(char* p) const {
    p[0] = line_end_[0];
    p[1] = line_end_[1];
    return p + line_end_size_;
  }

  char line_end_[2];
  std::size_t line_end_size_;

  std::unique_ptr<char[]> begin_;  // the buffer: text, then free room up to end_
  char* cur_ = nullptr;            // the end of the text
  char* end_ = nullptr;
  std::size_t done_ = 0;  // where the lines not handed over yet start
  int ended_ = 0;         // how many of them are ended
  bool line_ascii_ = true;
  std::size_t keep_ascii_below_ = 0;  // see KeepAsciiBelow
  // The hold: its gate (null when there is none), where its lines start,
  // the room they may take, and keep_ascii_below_ as it was before it.
  CommitGate* gate_ = nullptr;
  std::size_t hold_start_ = 0;
  std::size_t hold_limit_ = 0;
  std::size_t keep_before_hold_ = 0;
};

LogPieces::LogPieces(Log& log) : log_(log), cur_(log.cur_), end_(log.end_) {}

LogPieces::~LogPieces() {
  log_.cur_ = cur_;
  if (!ascii_) log_.line_ascii_ = false;
}

char* LogPieces::Put(char* p, LineEnd) {
  assert(2 <= static_cast<std::size_t>(end_ - p));
  return log_.PutLineEnd(p);
}

void LogPieces::MakeRoom(std::size_t size) {
  const Log::Span room = log_.MakeRoomAt(cur_, size);
  cur_ = room.cur;
  end_ = room.end;
}

/// A Log that keeps every line, for tests and for callers that want the text.
class CaptureLog : public Log {
 public:
  CaptureLog() : Log("\n") {}

  /// The lines so far, each ended by "\n".
  std::string_view text() const { return Log::text(); }

 protected:
  void LinesDone(std::size_t, int, bool) override {}
};

}  // namespace orvelle

#endif  // ORVELLE_TEXT_LOG_H_
