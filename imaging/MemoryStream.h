// A byte stream over a growable block in memory.
#pragma once

#include <cstddef>

#include "imaging/ByteStream.h"

class MemoryStream : public ByteStream {
 public:
  // Null buffer: the stream allocates size bytes and owns them. Otherwise it
  // works in the caller's buffer, which cannot grow.
  MemoryStream(void* buffer, size_t size);
  ~MemoryStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Handle() override { return 0; }
  // Past the end the typed reads answer the all-ones preset (-1.0 for a double).
  uint16_t ReadU16() override;
  uint32_t ReadU32() override;
  uint8_t ReadU8() override;
  double ReadDouble() override;
  // Grows an owned buffer (a position past the end is reached by zero bytes);
  // a write that cannot grow writes nothing and returns 0.
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t WriteU8(uint8_t value) override;
  int32_t WriteU16(uint16_t value) override;
  int32_t WriteU32(uint32_t value) override;
  int32_t WriteDouble(double value) override;
  // A position below 0 is refused (the position stays); past the end is kept.
  int64_t Seek64(int64_t offset, int32_t origin) override;
  int64_t Tell64() override { return int64_t(position_); }
  int64_t Length64() override { return int64_t(capacity_); }

  // The buffer (when out is given) and the position: after writing from the
  // start, the number of bytes written.
  size_t GetBuffer(void** out) const;
  size_t capacity() const { return capacity_; }

 private:
  // Makes room for count bytes at the position; false when it cannot.
  bool Reserve(size_t count, size_t extra);
  int32_t WriteTyped(const uint8_t* bytes, size_t count);
  bool ReadTyped(uint8_t* bytes, size_t count);

  int32_t ownsBuffer_;
  size_t capacity_;
  size_t position_ = 0;
  size_t growthStep_;
  uint8_t* buffer_;
};
