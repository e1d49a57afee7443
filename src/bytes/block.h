// The block allocator behind the byte buffers.
//
// Small blocks come from the C heap. Large blocks come straight from the
// system, backed by large pages where it has them: a whole file then costs a
// few page faults instead of one per 4 KiB, and where the system can move a
// block's pages, growing it copies no bytes. The system's side of large
// blocks is four functions declared here and defined by the platform layer,
// once per system, so that this folder needs no system header and names no
// layer above it.
#ifndef ORVELLE_BYTES_BLOCK_H_
#define ORVELLE_BYTES_BLOCK_H_

#include <cstddef>

namespace orvelle {

/// Grows the memory block `block` (null for none) that holds `used` bytes in
/// `capacity` to at least `new_capacity` bytes, which it may round up, and
/// returns the block, moved or not. Throws std::bad_alloc.
void* ResizeBlock(void* block, std::size_t used, std::size_t capacity, std::size_t& new_capacity);

/// Gives back a block of `capacity` bytes that ResizeBlock returned.
void FreeBlock(void* block, std::size_t capacity);

// The system's side of large blocks (defined in src/platform/).

/// `size` rounded up to a whole number of the system's units for large
/// blocks.
std::size_t SystemBlockSize(std::size_t size);

/// A fresh block of `size` bytes (a SystemBlockSize) from the system.
/// Throws std::bad_alloc.
void* NewSystemBlock(std::size_t size);

/// The system block `block` of `capacity` bytes grown to `size` bytes (a
/// SystemBlockSize) by moving its pages, or null where the system cannot
/// move pages (the caller then copies). Throws std::bad_alloc when it can
/// but fails.
void* MoveSystemBlock(void* block, std::size_t capacity, std::size_t size);

/// Gives back a block of `capacity` bytes that NewSystemBlock or
/// MoveSystemBlock returned.
void FreeSystemBlock(void* block, std::size_t capacity);

}  // namespace orvelle

#endif  // ORVELLE_BYTES_BLOCK_H_
