// The source list: the distinct source names in the order in which markers
// first name them. A source's index is its place in "sources" and the value
// that "mappings" refers to.
//
// Lookup ignores letter case under the user's locale and only matches a name
// of the same length in UTF-16 code units; the first matching name wins, so
// every name keeps the spelling in which it was met first. A list told to
// compare exactly (CompareExactly, for file systems that tell names apart by
// case) matches a name of the same bytes only, and its key is the name.
//
// One open-addressing table finds a name in time that does not grow with the
// list. It is keyed by the platform's caseless key of a name together with its
// UTF-16 length, hashed with a seed drawn afresh for every list, so that names
// chosen to collide in one run scatter in the next. Each slot is four bytes:
// a source's index and a few bits of its hash, which spare most comparisons
// with a source that merely shares the probe run. Sources enter the table in
// list order and nothing leaves it, so along any probe run the sources of one
// key stand in list order and the first that compares equal is the answer.
//
// Making a caseless key can cost a call into the system, so a cache of fixed
// size, indexed by the hash of the exact spelling, answers the spellings met
// lately, variants included; runs of lines that name one source are answered
// by the latest entry alone. The table grows by doubling once it is three
// quarters full. Names are kept in large blocks of their own.
#ifndef ORVELLE_ENCODER_SOURCE_LIST_H_
#define ORVELLE_ENCODER_SOURCE_LIST_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/byte_buffer.h"

namespace orvelle {

/// One record per registered source.
struct Tfilemappings {
  std::string_view filename;    ///< the name as first registered, kept by the list
  std::int32_t fileindex = 0;   ///< its index in the list
  std::int32_t lastoffset = 0;  ///< 0-based source line of its latest mapped group
};

/// 64-bit hashes of byte strings that depend on a seed throughout: without
/// the seed, which texts collide cannot be told in advance.
class SeededHash {
 public:
  explicit SeededHash(std::uint64_t seed);
  std::uint64_t operator()(std::string_view bytes) const;

 private:
  std::uint64_t start_;
  std::uint64_t factor_;
};

class SourceList {
 public:
  /// An empty list whose hashes take their seed from the system's random
  /// source.
  SourceList();

  /// An empty list with a chosen seed, for tests that need to know it.
  explicit SourceList(std::uint64_t seed);

  /// Index of the first source whose name matches `name` without regard to
  /// letter case (or exactly, see CompareExactly), or -1.
  std::int32_t IndexOf(std::string_view name);

  /// Matches names from now on only when their bytes are the same. Called
  /// before the first Add.
  void CompareExactly() { exact_ = true; }

  /// Names that lie wholly inside one of `texts` are kept as views into it
  /// instead of being copied: the caller keeps those texts alive and
  /// unchanged for as long as the list lives.
  void KeepNamesIn(std::vector<std::string_view> texts) { kept_texts_ = std::move(texts); }

  /// Appends a record for `name`, which no source may match yet (IndexOf
  /// gave -1), and returns its index.
  std::int32_t Add(std::string_view name);

  /// Keeps from now on, for each source added, the 0-based JavaScript line
  /// whose marker registered it (SetFirstLine), for the warnings about a
  /// source. Only a run that warns about the sources asks for it: a file
  /// that names millions of sources would pay four bytes a source otherwise.
  void KeepFirstLines() { keep_first_lines_ = true; }

  /// Records `line` as the first line of source `index` when first lines
  /// are kept and none is recorded for it yet.
  void SetFirstLine(std::int32_t index, std::int32_t line) {
    if (!keep_first_lines_) return;
    const auto i = static_cast<std::size_t>(index);
    while (first_lines_.size() < i) first_lines_.PushBack(0);
    if (first_lines_.size() == i) first_lines_.PushBack(line);
  }

  /// The line recorded for source `index`; 0 when none was.
  std::int32_t FirstLine(std::int32_t index) const {
    const auto i = static_cast<std::size_t>(index);
    return i < first_lines_.size() ? first_lines_[i] : 0;
  }

  /// Takes now the memory that the list needs to hold `count` sources in
  /// all (their records, first lines when kept, the table as it grows),
  /// untouched, and gives it back when the first source is added, which
  /// then has that room; names that are copied rather than kept as views
  /// come on top. Throws std::bad_alloc.
  void Reserve(std::size_t count);

  std::int32_t Count() const { return static_cast<std::int32_t>(records_.size()); }
  Tfilemappings& Get(std::int32_t index) { return records_[static_cast<std::size_t>(index)]; }
  const Tfilemappings& Get(std::int32_t index) const {
    return records_[static_cast<std::size_t>(index)];
  }

  /// The hash under which the table files `name`: equal for every name that
  /// matches it (the hash of its bytes when the list compares exactly).
  std::uint64_t CaselessHash(std::string_view name);

  /// Table slots looked at by every lookup and insertion so far: a measure
  /// of the work, for tests and benchmarks.
  std::uint64_t probes() const { return probes_; }

 private:
  // A spelling met lately and its answer, in one cache line. A spelling of
  // up to kInline bytes is kept here; a longer one only when it is the
  // source's first spelling, which the record keeps.
  static constexpr std::size_t kInline = 52;
  struct Recent {
    std::uint32_t check = 0;  // the high half of the spelling's hash
    std::int32_t index = -1;  // -1: empty
    std::uint32_t size = 0;
    char text[kInline];
  };
  // The entry of the spelling with hash `spelling`.
  Recent& RecentFor(std::uint64_t spelling);
  std::string_view Spelling(const Recent& recent) const;
  bool Holds(const Recent& recent, std::uint64_t spelling, std::string_view name) const;
  // Puts the answer in `recent` unless the spelling cannot be kept; true when
  // it did.
  bool Remember(Recent& recent, std::uint64_t spelling, std::string_view name, std::int32_t index);

  std::uint64_t CaselessHash(std::string_view name, std::size_t utf16_length);
  // The index of the first source that matches `name`, which has `hash`
  // (CaselessHash) and `utf16_length`, or -1.
  std::int32_t Find(std::string_view name, std::uint64_t hash, std::size_t utf16_length);
  // Puts source `index`, of `hash`, at the end of its probe run.
  void Insert(std::int32_t index, std::uint64_t hash);
  // Doubles the table and files every source anew, in list order.
  void Grow();
  // Copies `name` to the name blocks; the copy stays where it is.
  std::string_view KeepName(std::string_view name);

  SeededHash hash_;
  bool exact_ = false;                        // see CompareExactly
  std::vector<std::string_view> kept_texts_;  // see KeepNamesIn
  PodArray<Tfilemappings> records_;
  bool keep_first_lines_ = false;       // see KeepFirstLines
  PodArray<std::int32_t> first_lines_;  // one per source when kept
  PodArray<std::uint32_t> table_;       // size a power of two; 0 marks a free slot
  ByteBuffer room_;                     // see Reserve: given back when a source is added
  std::unique_ptr<Recent[]> recent_;
  std::string key_;  // scratch for a caseless key

  // The name that IndexOf found missing last, and its hash: Add comes next.
  std::string missing_;
  std::uint64_t missing_hash_ = 0;
  std::uint64_t missing_spelling_ = 0;
  bool missing_known_ = false;

  const Recent* last_ = nullptr;  // the entry of the latest answer, if any
  std::uint64_t probes_ = 0;

  // Blocks that hold the names, and the free room of the last.
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t free_size_ = 0;
};

}  // namespace orvelle

#endif  // ORVELLE_ENCODER_SOURCE_LIST_H_
