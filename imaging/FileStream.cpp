/*
 * Implements a byte stream on one file descriptor, opened in the constructor and closed in the
 * destructor. The typed reads and writes go through Read and Write, which use the descriptor's own
 * position, so sequential calls and seeks affect one another. A failed open leaves the handle at
 * 0, and reads, seeks and the length query then report -1 or their preset value.
 */
#include "imaging/FileStream.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "imaging/FileAccess.h"
#include "platform/ByteOrder.h"

FileStream::FileStream(LPCWSTR path, int32_t mode) : handle_(OpenFileWide(path, mode)) {}

FileStream::~FileStream() { CloseFile(handle_); }

int32_t FileStream::Read(void* buffer, int32_t count) {
  if (handle_ < 1 || count < 0) return -1;
  ssize_t n;
  // A signal may interrupt the call before any byte arrives; it is repeated then. A short count
  // near the end of the file is returned as it is.
  do n = ::read(handle_, buffer, size_t(count));
  while (n < 0 && errno == EINTR);
  return int32_t(n);
}

uint16_t FileStream::ReadU16() {
  uint8_t b[2];
  return Read(b, 2) == 2 ? bytes::GetLe16(b) : 0xFFFF;
}

uint32_t FileStream::ReadU32() {
  uint8_t b[4];
  return Read(b, 4) == 4 ? bytes::GetLe32(b) : 0xFFFFFFFFu;
}

uint8_t FileStream::ReadU8() {
  uint8_t b;
  return Read(&b, 1) == 1 ? b : 0xFF;
}

double FileStream::ReadDouble() {
  double v = -1.0;
  uint8_t b[8];
  if (Read(b, 8) == 8) std::memcpy(&v, b, 8);
  return v;
}

int32_t FileStream::Write(const void* buffer, int32_t count) {
  if (handle_ < 1 || count < 0) return -1;
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  size_t left = size_t(count);
  while (left) {
    ssize_t n = ::write(handle_, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= size_t(n);
  }
  // Reports the bytes that went out before a failure: 4 of 10 gives 4, none of 10 gives -1, and a
  // count of 0 gives 0.
  return left == size_t(count) && count ? -1 : int32_t(size_t(count) - left);
}

int32_t FileStream::WriteU8(uint8_t v) {
  Write(&v, 1);
  return 1;
}

int32_t FileStream::WriteU16(uint16_t v) {
  uint8_t b[2];
  bytes::PutLe16(b, v);
  Write(b, 2);
  return 2;
}

int32_t FileStream::WriteU32(uint32_t v) {
  uint8_t b[4];
  bytes::PutLe32(b, v);
  Write(b, 4);
  return 4;
}

int32_t FileStream::WriteDouble(double v) {
  uint8_t b[8];
  std::memcpy(b, &v, 8);
  return Write(b, 8);
}

int64_t FileStream::Seek64(int64_t offset, int32_t origin) { return SeekFile64(handle_, offset, origin); }

int64_t FileStream::Tell64() { return SeekFile64(handle_, 0, 1); }

int64_t FileStream::Length64() {
  struct stat st;
  if (handle_ < 1 || ::fstat(handle_, &st) != 0) return -1;
  return int64_t(st.st_size);
}
