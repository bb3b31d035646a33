/*
 * Hands out memory blocks with a hidden header in front, builds row arrays from them, and copies
 * and fills bytes. AlignedFree and AlignedBlockSize read the header just before the address they
 * get, so they accept only null or the exact pointer that AlignedAlloc or AlignedZeroAlloc
 * returned. FastCopy leaves the choice of its loop to FastCopyPath, whose alignment checks the
 * streaming loop depends on.
 */
#include "imaging/AlignedMemory.h"

#include <emmintrin.h>

#include <cstdlib>
#include <cstring>

#include "imaging/CpuLevel.h"

namespace {

// Header in front of every block: requested size, then the allocator's pointer.
// Two 8-byte words on this platform, so the header is 16 bytes.
constexpr size_t kHeader = 2 * sizeof(void*);
// Rounding up to a 16-byte boundary moves the block by at most 15 bytes, which the extra 16 cover.
constexpr size_t kSlack = kHeader + 16;

struct BlockHeader {
  size_t size;
  void* raw;
};

BlockHeader* HeaderOf(const void* block) {
  return reinterpret_cast<BlockHeader*>(const_cast<uint8_t*>(static_cast<const uint8_t*>(block)) - kHeader);
}

}  // namespace

void* AlignedAlloc(size_t size, int aligned) {
  // Without this test size + kSlack could wrap round and yield a tiny block for a huge request.
  if (size > SIZE_MAX - kSlack) return nullptr;
  void* raw = std::malloc(size + kSlack);
  if (!raw) return nullptr;
  uintptr_t base = reinterpret_cast<uintptr_t>(raw);
  uintptr_t block = base + kHeader;
  // With base 0x1008 the sum is 0x1027, rounded down to 0x1020. The header then sits at 0x1010,
  // and raw keeps 0x1008, the only address that free accepts.
  if (aligned) block = (base + kHeader + 15) & ~uintptr_t(15);
  BlockHeader* h = reinterpret_cast<BlockHeader*>(block - kHeader);
  h->size = size;
  h->raw = raw;
  return reinterpret_cast<void*>(block);
}

void AlignedFree(void* block) {
  if (!block) return;
  std::free(HeaderOf(block)->raw);
}

size_t AlignedBlockSize(const void* block) { return block ? HeaderOf(block)->size : 0; }

void* AlignedZeroAlloc(size_t size, int aligned) {
  void* p = AlignedAlloc(size, aligned);
  if (p) ZeroBytes(p, size);
  return p;
}

// One block holds all the rows, and rows[0] doubles as its owner. A rowLength of 100 is padded to
// 112, so three rows take 336 bytes and start at offsets 0, 112 and 224. A zero or negative
// rowCount gives a non-null array whose single entry is null, which FreeRowArray also accepts.
uint8_t** AllocRowArray(size_t rowLength, int rowCount) {
  size_t count = rowCount > 0 ? size_t(rowCount) : 0;
  uint8_t** rows = static_cast<uint8_t**>(AlignedAlloc((count ? count : 1) * sizeof(uint8_t*), 1));
  if (!rows) return nullptr;
  rows[0] = nullptr;
  if (count == 0) return rows;
  if (rowLength > SIZE_MAX - 15) {
    AlignedFree(rows);
    return nullptr;
  }
  size_t padded = (rowLength + 15) & ~size_t(15);
  // Dividing first catches a product that would overflow; testing padded first avoids a division
  // by zero for empty rows.
  if (padded && count > SIZE_MAX / padded) {
    AlignedFree(rows);
    return nullptr;
  }
  uint8_t* block = static_cast<uint8_t*>(AlignedAlloc(padded * count, 1));
  if (!block) {
    AlignedFree(rows);
    return nullptr;
  }
  for (size_t i = 0; i < count; ++i) rows[i] = block + i * padded;
  return rows;
}

void FreeRowArray(uint8_t** rows) {
  if (!rows) return;
  // rows[0] must still hold the start of the block here, so a caller that reorders the row
  // pointers has to restore it first.
  AlignedFree(rows[0]);
  AlignedFree(rows);
}

int FastCopyPath(const void* destination, const void* source, size_t count) {
  uintptr_t d = reinterpret_cast<uintptr_t>(destination), s = reinterpret_cast<uintptr_t>(source);
  int32_t level = CpuLevel().Level;
  // A low bit set in either address survives the OR, so one test covers both: 0x1000 and 0x1008
  // give 8, and the copy falls back to path 0.
  if (level == kCpuSse2 && count >= 128 && ((d | s) & 15) == 0) return 1;
  if (level == kCpuMmx && count >= 64 && ((d | s) & 7) == 0) return 2;
  return 0;
}

void FastCopy(void* destination, const void* source, size_t count) {
  uint8_t* d = static_cast<uint8_t*>(destination);
  const uint8_t* s = static_cast<const uint8_t*>(source);
  switch (FastCopyPath(destination, source, count)) {
    case 1: {
      // A copied picture is not read again at once: bypass the cache.
      for (size_t n = count / 128; n; --n, d += 128, s += 128) {
        // On the last block this address lies past the source, which is harmless because a
        // prefetch never faults.
        _mm_prefetch(reinterpret_cast<const char*>(s + 128), _MM_HINT_NTA);
        const __m128i* src = reinterpret_cast<const __m128i*>(s);
        __m128i* dst = reinterpret_cast<__m128i*>(d);
        // These loads and the streaming stores fault on addresses that are not multiples of 16;
        // path 1 is chosen only when both pointers are, and steps of 128 keep them so.
        __m128i r0 = _mm_load_si128(src + 0), r1 = _mm_load_si128(src + 1);
        __m128i r2 = _mm_load_si128(src + 2), r3 = _mm_load_si128(src + 3);
        __m128i r4 = _mm_load_si128(src + 4), r5 = _mm_load_si128(src + 5);
        __m128i r6 = _mm_load_si128(src + 6), r7 = _mm_load_si128(src + 7);
        _mm_stream_si128(dst + 0, r0);
        _mm_stream_si128(dst + 1, r1);
        _mm_stream_si128(dst + 2, r2);
        _mm_stream_si128(dst + 3, r3);
        _mm_stream_si128(dst + 4, r4);
        _mm_stream_si128(dst + 5, r5);
        _mm_stream_si128(dst + 6, r6);
        _mm_stream_si128(dst + 7, r7);
      }
      for (size_t n = count % 128; n; --n) *d++ = *s++;
      _mm_sfence();  // streaming stores visible before return
      return;
    }
    case 2: {
      // 64-bit moves, eight per block (the MMX block size).
      for (size_t n = count / 64; n; --n, d += 64, s += 64) {
        for (int i = 0; i < 8; ++i)
          _mm_storel_epi64(reinterpret_cast<__m128i*>(d + 8 * i),
                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + 8 * i)));
      }
      for (size_t n = count % 64; n; --n) *d++ = *s++;
      return;
    }
    default: {
      // memcpy of four bytes makes the word move valid at any alignment.
      for (size_t n = count / 4; n; --n, d += 4, s += 4) std::memcpy(d, s, 4);
      for (size_t n = count % 4; n; --n) *d++ = *s++;
      return;
    }
  }
}

void FillBytes(void* destination, uint8_t value, size_t count) {
  uint8_t* d = static_cast<uint8_t*>(destination);
  // The multiplication repeats the byte in all four positions: 0xAB becomes 0xABABABAB.
  uint32_t word = value * 0x01010101u;
  for (size_t n = count / 4; n; --n, d += 4) std::memcpy(d, &word, 4);
  for (size_t n = count % 4; n; --n) *d++ = value;
}

// count is in 32-bit words, so 4 * count bytes are written, and the destination need not be
// aligned.
void FillDwords(void* destination, uint32_t value, size_t count) {
  uint8_t* d = static_cast<uint8_t*>(destination);
  for (size_t n = 0; n < count; ++n, d += 4) std::memcpy(d, &value, 4);
}

void ZeroBytes(void* destination, size_t count) { FillBytes(destination, 0, count); }
