// Reads and writes at an offset of an open file that go on until every byte
// is done (pread and pwrite may take part of a request).
#pragma once

#include <cstddef>
#include <cstdint>

class PositionedIo {
 public:
  // Every byte written at offset, or false.
  static bool WriteAll(int fd, const uint8_t* data, size_t count, uint64_t offset);
  // Every byte read from offset, or false. With zerosPastEnd the bytes past
  // the end of the file read as zeros (a sparse image ends at its last
  // written byte); without it a file that ends early is a failure.
  static bool ReadAll(int fd, uint8_t* data, size_t count, uint64_t offset, bool zerosPastEnd);
};
