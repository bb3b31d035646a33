// The disc file system: files on the mounted image of a drive, at byte
// addresses of the volume that the callers choose.
//
// Paths are the drive string followed by a relative path with backslashes
// ("X:\DVD_RTAV\VR_MOVIE.VRO"); names match without regard to case. A handle
// is an opaque 32-bit value of the instance that opened it.
#pragma once

#include <cstdint>

#include "platform/ComBase.h"

constexpr GUID CLSID_DiscFileSystem = MakeGuid("{9C7632D9-A3E4-4E63-ABDA-354EB64445A1}");
constexpr GUID IID_IDiscFileSystem = MakeGuid("{7B894F24-F621-47D7-B576-4C9A4D068E86}");
constexpr GUID IID_IDiscFileSystem64 = MakeGuid("{28C09704-03E7-467D-A6C5-71FCAFD10EF3}");
constexpr GUID IID_IDiscFileSystemInfo = MakeGuid("{71DB1B67-8234-41CB-B3A8-EF9C7A1DEA70}");

// CreateFile access bits and dispositions (the Windows values).
constexpr uint32_t kFileAccessRead = 0x80000000u;
constexpr uint32_t kFileAccessWrite = 0x40000000u;
constexpr uint32_t kCreateNew = 1;
constexpr uint32_t kCreateAlways = 2;
constexpr uint32_t kOpenExisting = 3;
constexpr uint32_t kOpenAlways = 4;
constexpr uint32_t kTruncateExisting = 5;
// SetFilePointer methods.
constexpr uint32_t kFileBegin = 0;
constexpr uint32_t kFileCurrent = 1;
constexpr uint32_t kFileEnd = 2;
// Format flags: the recording manager's and BDAV's.
constexpr uint32_t kFormatDvd = 0x300;
constexpr uint32_t kFormatBd = 0x8000;
// GetVolumeFlags: the movie file is to be written by sectors.
constexpr uint32_t kVolumeWriteBySectors = 0x100;

struct IDiscFileSystem : IUnknown {
  // Fails with E_UNRECOGNIZED_VOLUME on a disc that holds no file system
  // (blank or freshly formatted), with E_DISK_CORRUPT on a damaged one.
  virtual HRESULT Mount(BSTR drive, uint32_t driveIndex) = 0;
  // Lays an empty file system with that label (flags kFormatDvd or
  // kFormatBd) and leaves it mounted; sectors outside its own records keep
  // their bytes.
  virtual HRESULT Format(BSTR drive, BSTR label, uint32_t flags, uint32_t driveIndex) = 0;
  // Commits every change; an instance that changed nothing writes nothing.
  virtual HRESULT Unmount() = 0;
  // Answers 1 for kOpenAlways on a file that existed.
  virtual HRESULT CreateFile(BSTR path, uint32_t access, uint32_t share, uint32_t disposition,
                             uint32_t flags, uint32_t* handle) = 0;
  virtual HRESULT CloseHandle(uint32_t handle) = 0;
  virtual HRESULT DeleteFile(BSTR path) = 0;
  // low and high form a signed 64-bit distance from the origin `method`.
  virtual HRESULT SetFilePointer(uint32_t handle, uint32_t low, uint32_t high, uint32_t method) = 0;
  // S_OK (exactly 0) when every byte was taken at the file's pointer.
  virtual HRESULT WriteFile(uint32_t handle, const uint8_t* data, uint32_t length,
                            uint32_t* written) = 0;
  virtual HRESULT ReadFile(uint32_t handle, uint8_t* buffer, uint32_t length, uint32_t* read) = 0;
  // The low 32 bits of the size.
  virtual HRESULT GetFileSize(uint32_t handle, uint32_t* size) = 0;
  // Fails for a file whose data were never placed.
  virtual HRESULT GetFileLocation(uint32_t handle, uint64_t* address) = 0;
  virtual HRESULT SetFileSize(uint32_t handle, uint32_t size) = 0;
  // The file's data lie from that byte address on; no byte moves.
  virtual HRESULT SetFileLocation(uint32_t handle, uint32_t low, uint32_t high) = 0;
  // The bytes the recording files may occupy in all, and the volume label.
  virtual HRESULT GetFreeSpace(BSTR* text, uint64_t* bytes) = 0;
  virtual HRESULT GetVolumeFlags(uint32_t* flags) = 0;

 protected:
  ~IDiscFileSystem() = default;
};

struct IDiscFileSystem64 : IUnknown {
  virtual HRESULT GetFileSize64(uint32_t handle, uint64_t* size) = 0;
  virtual HRESULT SetFileSize64(uint32_t handle, uint32_t low, uint32_t high) = 0;

 protected:
  ~IDiscFileSystem64() = default;
};

struct IDiscFileSystemInfo : IUnknown {
  // The medium's property (the value IDriveInfoEx::ApplyProperty stores).
  virtual HRESULT GetMediaValue(uint32_t* value) = 0;

 protected:
  ~IDiscFileSystemInfo() = default;
};
