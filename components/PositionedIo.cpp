/*
 * Loops pwrite and pread until the whole request is done, moving pointer, count and offset forward
 * together after each partial transfer.
 */
#include "components/PositionedIo.h"

#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

bool PositionedIo::WriteAll(int fd, const uint8_t* data, size_t count, uint64_t offset) {
  while (count) {
    const ssize_t n = ::pwrite(fd, data, count, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= size_t(n);
    offset += uint64_t(n);
  }
  return true;
}

bool PositionedIo::ReadAll(int fd, uint8_t* data, size_t count, uint64_t offset,
                           bool zerosPastEnd) {
  while (count) {
    const ssize_t n = ::pread(fd, data, count, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // Zero bytes from pread mean the end of the file, so only the remaining count is filled with
    // zeros, behind what was read.
    if (n == 0) {
      if (!zerosPastEnd) return false;
      std::memset(data, 0, count);
      return true;
    }
    data += n;
    count -= size_t(n);
    offset += uint64_t(n);
  }
  return true;
}
