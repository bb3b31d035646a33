/*
 * Hands out zero-filled C heap blocks whose size sits in a header just before the pointer the
 * caller holds. Reallocating, freeing and measuring step back to that header through Base, so they
 * accept only pointers from these allocators. WideToAnsiCopy stands apart: its result comes from
 * new[] and must not go to HeapFreeChecked.
 */
#include "filter/HeapFunctions.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/ComBase.h"

namespace {
// Each block carries its size in front, so that a reallocation knows how many
// new bytes to zero (the platform heap knows it; malloc does not tell).
constexpr size_t kHeader = alignof(std::max_align_t) > sizeof(size_t) ? alignof(std::max_align_t) : sizeof(size_t);

unsigned char* Base(const void* block) {
  return static_cast<unsigned char*>(const_cast<void*>(block)) - kHeader;
}
}  // namespace

void* HeapAllocZero(size_t size) {
  // Without this check the sum would wrap and a huge request would get a tiny block.
  if (size > SIZE_MAX - kHeader) return nullptr;
  auto* p = static_cast<unsigned char*>(std::calloc(1, kHeader + size));
  if (!p) return nullptr;
  std::memcpy(p, &size, sizeof size);
  return p + kHeader;
}

void* HeapReAllocZero(void* block, size_t size) {
  if (!block) return HeapAllocZero(size);
  if (size > SIZE_MAX - kHeader) return nullptr;
  size_t old = HeapBlockSize(block);
  auto* p = static_cast<unsigned char*>(std::realloc(Base(block), kHeader + size));
  if (!p) return nullptr;
  // realloc leaves added bytes undefined: growing from 10 to 16 clears bytes 10 to 15.
  if (size > old) std::memset(p + kHeader + old, 0, size - old);
  std::memcpy(p, &size, sizeof size);
  return p + kHeader;
}

void HeapFreeChecked(void* block) {
  if (block) std::free(Base(block));
}

size_t HeapBlockSize(const void* block) {
  if (!block) return 0;
  size_t size;
  std::memcpy(&size, Base(block), sizeof size);
  return size;
}

std::unique_ptr<char[]> WideToAnsiCopy(const char16_t* text) {
  if (!text) return nullptr;
  std::string s = WideToAnsi(text);
  std::unique_ptr<char[]> out(new char[s.size() + 1]);
  std::memcpy(out.get(), s.c_str(), s.size() + 1);
  return out;
}
