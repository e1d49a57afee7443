// The block allocator keeps a buffer's bytes as it grows from the heap to
// the system's blocks and on, whatever the system does with large blocks.
#include "bytes/block.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "bytes/byte_buffer.h"

namespace orvelle {
namespace {

char Pattern(std::size_t i) { return static_cast<char>('a' + (i * 7 + i / 4093) % 26); }

TEST(ResizeBlock, KeepsTheBytesAcrossEverySizeClass) {
  // Heap to heap, heap to a system block, and system block to a larger one
  // (moved or copied), each time with the bytes written so far.
  const std::size_t sizes[] = {1,
                               1000,
                               (std::size_t{1} << 20) - 1,
                               std::size_t{1} << 20,
                               (std::size_t{3} << 20) + 5,
                               std::size_t{9} << 20};
  void* block = nullptr;
  std::size_t capacity = 0;
  std::size_t used = 0;
  for (const std::size_t size : sizes) {
    std::size_t granted = size;
    block = ResizeBlock(block, used, capacity, granted);
    ASSERT_NE(block, nullptr) << size;
    ASSERT_GE(granted, size);
    char* bytes = static_cast<char*>(block);
    for (std::size_t i = 0; i < used; ++i) {
      if (bytes[i] != Pattern(i)) FAIL() << "byte " << i << " lost growing to " << size;
    }
    for (std::size_t i = used; i < size; ++i) bytes[i] = Pattern(i);
    used = size;
    capacity = granted;
  }
  FreeBlock(block, capacity);
}

TEST(ByteBuffer, GrowsThroughLargeBlocksByAppending) {
  ByteBuffer buffer;
  std::string piece(4096 + 3, '\0');
  std::size_t total = 0;
  while (total < (std::size_t{5} << 20)) {
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = Pattern(total + i);
    buffer.Append(piece);
    total += piece.size();
  }
  ASSERT_EQ(buffer.size(), total);
  for (std::size_t i = 0; i < total; ++i) {
    if (buffer.data()[i] != Pattern(i)) FAIL() << "byte " << i;
  }
  buffer.Release();
  EXPECT_EQ(buffer.capacity(), 0u);
}

}  // namespace
}  // namespace orvelle
