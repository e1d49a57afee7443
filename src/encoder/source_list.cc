#include "encoder/source_list.h"

#include "platform/platform.h"
#include "text/utf.h"

namespace orvelle {

std::int32_t SourceList::IndexOf(std::string_view name) {
  // Runs of lines usually name one source: try the previous answer first.
  if (last_index_ >= 0 && name == last_spelling_) return last_index_;
  std::int32_t found = -1;
  if (const auto it = by_spelling_.find(name); it != by_spelling_.end()) {
    found = it->second;
  } else {
    key_.clear();
    platform::AppendCaselessKey(name, key_);
    if (const auto bucket = by_key_.find(key_); bucket != by_key_.end()) {
      const std::size_t length = Utf16Length(name);
      for (const std::int32_t index : bucket->second) {
        const std::size_t i = static_cast<std::size_t>(index);
        if (utf16_lengths_[i] == length &&
            platform::CaselessEqual(records_[i].filename, name)) {
          found = index;
          break;
        }
      }
    }
    if (found < 0) return -1;
    // Later sources are appended after `found`, so it stays the first match.
    by_spelling_.emplace(name, found);
  }
  last_spelling_.assign(name);
  last_index_ = found;
  return found;
}

std::int32_t SourceList::Add(std::string_view name) {
  const auto index = static_cast<std::int32_t>(records_.size());
  records_.push_back({std::string(name), index, 0});
  utf16_lengths_.push_back(Utf16Length(name));
  by_spelling_.emplace(name, index);
  key_.clear();
  platform::AppendCaselessKey(name, key_);
  by_key_[key_].push_back(index);
  return index;
}

}  // namespace orvelle
