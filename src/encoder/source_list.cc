#include "encoder/source_list.h"

#include <functional>

#include "platform/platform.h"
#include "text/utf.h"

namespace orvelle {

std::uint64_t SourceList::KeyHash(std::string_view name) {
  key_.clear();
  platform::AppendCaselessKey(name, key_);
  return std::hash<std::string_view>{}(key_);
}

SourceList::Slot* SourceList::FindSlot(std::uint64_t hash) {
  const std::size_t mask = table_.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
    Slot& slot = table_[i];
    if (slot.first < 0 || slot.hash == hash) return &slot;
  }
}

void SourceList::Grow() {
  std::vector<Slot> old(table_.empty() ? 0 : table_.size());
  old.swap(table_);
  table_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
  for (const Slot& slot : old) {
    if (slot.first >= 0) *FindSlot(slot.hash) = slot;
  }
}

std::int32_t SourceList::IndexOf(std::string_view name) {
  for (std::size_t k = 0; k < kRecent; ++k) {
    if (recent_index_[k] >= 0 && name == recent_spelling_[k]) return recent_index_[k];
  }
  std::int32_t found = -1;
  if (const auto known = by_spelling_.find(name); known != by_spelling_.end()) {
    found = known->second;
  } else {
    if (table_.empty()) return -1;
    const Slot* slot = FindSlot(KeyHash(name));
    if (slot->first < 0) return -1;
    const std::size_t length = Utf16Length(name);
    for (std::int32_t index = slot->first; index >= 0;
         index = next_[static_cast<std::size_t>(index)]) {
      const std::size_t i = static_cast<std::size_t>(index);
      if (utf16_lengths_[i] == length && platform::CaselessEqual(records_[i].filename, name)) {
        found = index;
        break;
      }
    }
    if (found < 0) return -1;
    // Later sources are appended after `found`, so it stays the first match.
    by_spelling_.emplace(variants_.emplace_back(name), found);
  }
  recent_spelling_[recent_next_].assign(name);
  recent_index_[recent_next_] = found;
  recent_next_ = (recent_next_ + 1) % kRecent;
  return found;
}

std::int32_t SourceList::Add(std::string_view name) {
  const auto index = static_cast<std::int32_t>(records_.size());
  records_.push_back({std::string(name), index, 0});
  utf16_lengths_.push_back(static_cast<std::uint32_t>(Utf16Length(name)));
  next_.push_back(-1);
  by_spelling_.emplace(records_.back().filename, index);
  if ((records_.size() + 1) * 2 > table_.size()) Grow();  // at most half full
  const std::uint64_t hash = KeyHash(name);
  Slot* slot = FindSlot(hash);
  if (slot->first < 0) {
    *slot = {hash, index, index};
  } else {
    next_[static_cast<std::size_t>(slot->last)] = index;  // chains stay in list order
    slot->last = index;
  }
  return index;
}

}  // namespace orvelle
