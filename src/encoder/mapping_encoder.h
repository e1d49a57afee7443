// The mapping groups: the piece of "mappings" that each JavaScript line
// contributes, ending with ";", and the state from which their relative
// fields are computed.
//
// An unmapped group is one field, VLQ(jsposn - dummylastline). A mapped group
// is that field, ",", then a four-field segment: generated column, source
// index, source line and source column, each relative to the previous mapped
// group. Every new source is registered in the source list and reported on the
// log, and every mapped group reports its bookkeeping in two log lines.
#ifndef ORVELLE_ENCODER_MAPPING_ENCODER_H_
#define ORVELLE_ENCODER_MAPPING_ENCODER_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "bytes/byte_buffer.h"
#include "encoder/source_list.h"
#include "text/log.h"
#include "text/reporter.h"

namespace orvelle {

/// The most characters that one line's group can take.
inline constexpr std::size_t kLongestGroup = 37;

/// One line's group: at most kLongestGroup characters.
class MappingGroup {
 public:
  std::string_view view() const { return {text_, size_}; }
  operator std::string_view() const { return view(); }
  bool empty() const { return size_ == 0; }

  /// Appends the group to `out`.
  void AppendTo(ByteBuffer& out) const {
    std::memcpy(out.Room(sizeof text_), text_, sizeof text_);
    out.Keep(size_);
  }
  friend bool operator==(const MappingGroup& group, std::string_view text) {
    return group.view() == text;
  }

 private:
  friend class MappingEncoder;
  char text_[40] = {};  // all 40 bytes may be copied
  std::uint8_t size_ = 0;
};

class MappingEncoder {
 public:
  explicit MappingEncoder(Reporter& reporter)
      : reporter_(reporter), log_(reporter.log()), logging_(reporter.logs()) {}

  /// The record of source `filename`, registering it (with the log line
  /// "adding source file: <name>") when no name matches; `fileindex` receives
  /// its index. Throws what the log throws.
  Tfilemappings& get_file_offset(std::string_view filename, std::int32_t& fileindex);

  /// The unmapped group of the line at `jsposn`. Throws Failure on overflow.
  MappingGroup encode_one_null(std::int32_t jsposn);

  /// Appends encode_one_null(jsposn) to `out`, written there directly: the
  /// step of most lines in the marker scan. Throws Failure on overflow,
  /// `out` then unchanged.
  void append_one_null(std::int32_t jsposn, ByteBuffer& out);

  /// The mapped group for the five values. Throws Failure from
  /// EncodeBase64VLQ; the group counts only when all five fields encoded.
  MappingGroup encode_one_basic(std::int32_t jsposn, std::int32_t jscol, std::int32_t jsfile,
                                std::int32_t srclinenum, std::int32_t srccolnum);

  /// The mapped group of JavaScript line `jslinenum` for source `filename`,
  /// 1-based line `linenum`: registers the source, logs the bookkeeping and
  /// moves the state. A Failure in these steps is logged as "<kind>: <message>"
  /// and the line then gets its unmapped group instead, unless the group was
  /// already complete; only a failure of that log line itself escapes.
  MappingGroup encode_one_mapping(std::string_view filename, std::int32_t jslinenum,
                                  std::int32_t jsposn, std::int32_t linenum, std::int32_t column);

  const SourceList& filelist() const { return filelist_; }

  /// Takes the memory of `count` sources now (SourceList::Reserve); throws
  /// std::bad_alloc.
  void reserve_sources(std::size_t count) { filelist_.Reserve(count); }

  /// Keeps the line that registered each source (SourceList::FirstLine),
  /// for warnings about the sources.
  void keep_first_lines() { filelist_.KeepFirstLines(); }

  /// Whether a mapped group has a one-field segment in front of its
  /// four-field segment (the default form), or the four-field segment alone
  /// (the standard form). Unmapped groups keep theirs always: a consumer
  /// that looks a position up across line ends (Node's) would otherwise give
  /// an unmapped line the previous mapped line's source.
  void set_one_field_before_mapped(bool one_field) { one_field_before_mapped_ = one_field; }

  /// Source names match only when their bytes are the same, for a file
  /// system that tells names apart by case; see SourceList::CompareExactly.
  void compare_names_exactly() { filelist_.CompareExactly(); }

  /// Source names inside `texts` are kept as views, not copied; see
  /// SourceList::KeepNamesIn.
  void keep_names_in(std::vector<std::string_view> texts) {
    filelist_.KeepNamesIn(std::move(texts));
  }

 private:
  Reporter& reporter_;  // logs, and hears of each line left unmapped
  Log& log_;
  const bool logging_;  // whether the run logs, read once from the reporter
  SourceList filelist_;
  std::int32_t dummylastline_ = 0;      // groups completed so far
  std::int32_t lastgloballinenum_ = 0;  // 0-based source line of the latest mapped group
  std::int32_t lastglobalfilenum_ = 0;  // source index of the latest mapped group
  bool one_field_before_mapped_ = true;

  // Writes the unmapped group of the line at `jsposn` into `text` (room for
  // kLongestGroup characters) and moves the state; returns its length.
  int write_one_null(std::int32_t jsposn, char* text);
};

}  // namespace orvelle

#endif  // ORVELLE_ENCODER_MAPPING_ENCODER_H_
