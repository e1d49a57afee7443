// Growable buffers for large data: whole files, the line table, the mappings.
//
// Their memory comes from the block allocator (bytes/block.h), which serves
// large blocks straight from the system (on Linux as large pages): growing a
// large buffer moves pages instead of copying bytes, and filling it costs a
// page fault per 2 MiB instead of one per 4 KiB.
#ifndef ORVELLE_BYTES_BYTE_BUFFER_H_
#define ORVELLE_BYTES_BYTE_BUFFER_H_

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

#include "bytes/block.h"

namespace orvelle {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer() { FreeBlock(data_, capacity_); }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ByteBuffer(ByteBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
      FreeBlock(data_, capacity_);
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
      capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
  }

  char* data() { return data_; }
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return {data_, size_}; }

  /// Makes room for `capacity` bytes in all; throws std::bad_alloc.
  void Reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    data_ = static_cast<char*>(ResizeBlock(data_, size_, capacity_, capacity));
    capacity_ = capacity;
  }

  /// Sets the size; new bytes are uninitialised.
  void Resize(std::size_t size) {
    Reserve(size);
    size_ = size;
  }

  void Append(std::string_view bytes) {
    if (bytes.size() > capacity_ - size_) Reserve(std::max(size_ + bytes.size(), capacity_ * 2));
    if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }

  /// Makes room for `size` more bytes and returns where they go; Keep then
  /// adds those of them that were written.
  char* Room(std::size_t size) {
    if (size > capacity_ - size_) Reserve(std::max(size_ + size, capacity_ * 2));
    return data_ + size_;
  }
  void Keep(std::size_t size) { size_ += size; }

  void Clear() { size_ = 0; }

  /// Empties the buffer and gives its memory back.
  void Release() {
    FreeBlock(data_, capacity_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

/// A growable array of trivially copyable values on a ByteBuffer.
template <typename T>
class PodArray {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  std::size_t size() const { return bytes_.size() / sizeof(T); }
  bool empty() const { return bytes_.empty(); }
  T& operator[](std::size_t i) { return data()[i]; }
  const T& operator[](std::size_t i) const { return data()[i]; }
  T* begin() { return data(); }
  T* end() { return data() + size(); }
  const T* begin() const { return data(); }
  const T* end() const { return data() + size(); }

  void Reserve(std::size_t count) { bytes_.Reserve(count * sizeof(T)); }
  void PushBack(const T& value) {
    bytes_.Append({reinterpret_cast<const char*>(&value), sizeof(T)});
  }
  /// Room for `count` more values, then Keep for those that were written.
  T* Room(std::size_t count) { return reinterpret_cast<T*>(bytes_.Room(count * sizeof(T))); }
  void Keep(std::size_t count) { bytes_.Keep(count * sizeof(T)); }
  void Release() { bytes_.Release(); }
  void Clear() { bytes_.Clear(); }

 private:
  T* data() { return reinterpret_cast<T*>(bytes_.data()); }
  const T* data() const { return reinterpret_cast<const T*>(bytes_.data()); }

  ByteBuffer bytes_;
};

}  // namespace orvelle

#endif  // ORVELLE_BYTES_BYTE_BUFFER_H_
