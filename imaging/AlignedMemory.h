// Aligned blocks, padded row arrays and the copy and fill primitives that the
// pixel kernels rely on.
#pragma once

#include <cstddef>
#include <cstdint>

// A block preceded by its requested size and the allocator's own pointer.
// With aligned non-zero the block starts on a 16-byte boundary.
void* AlignedAlloc(size_t size, int aligned);
void AlignedFree(void* block);
void* AlignedZeroAlloc(size_t size, int aligned);
// Requested size of a block from AlignedAlloc.
size_t AlignedBlockSize(const void* block);

// rowCount row pointers into one block, each row rowLength raised to a
// multiple of 16 bytes. Null when either allocation fails (nothing is leaked).
uint8_t** AllocRowArray(size_t rowLength, int rowCount);
void FreeRowArray(uint8_t** rows);

// Non-overlapping copy; large aligned copies use streaming stores.
void FastCopy(void* destination, const void* source, size_t count);
void FillBytes(void* destination, uint8_t value, size_t count);
void FillDwords(void* destination, uint32_t value, size_t count);
void ZeroBytes(void* destination, size_t count);

// Which path FastCopy takes for these arguments at the current level
// (0 words, 1 streaming 128-byte blocks, 2 64-byte blocks); for tests.
int FastCopyPath(const void* destination, const void* source, size_t count);
