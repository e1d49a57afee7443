/*
 * Serves a buffer's blocks from the C heap below 1 MiB and from the system's large blocks at or
 * above it. Both ResizeBlock and FreeBlock choose the source by capacity alone, so callers must
 * pass back the capacity that was granted.
 */
#include "bytes/block.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace orvelle {
namespace {

// Blocks of at least this size come from the system instead of the heap.
constexpr std::size_t kLargeBlock = std::size_t{1} << 20;

}  // namespace

void* ResizeBlock(void* block, std::size_t used, std::size_t capacity, std::size_t& new_capacity) {
  if (new_capacity < kLargeBlock) {
    void* grown = std::realloc(block, new_capacity);
    if (grown == nullptr) throw std::bad_alloc();
    return grown;
  }
  // Rounds up and writes back through new_capacity, which the caller must keep for FreeBlock.
  new_capacity = SystemBlockSize(new_capacity);
  // Only a system block can have its pages moved; a heap block is copied.
  if (capacity >= kLargeBlock) {
    if (void* moved = MoveSystemBlock(block, capacity, new_capacity)) return moved;
  }
  void* fresh = NewSystemBlock(new_capacity);
  if (block != nullptr) {
    std::memcpy(fresh, block, used);
    FreeBlock(block, capacity);
  }
  return fresh;
}

// A null block with capacity 0 goes to std::free, which accepts null.
void FreeBlock(void* block, std::size_t capacity) {
  if (capacity >= kLargeBlock) {
    FreeSystemBlock(block, capacity);
  } else {
    std::free(block);
  }
}

}  // namespace orvelle
