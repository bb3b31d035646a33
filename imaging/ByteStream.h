// The byte stream under the JPEG codec: files on disk or blocks in memory.
#pragma once

#include <cstdint>

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  virtual int32_t Read(void* buffer, int32_t count) = 0;
  virtual int32_t Handle() = 0;  // the file handle, 0 for memory
  virtual uint16_t ReadU16() = 0;  // little-endian
  virtual uint32_t ReadU32() = 0;  // little-endian
  virtual uint8_t ReadU8() = 0;
  virtual double ReadDouble() = 0;  // 8 bytes in machine order
  virtual int32_t Write(const void* buffer, int32_t count) = 0;
  virtual int32_t WriteU8(uint8_t value) = 0;
  virtual int32_t WriteU16(uint16_t value) = 0;
  virtual int32_t WriteU32(uint32_t value) = 0;
  virtual int32_t WriteDouble(double value) = 0;
  // origin 0 from the start, 1 from the current position, 2 from the end.
  virtual int64_t Seek64(int64_t offset, int32_t origin) = 0;
  virtual int64_t Tell64() = 0;
  virtual int64_t Length64() = 0;

 protected:
  ByteStream() = default;
  ByteStream(const ByteStream&) = delete;
  ByteStream& operator=(const ByteStream&) = delete;
};
