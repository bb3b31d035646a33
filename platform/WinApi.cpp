/*
 * Carries out Windows-style file, folder and disk calls with POSIX ones and reports errors as
 * Windows codes. A failing system call's errno goes through Fail and ErrorFromErrno into
 * lastError, where the same thread reads it with GetLastError. Success leaves lastError as it was,
 * so its value means something only after a call has answered failure. Both folder-creating calls
 * end in MakeFolder and MoveFileA ends in MoveFileExA, so a change to error rules there reaches
 * both callers.
 */
#include "platform/WinApi.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
// Sets apart calls of one process made within the same second, which share process id and time:
// each call shifts the seed by a further 40503.
std::atomic<uint32_t> tempCounter{0};

BOOL Fail(int err) {
  SetLastError(ErrorFromErrno(err));
  return FALSE;
}
}  // namespace

DWORD GetLastError() { return lastError; }
void SetLastError(DWORD error) { lastError = error; }

// Several errno values share one code, so the mapping cannot be reversed. A value not listed, such
// as EXDEV, becomes ERROR_ACCESS_DENIED.
DWORD ErrorFromErrno(int err) {
  switch (err) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case EBADF: return ERROR_INVALID_HANDLE;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case EINVAL: return ERROR_INVALID_PARAMETER;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case EIO: return ERROR_WRITE_FAULT;
    default: return ERROR_ACCESS_DENIED;
  }
}

std::string TempPath() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = dir && *dir ? dir : "/tmp/";
  // The fallback keeps path from being empty here, so back() is valid; "/var/tmp" becomes
  // "/var/tmp/".
  if (path.back() != '/') path += '/';
  return path;
}

DWORD GetTempPathA(DWORD bufferLength, char* buffer) {
  std::string path = TempPath();
  // The two answers differ by the terminator: for "/tmp/" a buffer of 5 gets 6 and stays
  // untouched, while a buffer of 6 is filled and gets 5.
  if (!buffer || path.size() + 1 > bufferLength) return DWORD(path.size() + 1);
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return DWORD(path.size());
}

UINT GetTempFileNameA(const char* folder, const char* prefix, UINT unique, char* name) {
  if (!folder || !name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string base = folder;
  // An empty folder stays empty, giving a name relative to the current directory; adding '/' would
  // point at the root.
  if (!base.empty() && base.back() != '/') base += '/';
  std::string pre = prefix ? std::string(prefix).substr(0, 3) : std::string();
  auto compose = [&](UINT number) {
    char tail[16];
    std::snprintf(tail, sizeof tail, "%X.TMP", number & 0xFFFFu);
    return base + pre + tail;
  };
  if (unique != 0) {
    std::string path = compose(unique);
    // name holds MAX_PATH bytes, so the longest path accepted is 259 characters plus the
    // terminator.
    if (path.size() >= MAX_PATH) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return 0;
    }
    std::memcpy(name, path.c_str(), path.size() + 1);
    return unique & 0xFFFFu;
  }
  // Numbers start from the process id and the time so that processes
  // sharing the folder seldom meet; a name taken is skipped.
  uint32_t seed = uint32_t(getpid()) * 2654435761u + tempCounter.fetch_add(1) * 40503u +
                  uint32_t(time(nullptr));
  for (int attempt = 0; attempt < 0x10000; ++attempt) {
    // The low 16 bits wrap, so the loop visits each number once from any seed: after 0xFFFF comes
    // 0, which is skipped because 0 is the failure answer, and then 1.
    UINT number = ((seed + uint32_t(attempt)) & 0xFFFFu);
    if (number == 0) continue;
    std::string path = compose(number);
    if (path.size() >= MAX_PATH) {
      SetLastError(ERROR_FILENAME_EXCED_RANGE);
      return 0;
    }
    // O_EXCL makes testing for the name and taking it one step, so two processes cannot both get
    // the same file.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      std::memcpy(name, path.c_str(), path.size() + 1);
      return number;
    }
    // Only a taken name is worth another attempt; an error such as a missing folder would repeat
    // for every number.
    if (errno != EEXIST) {
      Fail(errno);
      return 0;
    }
  }
  SetLastError(ERROR_FILE_EXISTS);
  return 0;
}

namespace {
BOOL MakeFolder(const char* path, mode_t mode) {
  if (!path || !*path) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  if (::mkdir(path, mode) == 0) return TRUE;
  // mkdir gives ENOENT when a parent is missing. The general mapping would call that
  // ERROR_FILE_NOT_FOUND, so it is set here instead.
  if (errno == ENOENT) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return FALSE;
  }
  return Fail(errno);
}
}  // namespace

BOOL CreateDirectoryA(const char* path, void*) { return MakeFolder(path, 0777); }

// The new folder takes the template folder's permission bits, as it takes its
// attributes on Windows.
BOOL CreateDirectoryExA(const char* templateFolder, const char* path, void*) {
  mode_t mode = 0777;
  struct stat st;
  // Without a usable template folder the mode stays 0777, as in CreateDirectoryA.
  if (templateFolder && ::stat(templateFolder, &st) == 0 && S_ISDIR(st.st_mode)) mode = st.st_mode & 07777;
  return MakeFolder(path, mode);
}

BOOL RemoveDirectoryA(const char* path) {
  if (!path) return Fail(EINVAL);
  return ::rmdir(path) == 0 ? TRUE : Fail(errno);
}

DWORD GetFileAttributesA(const char* path) {
  struct stat st;
  if (!path || ::stat(path, &st) != 0) {
    Fail(path ? errno : EINVAL);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(st.st_mode)) return FILE_ATTRIBUTE_DIRECTORY;
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  // Read-only means that this process may not write the file, whatever the reason, not that a
  // particular mode bit is clear.
  if (::access(path, W_OK) != 0) attributes = FILE_ATTRIBUTE_READONLY;
  return attributes;
}

BOOL DeleteFileA(const char* path) {
  if (!path) return Fail(EINVAL);
  struct stat st;
  // lstat does not follow links, so a symbolic link to a folder is itself removed, while a real
  // folder is refused with ERROR_ACCESS_DENIED.
  if (::lstat(path, &st) == 0 && S_ISDIR(st.st_mode)) return Fail(EACCES);
  return ::unlink(path) == 0 ? TRUE : Fail(errno);
}

BOOL MoveFileA(const char* from, const char* to) { return MoveFileExA(from, to, 0); }

BOOL MoveFileExA(const char* from, const char* to, DWORD flags) {
  if (!from || !to) return Fail(EINVAL);
  struct stat st;
  if (::lstat(from, &st) != 0) return Fail(errno);
  if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
    // Refuse to replace, without a window where another rename could slip in.
    if (::link(from, to) == 0) return ::unlink(from) == 0 ? TRUE : Fail(errno);
    if (errno == EEXIST) return Fail(EEXIST);
    // These errors mean that a hard link cannot be made here, as for a folder (EPERM), so the move
    // goes on to an explicit check of the target and rename.
    if (errno != EPERM && errno != EXDEV && errno != EMLINK && errno != ENOTSUP) return Fail(errno);
    if (::lstat(to, &st) == 0) return Fail(EEXIST);
  }
  return ::rename(from, to) == 0 ? TRUE : Fail(errno);
}

BOOL GetDiskFreeSpaceExA(const char* path, ULONGLONG* freeToCaller, ULONGLONG* total,
                         ULONGLONG* totalFree) {
  struct statvfs vfs;
  if (!path || ::statvfs(path, &vfs) != 0) return Fail(path ? errno : EINVAL);
  // Block counts are in units of f_frsize; f_bsize stands in when that is 0. With a unit of 4096,
  // 1000 blocks give 4096000 bytes.
  ULONGLONG unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
  if (freeToCaller) *freeToCaller = ULONGLONG(vfs.f_bavail) * unit;
  if (total) *total = ULONGLONG(vfs.f_blocks) * unit;
  if (totalFree) *totalFree = ULONGLONG(vfs.f_bfree) * unit;
  return TRUE;
}
