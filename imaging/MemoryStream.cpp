/*
 * Reads and writes one block of memory through a single position shared by both directions. The
 * capacity also serves as the end of the data, so bytes added by growth can be read back as zeros.
 * A buffer passed in by the caller is neither resized nor freed; one allocated here grows in
 * Reserve, which every write goes through first.
 */
#include "imaging/MemoryStream.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/ByteOrder.h"

MemoryStream::MemoryStream(void* buffer, size_t size)
    : ownsBuffer_(buffer ? 0 : 1), capacity_(size), buffer_(static_cast<uint8_t*>(buffer)) {
  // Three quarters of the initial size, but at most 8 bytes.
  growthStep_ = size * 3 / 4 < 8 ? size * 3 / 4 : 8;
  if (!buffer_) {
    // A size of 0 still allocates one byte, so a null result always means failure; the capacity
    // stays 0.
    buffer_ = static_cast<uint8_t*>(std::calloc(size ? size : 1, 1));
    if (!buffer_) capacity_ = 0;
  }
}

MemoryStream::~MemoryStream() {
  if (ownsBuffer_) std::free(buffer_);
}

bool MemoryStream::Reserve(size_t count, size_t margin) {
  // Grows when fewer than margin + 1 bytes lie ahead (margin = count for a
  // block write, 8 for a typed write): new capacity = step + capacity +
  // margin, and at least enough for a position past the end.
  size_t room = position_ < capacity_ ? capacity_ - position_ : 0;
  if (room > margin) return true;
  // A caller's buffer cannot grow, so there only the exact count has to fit.
  if (!ownsBuffer_) return room >= count;
  // These limits keep the sums below from overflowing.
  if (position_ > SIZE_MAX / 2 || capacity_ > SIZE_MAX / 2 || margin > SIZE_MAX / 4) return false;
  // With capacity 16, step 8, position 10 and a 20-byte write, this gives 44. From position 100
  // the next line raises it to 128.
  size_t grown = capacity_ + growthStep_ + margin;
  if (grown < position_ + margin + growthStep_) grown = position_ + margin + growthStep_;
  auto* p = static_cast<uint8_t*>(std::realloc(buffer_, grown ? grown : 1));
  if (!p) return false;
  // Zeroes the new part, so a gap left by writing past the old end has defined contents.
  std::memset(p + capacity_, 0, grown - capacity_);
  buffer_ = p;
  capacity_ = grown;
  return true;
}

int32_t MemoryStream::Read(void* buffer, int32_t count) {
  if (count <= 0 || position_ >= capacity_) return 0;
  size_t n = capacity_ - position_;
  if (size_t(count) < n) n = size_t(count);
  std::memcpy(buffer, buffer_ + position_, n);
  position_ += n;
  return int32_t(n);
}

bool MemoryStream::ReadTyped(uint8_t* bytes, size_t count) {
  // Typed reads are all or nothing: a short remainder leaves the position unmoved and the caller
  // returns its all-ones value, or -1.0 for a double. A stored value equal to that looks the same.
  if (position_ >= capacity_ || capacity_ - position_ < count) return false;
  std::memcpy(bytes, buffer_ + position_, count);
  position_ += count;
  return true;
}

uint16_t MemoryStream::ReadU16() {
  uint8_t b[2];
  return ReadTyped(b, 2) ? bytes::GetLe16(b) : 0xFFFF;
}

uint32_t MemoryStream::ReadU32() {
  uint8_t b[4];
  return ReadTyped(b, 4) ? bytes::GetLe32(b) : 0xFFFFFFFFu;
}

uint8_t MemoryStream::ReadU8() {
  uint8_t b;
  return ReadTyped(&b, 1) ? b : 0xFF;
}

double MemoryStream::ReadDouble() {
  double v = -1.0;
  uint8_t b[8];
  // Copied in the machine's own byte order, unlike the integers, which go through the byte
  // helpers.
  if (ReadTyped(b, 8)) std::memcpy(&v, b, 8);
  return v;
}

int32_t MemoryStream::Write(const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  if (!Reserve(size_t(count), size_t(count))) return 0;
  std::memcpy(buffer_ + position_, buffer, size_t(count));
  position_ += size_t(count);
  return count;
}

int32_t MemoryStream::WriteTyped(const uint8_t* bytes, size_t count) {
  if (!Reserve(count, 8)) return 0;
  std::memcpy(buffer_ + position_, bytes, count);
  position_ += count;
  return int32_t(count);
}

int32_t MemoryStream::WriteU8(uint8_t v) { return WriteTyped(&v, 1); }

int32_t MemoryStream::WriteU16(uint16_t v) {
  uint8_t b[2];
  bytes::PutLe16(b, v);
  return WriteTyped(b, 2);
}

int32_t MemoryStream::WriteU32(uint32_t v) {
  uint8_t b[4];
  bytes::PutLe32(b, v);
  return WriteTyped(b, 4);
}

int32_t MemoryStream::WriteDouble(double v) {
  uint8_t b[8];
  std::memcpy(b, &v, 8);
  return WriteTyped(b, 8);
}

int64_t MemoryStream::Seek64(int64_t offset, int32_t origin) {
  int64_t base;
  switch (origin) {
    case 0: base = 0; break;
    case 1: base = int64_t(position_); break;
    case 2:  // capacity - offset
      // The smallest int64_t has no positive counterpart, so it cannot be negated below.
      if (offset == std::numeric_limits<int64_t>::min()) return int64_t(position_);
      base = int64_t(capacity_);
      offset = -offset;
      break;
    default: return int64_t(position_);
  }
  if ((offset < 0 && base < std::numeric_limits<int64_t>::min() - offset) ||
      (offset > 0 && base > std::numeric_limits<int64_t>::max() - offset))
    return int64_t(position_);
  int64_t target = base + offset;
  // A negative target leaves the position alone, while one past the end is accepted: Read then
  // returns 0, and a write grows an owned buffer. With capacity 100, origin 2 and offset 10 the
  // target is 90.
  if (target >= 0) position_ = size_t(target);
  return int64_t(position_);
}

// The returned size is the current position, not the capacity, so seeking back shortens it. The
// pointer still belongs to the stream or its creator and can go stale when a write grows the
// buffer.
size_t MemoryStream::GetBuffer(void** out) const {
  if (out) *out = buffer_;
  return position_;
}
