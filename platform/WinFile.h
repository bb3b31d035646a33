// A file opened the Windows way (access rights and a creation disposition),
// closed by its destructor. A write either takes every byte or fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/WinTypes.h"

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;

constexpr DWORD CREATE_NEW = 1;         // fails (ERROR_FILE_EXISTS) when it exists
constexpr DWORD CREATE_ALWAYS = 2;      // truncates an existing file (last error 183)
constexpr DWORD OPEN_EXISTING = 3;      // fails (ERROR_FILE_NOT_FOUND) when missing
constexpr DWORD OPEN_ALWAYS = 4;        // creates a missing file (existing: last error 183)
constexpr DWORD TRUNCATE_EXISTING = 5;  // fails when missing

constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;

class WinFile {
 public:
  WinFile() = default;
  WinFile(const WinFile&) = delete;
  WinFile& operator=(const WinFile&) = delete;
  WinFile(WinFile&& other) noexcept;
  WinFile& operator=(WinFile&& other) noexcept;
  ~WinFile();

  // Opens path (a file already open is closed first). On failure the last
  // error (GetLastError) says why and the object stays closed.
  bool Open(const std::string& path, DWORD access, DWORD disposition);
  bool IsOpen() const { return fd_ >= 0; }
  void Close();

  // Reads up to count bytes; fewer only at the end of the file. *read may
  // be null.
  bool Read(void* buffer, size_t count, size_t* read = nullptr);
  // Reads exactly count bytes; a short file is a failure (ERROR_HANDLE_EOF).
  bool ReadExact(void* buffer, size_t count);
  // Writes every byte at the current position, or fails (a full disk gives
  // ERROR_DISK_FULL); a write of 0 bytes succeeds on an open file.
  bool Write(const void* data, size_t count);
  // Moves the position; *position (may be null) receives the new one. A
  // negative resulting position fails (ERROR_INVALID_PARAMETER).
  bool Seek(int64_t offset, DWORD origin, int64_t* position = nullptr);
  // The current position, -1 on failure.
  int64_t Position() const;
  // The file's size, -1 on failure.
  int64_t Size() const;
  // Cuts or extends the file at the current position.
  bool SetEndOfFile();
  bool Flush();

  int Descriptor() const { return fd_; }

 private:
  int fd_ = -1;
};
