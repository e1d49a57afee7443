// The source list: the distinct source names in the order in which markers
// first name them. A source's index is its place in "sources" and the value
// that "mappings" refers to.
//
// Lookup ignores letter case under the user's locale and only matches a name
// of the same length in UTF-16 code units; the first matching name wins, so
// every name keeps the spelling in which it was met first. A hash table on the
// platform's caseless key keeps the lookup from growing with the list: each
// slot holds the chain of sources whose keys share a hash, in list order, and
// the first of them that compares equal is the answer. Spellings met before
// are answered from a map by exact spelling, so that building a key and
// comparing without regard to case happen once per spelling. Names are kept
// in large blocks of their own, so a list of many sources costs few
// allocations.
#ifndef ORVELLE_ENCODER_SOURCE_LIST_H_
#define ORVELLE_ENCODER_SOURCE_LIST_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/byte_buffer.h"
#include "platform/platform.h"

namespace orvelle {

/// One record per registered source.
struct Tfilemappings {
  std::string_view filename;    ///< the name as first registered, kept by the list
  std::int32_t fileindex = 0;   ///< its index in the list
  std::int32_t lastoffset = 0;  ///< 0-based source line of its latest mapped group
};

class SourceList {
 public:
  /// Index of the first source whose name matches `name` without regard to
  /// letter case, or -1.
  std::int32_t IndexOf(std::string_view name);

  /// Appends a record for `name`, which no source may match yet (IndexOf
  /// gave -1), and returns its index.
  std::int32_t Add(std::string_view name);

  std::int32_t Count() const { return static_cast<std::int32_t>(records_.size()); }
  Tfilemappings& Get(std::int32_t index) { return records_[static_cast<std::size_t>(index)]; }
  const Tfilemappings& Get(std::int32_t index) const {
    return records_[static_cast<std::size_t>(index)];
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    std::int32_t first = -1;  // -1: the slot is free
    std::int32_t last = -1;
  };

  std::uint64_t KeyHash(std::string_view name);
  Slot* FindSlot(std::uint64_t hash);  // the slot of `hash`, or the free slot where it belongs
  void Grow();

  // Copies `text` to the name blocks; the copy stays where it is.
  std::string_view KeepText(std::string_view text);

  PodArray<Tfilemappings> records_;
  std::vector<std::uint32_t> utf16_lengths_;  // beside records_
  std::vector<std::int32_t> next_;            // beside records_: next source in its chain, or -1
  PodArray<Slot> table_;                      // open addressing; size a power of two
  struct SpellingSlot {
    const char* text;     // kept in the name blocks
    std::uint32_t size;
    std::uint32_t hash;   // the low half of the spelling's hash
    std::int32_t index;   // the answer; -1: the slot is free
  };

  static std::uint64_t SpellingHash(std::string_view text);
  // The slot that holds `text`, or the free slot where it belongs.
  SpellingSlot& FindSpelling(std::string_view text, std::uint64_t hash);
  void AddSpelling(std::string_view text, std::uint64_t hash, std::int32_t index);

  std::string key_;       // scratch for the caseless key
  std::string key_name_;  // the name whose key hash key_hash_ is
  std::uint64_t key_hash_ = 0;
  bool key_known_ = false;
  // Every spelling found so far and its answer, in an open-addressing table
  // (a power of two in size, at most half full) that holds all a lookup
  // needs, on large pages once it is large.
  PodArray<SpellingSlot> spelling_table_;
  std::size_t spelling_count_ = 0;

  // Blocks that hold names and spellings, and the free room of the last.
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t free_size_ = 0;

  // The spelling of the latest successful lookup and its answer: runs of
  // lines name one source over and over.
  std::string last_spelling_;
  std::int32_t last_index_ = -1;
};

}  // namespace orvelle

#endif  // ORVELLE_ENCODER_SOURCE_LIST_H_
