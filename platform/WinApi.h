// The Windows calls the writers make, over POSIX and the C++ library: the
// per-thread last error, the temporary folder and names in it, folders,
// deleting and renaming files, free space, and interlocked operations.
// Paths are host paths ('/'); text is UTF-8.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "platform/WinTypes.h"

// Error codes of GetLastError.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_WRITE_FAULT = 29;
constexpr DWORD ERROR_READ_FAULT = 30;
constexpr DWORD ERROR_HANDLE_EOF = 38;
constexpr DWORD ERROR_FILE_EXISTS = 80;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_DISK_FULL = 112;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_DIR_NOT_EMPTY = 145;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;

// The calling thread's last error.
DWORD GetLastError();
void SetLastError(DWORD error);
// The Windows error code for a POSIX errno value.
DWORD ErrorFromErrno(int err);

// File attributes.
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;

// The temporary folder: TMPDIR when set and not empty, else "/tmp/"; always
// ending in '/'. Writes it with its terminator into buffer when it fits and
// answers its length; answers the size needed (with the terminator) when
// bufferLength is too small.
DWORD GetTempPathA(DWORD bufferLength, char* buffer);
std::string TempPath();
// Creates an empty file "<folder>/<up to 3 chars of prefix><hex>.TMP" with a
// number not yet used (unique 0), or names it with unique without creating
// it; writes the name into name (MAX_PATH bytes) and answers the number, 0
// on failure.
UINT GetTempFileNameA(const char* folder, const char* prefix, UINT unique, char* name);

// Folders. CreateDirectoryA fails with ERROR_ALREADY_EXISTS for any existing
// entry and ERROR_PATH_NOT_FOUND without the parent; CreateDirectoryExA gives
// the new folder the template folder's permission bits.
BOOL CreateDirectoryA(const char* path, void* security = nullptr);
BOOL CreateDirectoryExA(const char* templateFolder, const char* path, void* security = nullptr);
BOOL RemoveDirectoryA(const char* path);
DWORD GetFileAttributesA(const char* path);  // INVALID_FILE_ATTRIBUTES when missing

BOOL DeleteFileA(const char* path);
// Fails with ERROR_ALREADY_EXISTS when to exists, unless
// MOVEFILE_REPLACE_EXISTING is given to MoveFileExA.
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 1;
BOOL MoveFileA(const char* from, const char* to);
BOOL MoveFileExA(const char* from, const char* to, DWORD flags);

// Free and total bytes of the file system holding path (any pointer may be
// null).
BOOL GetDiskFreeSpaceExA(const char* path, ULONGLONG* freeToCaller, ULONGLONG* total,
                         ULONGLONG* totalFree);

// Interlocked operations on a shared 32-bit word. Exchange and
// CompareExchange answer the value before; Increment and Decrement the new
// value.
inline LONG InterlockedExchange(std::atomic<LONG>* target, LONG value) {
  return target->exchange(value);
}
inline LONG InterlockedCompareExchange(std::atomic<LONG>* target, LONG exchange, LONG comparand) {
  target->compare_exchange_strong(comparand, exchange);
  return comparand;
}
inline LONG InterlockedIncrement(std::atomic<LONG>* target) { return target->fetch_add(1) + 1; }
inline LONG InterlockedDecrement(std::atomic<LONG>* target) { return target->fetch_sub(1) - 1; }
