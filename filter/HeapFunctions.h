// Zeroed blocks on the process heap, the allocator under AnsiString.
#pragma once

#include <cstddef>
#include <memory>

// A new block of size bytes, all zero; null when the heap refuses.
void* HeapAllocZero(size_t size);
// Grows (or shrinks) a block from HeapAllocZero; bytes beyond the old size are
// zero. A null block allocates. On failure answers null and the old block
// stays valid and owned by the caller.
void* HeapReAllocZero(void* block, size_t size);
// Frees a block from HeapAllocZero/HeapReAllocZero; null does nothing.
void HeapFreeChecked(void* block);
// Size a block was last allocated with (0 for null).
size_t HeapBlockSize(const void* block);

// The wide text converted to ANSI in a new zero-terminated block; null for null.
std::unique_ptr<char[]> WideToAnsiCopy(const char16_t* text);
