#include "encoder/source_list.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "platform/platform.h"
#include "bytes/utf.h"

namespace orvelle {

std::string_view SourceList::KeepText(std::string_view text) {
  constexpr std::size_t kBlockSize = 256 << 10;
  if (text.size() > free_size_) {
    const std::size_t size = std::max(kBlockSize, text.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    free_ = blocks_.back().get();
    free_size_ = size;
  }
  if (!text.empty()) std::memcpy(free_, text.data(), text.size());
  const std::string_view kept(free_, text.size());
  free_ += text.size();
  free_size_ -= text.size();
  return kept;
}

std::uint64_t SourceList::KeyHash(std::string_view name) {
  // A name that was not found is usually added next: its hash is kept.
  if (key_known_ && name == key_name_) return key_hash_;
  key_.clear();
  platform::AppendCaselessKey(name, key_);
  key_name_.assign(name);
  key_hash_ = std::hash<std::string_view>{}(key_);
  key_known_ = true;
  return key_hash_;
}

SourceList::Slot* SourceList::FindSlot(std::uint64_t hash) {
  const std::size_t mask = table_.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
    Slot& slot = table_[i];
    if (slot.first < 0 || slot.hash == hash) return &slot;
  }
}

void SourceList::Grow() {
  PodArray<Slot> old = std::move(table_);
  const std::size_t size = old.empty() ? 64 : old.size() * 2;
  Slot* const slots = table_.Room(size);
  std::fill(slots, slots + size, Slot{});
  table_.Keep(size);
  for (const Slot& slot : old) {
    if (slot.first >= 0) *FindSlot(slot.hash) = slot;
  }
}

std::uint64_t SourceList::SpellingHash(std::string_view text) {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
  const char* p = text.data();
  std::size_t n = text.size();
  std::uint64_t h = n * kMul;
  const auto mix = [&h](std::uint64_t word) {
    h = (h ^ word) * kMul;
    h ^= h >> 29;
  };
  if (n >= 8) {
    // Eight bytes at a time; the last eight overlap what came before.
    for (; n > 8; n -= 8, p += 8) {
      std::uint64_t word;
      std::memcpy(&word, p, 8);
      mix(word);
    }
    std::uint64_t last;
    std::memcpy(&last, p + n - 8, 8);
    mix(last);
  } else {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < n; ++i) {
      word |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    }
    mix(word);
  }
  return h ^ (h >> 32);
}

SourceList::SpellingSlot& SourceList::FindSpelling(std::string_view text, std::uint64_t hash) {
  const std::size_t mask = spelling_table_.size() - 1;
  const auto hash32 = static_cast<std::uint32_t>(hash);
  for (std::size_t i = static_cast<std::size_t>(hash >> 32) & mask;; i = (i + 1) & mask) {
    SpellingSlot& slot = spelling_table_[i];
    if (slot.index < 0 || (slot.hash == hash32 && std::string_view(slot.text, slot.size) == text)) {
      return slot;
    }
  }
}

void SourceList::AddSpelling(std::string_view text, std::uint64_t hash, std::int32_t index) {
  if ((spelling_count_ + 1) * 2 > spelling_table_.size()) {
    PodArray<SpellingSlot> old = std::move(spelling_table_);
    const std::size_t size = old.empty() ? 64 : old.size() * 2;
    SpellingSlot* const slots = spelling_table_.Room(size);
    std::fill(slots, slots + size, SpellingSlot{nullptr, 0, 0, -1});
    spelling_table_.Keep(size);
    for (const SpellingSlot& slot : old) {
      if (slot.index < 0) continue;
      const std::string_view known(slot.text, slot.size);
      FindSpelling(known, SpellingHash(known)) = slot;
    }
  }
  FindSpelling(text, hash) = {text.data(), static_cast<std::uint32_t>(text.size()),
                              static_cast<std::uint32_t>(hash), index};
  ++spelling_count_;
}

std::int32_t SourceList::IndexOf(std::string_view name) {
  if (last_index_ >= 0 && name == last_spelling_) return last_index_;
  if (spelling_table_.empty()) return -1;
  const std::uint64_t spelling_hash = SpellingHash(name);
  std::int32_t found = -1;
  if (const SpellingSlot& known = FindSpelling(name, spelling_hash); known.index >= 0) {
    found = known.index;
  } else {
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
    AddSpelling(KeepText(name), spelling_hash, found);
  }
  last_spelling_.assign(name);
  last_index_ = found;
  return found;
}

std::int32_t SourceList::Add(std::string_view name) {
  const auto index = static_cast<std::int32_t>(records_.size());
  records_.PushBack({KeepText(name), index, 0});
  utf16_lengths_.push_back(static_cast<std::uint32_t>(Utf16Length(name)));
  next_.push_back(-1);
  const std::string_view spelling = records_[records_.size() - 1].filename;
  const std::uint64_t spelling_hash = SpellingHash(spelling);
  AddSpelling(spelling, spelling_hash, index);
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
