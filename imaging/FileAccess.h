// Opening files from wide paths, and the Windows version class that decides
// between the wide and the ANSI open.
#pragma once

#include <cstdint>

#include "platform/ComBase.h"

// Open modes: 0 read, 1 write/create/truncate, 2 read-write/create,
// 3 write/create; other values are runtime open flags.
enum FileOpenMode : int32_t { kOpenRead = 0, kOpenWriteTruncate = 1, kOpenReadWrite = 2, kOpenWrite = 3 };

// Runtime-library flag values the modes stand for.
constexpr int32_t kRtBinary = 0x8000, kRtWriteOnly = 1, kRtReadWrite = 2, kRtCreate = 0x100, kRtTruncate = 0x200;

// Longest path in bytes, terminator included, that the ANSI open takes.
constexpr int32_t kAnsiPathLimit = 260;

// A handle above 0, or 0 when the file cannot be opened (also for a path
// too long to be passed whole: it is never truncated).
int32_t OpenFileWide(LPCWSTR path, int32_t mode);
void CloseFile(int32_t handle);
int64_t SeekFile64(int32_t handle, int64_t offset, int32_t origin);

// The decision over the version query: ok false when it failed; platform 1
// is the 9x family, 2 the NT family. Classes 0 to 6.
int32_t WindowsVersionClassFor(bool ok, uint32_t platformId, uint32_t major, uint32_t minor);
// The class stored at load time (this platform reports NT 5.1).
int32_t GetWindowsVersionClass();
// Tests: store another class; a negative value restores the load-time one.
void SetWindowsVersionClassForTests(int32_t versionClass);
