// A byte stream over a file opened from a wide path.
#pragma once

#include "imaging/ByteStream.h"
#include "platform/ComBase.h"

class FileStream : public ByteStream {
 public:
  // Callers test Handle() (below 1: the open failed) before using the stream.
  FileStream(LPCWSTR path, int32_t mode);
  ~FileStream() override;

  int32_t Read(void* buffer, int32_t count) override;
  int32_t Handle() override { return handle_; }
  // Bytes missing at the end of the file leave the preset all-ones value.
  uint16_t ReadU16() override;
  uint32_t ReadU32() override;
  uint8_t ReadU8() override;
  double ReadDouble() override;  // -1.0 at the end
  int32_t Write(const void* buffer, int32_t count) override;
  int32_t WriteU8(uint8_t value) override;
  int32_t WriteU16(uint16_t value) override;
  int32_t WriteU32(uint32_t value) override;
  int32_t WriteDouble(double value) override;
  int64_t Seek64(int64_t offset, int32_t origin) override;
  int64_t Tell64() override;
  int64_t Length64() override;

 private:
  int32_t handle_;
};
