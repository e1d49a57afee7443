#include "encoder/source_list.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "bytes/utf.h"
#include "platform/platform.h"

namespace orvelle {
namespace {

// A slot holds a source's index plus one in its low bits and the top bits of
// its hash above them. A file below 2 GiB has fewer than 2^27 lines of the 16
// bytes that a marker naming a new source takes at least, so the index fits.
constexpr int kIndexBits = 28;
constexpr std::uint32_t kIndexMask = (std::uint32_t{1} << kIndexBits) - 1;

std::uint32_t CheckBits(std::uint64_t hash) {
  return static_cast<std::uint32_t>(hash >> (64 - (32 - kIndexBits))) << kIndexBits;
}

std::uint64_t Load64(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word;
}

// True when `a` and `b` hold the same bytes. A source name of 8 to 32 bytes,
// the common case, is compared eight bytes at a time without a call, the
// last eight overlapping those before.
bool SameBytes(std::string_view a, std::string_view b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n >= 8 && n <= 32) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (Load64(a.data() + i) != Load64(b.data() + i)) return false;
    }
    return Load64(a.data() + n - 8) == Load64(b.data() + n - 8);
  }
  return n == 0 || std::memcmp(a.data(), b.data(), n) == 0;
}

// The recent-spellings cache: a power of two.
constexpr std::size_t kRecentSize = 4096;

__extension__ typedef unsigned __int128 Wide;

// Multiplies to 128 bits and folds the halves together.
std::uint64_t Mix(std::uint64_t a, std::uint64_t b) {
  const Wide product = static_cast<Wide>(a) * b;
  return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

}  // namespace

SeededHash::SeededHash(std::uint64_t seed)
    : start_(Mix(seed ^ 0xa0761d6478bd642fULL, 0xe7037ed1a0b428dbULL)),
      factor_(Mix(seed ^ 0x8ebc6af09c88c6e3ULL, 0x589965cc75374cc3ULL) | 1) {}

std::uint64_t SeededHash::operator()(std::string_view bytes) const {
  // Every step multiplies the state, mixed with eight bytes of text, by a
  // factor made from the seed, and the length changes the last factor: a
  // hash is a chain of products whose factors an outsider does not know.
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  std::uint64_t h = start_;
  std::uint64_t last = 0;
  if (n >= 8) {
    // Eight bytes at a time; the last eight overlap what came before.
    for (; n > 8; n -= 8, p += 8) h = Mix(h ^ Load64(p), factor_);
    last = Load64(p + n - 8);
  } else {
    for (std::size_t i = 0; i < n; ++i) {
      last |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    }
  }
  return Mix(h ^ last, factor_ ^ (std::uint64_t{bytes.size()} << 1));
}

SourceList::SourceList() : SourceList(platform::RandomSeed()) {}

SourceList::SourceList(std::uint64_t seed) : hash_(seed) {}

std::string_view SourceList::KeepName(std::string_view name) {
  const auto at = reinterpret_cast<std::uintptr_t>(name.data());
  for (const std::string_view text : kept_texts_) {
    const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
    if (at >= begin && at - begin <= text.size() && text.size() - (at - begin) >= name.size()) {
      return name;  // the caller keeps the text
    }
  }
  constexpr std::size_t kBlockSize = 256 << 10;
  if (name.size() > free_size_) {
    const std::size_t size = std::max(kBlockSize, name.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
    free_ = blocks_.back().get();
    free_size_ = size;
  }
  if (!name.empty()) std::memcpy(free_, name.data(), name.size());
  const std::string_view kept(free_, name.size());
  free_ += name.size();
  free_size_ -= name.size();
  return kept;
}

std::uint64_t SourceList::CaselessHash(std::string_view name) {
  return exact_ ? hash_(name) : CaselessHash(name, Utf16Length(name));
}

std::uint64_t SourceList::CaselessHash(std::string_view name, std::size_t utf16_length) {
  if (exact_) return hash_(name);
  key_.clear();
  platform::AppendCaselessKey(name, key_);
  // Texts of different lengths may share a key; the length keeps them apart.
  const auto length = static_cast<std::uint32_t>(utf16_length);
  key_.append(reinterpret_cast<const char*>(&length), sizeof length);
  return hash_(key_);
}

std::int32_t SourceList::Find(std::string_view name, std::uint64_t hash, std::size_t utf16_length) {
  if (table_.empty()) return -1;
  const std::size_t mask = table_.size() - 1;
  const std::uint32_t check = CheckBits(hash);
  for (std::size_t i = static_cast<std::size_t>(hash) & mask;; i = (i + 1) & mask) {
    ++probes_;
    const std::uint32_t slot = table_[i];
    if (slot == 0) return -1;
    if ((slot & ~kIndexMask) != check) continue;
    const auto index = static_cast<std::int32_t>((slot & kIndexMask) - 1);
    const std::string_view known = Get(index).filename;
    if (known == name ||
        (!exact_ && Utf16Length(known) == utf16_length && platform::CaselessEqual(known, name))) {
      return index;
    }
  }
}

void SourceList::Insert(std::int32_t index, std::uint64_t hash) {
  const std::size_t mask = table_.size() - 1;
  std::size_t i = static_cast<std::size_t>(hash) & mask;
  for (++probes_; table_[i] != 0; ++probes_) i = (i + 1) & mask;
  table_[i] = CheckBits(hash) | (static_cast<std::uint32_t>(index) + 1);
}

void SourceList::Reserve(std::size_t count) {
  if (!recent_) recent_ = std::make_unique<Recent[]>(kRecentSize);
  // Room for the records, the first lines when kept, and the largest table
  // (a quarter of its slots free; a table that grows frees its old slots
  // before it takes the new), held untouched, so that it costs no memory
  // that is used, until the first source is added, which then has it.
  std::size_t slots = 64;
  while (count * 4 > slots * 3) slots *= 2;
  const std::size_t per_source = sizeof(Tfilemappings) + (keep_first_lines_ ? 4 : 0);
  room_.Reserve(count * per_source + slots * sizeof(std::uint32_t));
}

void SourceList::Grow() {
  const std::size_t size = table_.empty() ? 64 : table_.size() * 2;
  table_ = PodArray<std::uint32_t>();
  std::fill_n(table_.Room(size), size, 0u);
  table_.Keep(size);
  for (std::int32_t index = 0; index < Count(); ++index) {
    Insert(index, CaselessHash(Get(index).filename));
  }
}

SourceList::Recent& SourceList::RecentFor(std::uint64_t spelling) {
  if (!recent_) recent_ = std::make_unique<Recent[]>(kRecentSize);
  return recent_[static_cast<std::size_t>(spelling) & (kRecentSize - 1)];
}

std::string_view SourceList::Spelling(const Recent& recent) const {
  return recent.size <= kInline ? std::string_view(recent.text, recent.size)
                                : Get(recent.index).filename;
}

bool SourceList::Holds(const Recent& recent, std::uint64_t spelling, std::string_view name) const {
  return recent.index >= 0 && recent.check == static_cast<std::uint32_t>(spelling >> 32) &&
         recent.size == name.size() && SameBytes(Spelling(recent), name);
}

bool SourceList::Remember(Recent& recent, std::uint64_t spelling, std::string_view name,
                          std::int32_t index) {
  if (name.size() > kInline && Get(index).filename != name) return false;
  recent.check = static_cast<std::uint32_t>(spelling >> 32);
  recent.index = index;
  recent.size = static_cast<std::uint32_t>(name.size());
  if (name.size() <= kInline && !name.empty()) std::memcpy(recent.text, name.data(), name.size());
  return true;
}

std::int32_t SourceList::IndexOf(std::string_view name) {
  if (last_ != nullptr && SameBytes(Spelling(*last_), name)) return last_->index;
  const std::uint64_t spelling = hash_(name);
  Recent& recent = RecentFor(spelling);
  if (!Holds(recent, spelling, name)) {
    // An exact list files a name under the hash of its spelling.
    const std::size_t length = exact_ ? 0 : Utf16Length(name);
    const std::uint64_t hash = exact_ ? spelling : CaselessHash(name, length);
    const std::int32_t found = Find(name, hash, length);
    if (found < 0) {
      missing_.assign(name);
      missing_hash_ = hash;
      missing_spelling_ = spelling;
      missing_known_ = true;
      return -1;
    }
    if (!Remember(recent, spelling, name, found)) {
      last_ = nullptr;
      return found;
    }
  }
  last_ = &recent;
  return recent.index;
}

std::int32_t SourceList::Add(std::string_view name) {
  room_.Release();  // see Reserve
  assert(records_.size() < kIndexMask);
  const auto index = static_cast<std::int32_t>(records_.size());
  const bool known = missing_known_ && name == missing_;
  missing_known_ = false;
  const std::uint64_t hash = known ? missing_hash_ : CaselessHash(name);
  const std::uint64_t spelling = known ? missing_spelling_ : hash_(name);
  records_.PushBack({KeepName(name), index, 0});
  if (records_.size() * 4 > table_.size() * 3) {
    Grow();  // files the new source too
  } else {
    Insert(index, hash);
  }
  Recent& recent = RecentFor(spelling);
  Remember(recent, spelling, name, index);  // a first spelling is always kept
  last_ = &recent;
  return index;
}

}  // namespace orvelle
