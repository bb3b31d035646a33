/*
 * Wraps one POSIX descriptor in a Windows-style file object. Open turns access and disposition
 * into open flags and stores the descriptor in fd_, which the other methods work on; -1 means
 * closed, and they then fail with ERROR_INVALID_HANDLE or answer -1. Reads, writes and seeks share
 * the descriptor's single position, which SetEndOfFile also takes as the new length. Errors reach
 * the caller through the thread's last error.
 */
#include "platform/WinFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "platform/WinApi.h"

namespace {
bool Fail(int err) {
  SetLastError(ErrorFromErrno(err));
  return false;
}
}  // namespace

// The source is left at -1, so only one object ever closes the descriptor.
WinFile::WinFile(WinFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

WinFile& WinFile::operator=(WinFile&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

WinFile::~WinFile() { Close(); }

void WinFile::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

bool WinFile::Open(const std::string& path, DWORD access, DWORD disposition) {
  Close();
  int flags = O_CLOEXEC;
  bool read = access & GENERIC_READ, write = access & GENERIC_WRITE;
  flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  struct stat st;
  bool existed = ::stat(path.c_str(), &st) == 0;
  // POSIX lets a folder be opened for reading, so it is refused here before open is tried.
  if (existed && S_ISDIR(st.st_mode)) return Fail(EACCES);
  switch (disposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: return Fail(EINVAL);
  }
  // Truncating needs write access.
  if ((flags & O_TRUNC) && !write) flags = (flags & ~(O_RDONLY | O_WRONLY | O_RDWR)) | O_RDWR;
  int fd = ::open(path.c_str(), flags, 0666);
  if (fd < 0) {
    // The general mapping would give ERROR_ALREADY_EXISTS, but CREATE_NEW promises
    // ERROR_FILE_EXISTS.
    if (errno == EEXIST) {
      SetLastError(ERROR_FILE_EXISTS);
      return false;
    }
    if (errno == ENOENT && disposition != OPEN_EXISTING && disposition != TRUNCATE_EXISTING) {
      SetLastError(ERROR_PATH_NOT_FOUND);  // the folder is missing
      return false;
    }
    return Fail(errno);
  }
  fd_ = fd;
  // Windows reports an existing file that was opened or replaced.
  SetLastError(existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS)
                   ? ERROR_ALREADY_EXISTS
                   : ERROR_SUCCESS);
  return true;
}

bool WinFile::Read(void* buffer, size_t count, size_t* read) {
  if (read) *read = 0;
  if (fd_ < 0) return Fail(EBADF);
  auto* p = static_cast<char*>(buffer);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::read(fd_, p + done, count - done);
    if (n < 0) {
      // A signal interrupted the call before any byte moved, so it is simply repeated.
      if (errno == EINTR) continue;
      if (read) *read = done;
      return Fail(errno);
    }
    if (n == 0) break;
    done += size_t(n);
  }
  if (read) *read = done;
  return true;
}

bool WinFile::ReadExact(void* buffer, size_t count) {
  size_t n = 0;
  // On a short file the bytes found are already in buffer and the position has moved past them.
  if (!Read(buffer, count, &n)) return false;
  if (n != count) {
    SetLastError(ERROR_HANDLE_EOF);
    return false;
  }
  return true;
}

bool WinFile::Write(const void* data, size_t count) {
  if (fd_ < 0) return Fail(EBADF);
  auto* p = static_cast<const char*>(data);
  size_t done = 0;
  while (done < count) {
    ssize_t n = ::write(fd_, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail(errno);
    }
    // Without this a write that takes nothing would loop forever; it counts as a full disk.
    if (n == 0) return Fail(ENOSPC);
    done += size_t(n);
  }
  return true;
}

bool WinFile::Seek(int64_t offset, DWORD origin, int64_t* position) {
  if (fd_ < 0) return Fail(EBADF);
  // An unknown origin becomes -1 and is refused before lseek sees it.
  int whence = origin == FILE_BEGIN ? SEEK_SET : origin == FILE_CURRENT ? SEEK_CUR
               : origin == FILE_END ? SEEK_END : -1;
  if (whence < 0) return Fail(EINVAL);
  off_t at = ::lseek(fd_, off_t(offset), whence);
  if (at < 0) return Fail(errno);
  if (position) *position = int64_t(at);
  return true;
}

// Sets no last error itself; SetEndOfFile relies on errno still being lseek's when this answers
// -1.
int64_t WinFile::Position() const {
  if (fd_ < 0) return -1;
  return int64_t(::lseek(fd_, 0, SEEK_CUR));
}

int64_t WinFile::Size() const {
  struct stat st;
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
    Fail(fd_ < 0 ? EBADF : errno);
    return -1;
  }
  return int64_t(st.st_size);
}

bool WinFile::SetEndOfFile() {
  int64_t at = Position();
  if (at < 0) return Fail(fd_ < 0 ? EBADF : errno);
  // With the position at 100 a 250-byte file is cut to 100 bytes; at 300 it grows to 300, the
  // added bytes reading as zero.
  return ::ftruncate(fd_, off_t(at)) == 0 ? true : Fail(errno);
}

bool WinFile::Flush() {
  if (fd_ < 0) return Fail(EBADF);
  // fsync gives EINVAL for descriptors that cannot be synchronised, such as pipes; that counts as
  // success.
  return ::fsync(fd_) == 0 || errno == EINVAL ? true : Fail(errno);
}
