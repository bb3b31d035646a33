/*
 * Turns a wide path and an open mode into a POSIX descriptor, and works out the Windows version
 * class from version numbers. An open passes through ModeFlags, which yields runtime-library
 * flags, then PosixFlags, which yields the flags open() takes. Handles are descriptors above 0, so
 * 0 can stand for failure. The stored class is shared by the whole process and decides whether the
 * ANSI path limit applies.
 */
#include "imaging/FileAccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kPlatform9x = 1, kPlatformNt = 2;
// This platform answers the version query as NT 5.1.
constexpr int32_t kLoadTimeClass = 6;

std::atomic<int32_t>& StoredClass() {
  static std::atomic<int32_t> value{WindowsVersionClassFor(true, kPlatformNt, 5, 1)};
  return value;
}

int PosixFlags(int32_t rt) {
  // Read-write is tested first, so it wins if both access bits are set; neither bit means read
  // only. The binary flag has no POSIX counterpart and is dropped.
  int flags = (rt & kRtReadWrite) ? O_RDWR : (rt & kRtWriteOnly) ? O_WRONLY : O_RDONLY;
  if (rt & kRtCreate) flags |= O_CREAT;
  if (rt & kRtTruncate) flags |= O_TRUNC;
  if (rt & 0x400) flags |= O_EXCL;
  if (rt & 0x8) flags |= O_APPEND;
  return flags | O_CLOEXEC;
}

int32_t ModeFlags(int32_t mode) {
  switch (mode) {
    case kOpenRead: return 0x8000;
    case kOpenWriteTruncate: return 0x8301;
    case kOpenReadWrite: return 0x8102;
    case kOpenWrite: return 0x8101;
    default: return mode;
  }
}

int32_t OpenNarrow(const std::string& path, int32_t rtFlags) {
  int fd = ::open(path.c_str(), PosixFlags(rtFlags), 0600);
  if (fd == 0) {
    // 0 means failure to every caller: move the file off descriptor 0.
    int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
    ::close(fd);
    fd = moved;
  }
  return fd > 0 ? fd : 0;
}

}  // namespace

int32_t OpenFileWide(LPCWSTR path, int32_t mode) {
  if (!path) return 0;
  int32_t flags = ModeFlags(mode);
  std::string narrow = WideToAnsi(path);
  // A zero byte inside the converted path would make open() see a shorter name, so a length
  // mismatch is refused.
  if (narrow.empty() || narrow.size() != std::strlen(narrow.c_str())) return 0;
  // The ANSI open takes at most 260 bytes: a longer path fails instead of
  // opening a truncated name.
  if (GetWindowsVersionClass() < 4 && narrow.size() >= size_t(kAnsiPathLimit)) return 0;
  return OpenNarrow(narrow, flags);
}

void CloseFile(int32_t handle) {
  if (handle >= 1) ::close(handle);
}

int64_t SeekFile64(int32_t handle, int64_t offset, int32_t origin) {
  int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
  if (whence < 0 || handle < 1) return -1;
  return ::lseek(handle, off_t(offset), whence);
}

int32_t WindowsVersionClassFor(bool ok, uint32_t platformId, uint32_t major, uint32_t minor) {
  if (!ok) return 0;
  if (platformId == kPlatform9x) {
    if (major != 4) return 3;
    if (minor == 0) return 1;
    if (minor == 10) return 2;
    return 3;
  }
  // NT 4.0 gives 4, 5.0 gives 5, and 5.1 or later gives 6, the value kLoadTimeClass must match.
  if (platformId == kPlatformNt) {
    if (major < 5) return 4;
    if (major == 5 && minor == 0) return 5;
    return 6;
  }
  return 0;
}

int32_t GetWindowsVersionClass() { return StoredClass(); }

void SetWindowsVersionClassForTests(int32_t versionClass) {
  StoredClass() = versionClass < 0 ? kLoadTimeClass : versionClass;
}
