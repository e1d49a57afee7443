// A growable byte buffer on malloc/realloc.
//
// Whole files live in one of these. Unlike std::string or std::vector, growing
// a large buffer lets the allocator move pages instead of copying bytes, so a
// file that is decoded in place never exists twice in memory.
#ifndef ORVELLE_PLATFORM_BYTE_BUFFER_H_
#define ORVELLE_PLATFORM_BYTE_BUFFER_H_

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

namespace orvelle {

class ByteBuffer {
 public:
  ByteBuffer() = default;
  ~ByteBuffer() { std::free(data_); }
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;
  ByteBuffer(ByteBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        size_(std::exchange(other.size_, 0)),
        capacity_(std::exchange(other.capacity_, 0)) {}
  ByteBuffer& operator=(ByteBuffer&& other) noexcept {
    if (this != &other) {
      std::free(data_);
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
    void* p = std::realloc(data_, capacity);
    if (p == nullptr) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    capacity_ = capacity;
  }

  /// Sets the size; new bytes are uninitialised.
  void Resize(std::size_t size) {
    Reserve(size);
    size_ = size;
  }

  void Append(std::string_view bytes) {
    if (size_ + bytes.size() > capacity_) {
      Reserve(std::max(size_ + bytes.size(), capacity_ + capacity_ / 2));
    }
    if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }

  /// Empties the buffer and gives its memory back.
  void Release() {
    std::free(data_);
    data_ = nullptr;
    size_ = capacity_ = 0;
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

}  // namespace orvelle

#endif  // ORVELLE_PLATFORM_BYTE_BUFFER_H_
