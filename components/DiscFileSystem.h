// The disc file system over the virtual recorder: a UDF volume on a drive's
// image, read at Mount into the drive's shared tree and written back at
// Unmount.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "components/DiscFileTree.h"
#include "components/IDiscFileSystem.h"

class DiscFileSystem final : public IDiscFileSystem,
                             public IDiscFileSystem64,
                             public IDiscFileSystemInfo,
                             public RefCounted {
 public:
  static HRESULT Create(IUnknown* outer, REFIID iid, void** out);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }

  HRESULT Mount(BSTR drive, uint32_t driveIndex) override;
  HRESULT Format(BSTR drive, BSTR label, uint32_t flags, uint32_t driveIndex) override;
  HRESULT Unmount() override;
  HRESULT CreateFile(BSTR path, uint32_t access, uint32_t share, uint32_t disposition,
                     uint32_t flags, uint32_t* handle) override;
  HRESULT CloseHandle(uint32_t handle) override;
  HRESULT DeleteFile(BSTR path) override;
  HRESULT SetFilePointer(uint32_t handle, uint32_t low, uint32_t high, uint32_t method) override;
  HRESULT WriteFile(uint32_t handle, const uint8_t* data, uint32_t length,
                    uint32_t* written) override;
  HRESULT ReadFile(uint32_t handle, uint8_t* buffer, uint32_t length, uint32_t* read) override;
  HRESULT GetFileSize(uint32_t handle, uint32_t* size) override;
  HRESULT GetFileLocation(uint32_t handle, uint64_t* address) override;
  HRESULT SetFileSize(uint32_t handle, uint32_t size) override;
  HRESULT SetFileLocation(uint32_t handle, uint32_t low, uint32_t high) override;
  HRESULT GetFreeSpace(BSTR* text, uint64_t* bytes) override;
  HRESULT GetVolumeFlags(uint32_t* flags) override;

  HRESULT GetFileSize64(uint32_t handle, uint64_t* size) override;
  HRESULT SetFileSize64(uint32_t handle, uint32_t low, uint32_t high) override;

  HRESULT GetMediaValue(uint32_t* value) override;

 private:
  struct Handle {
    std::shared_ptr<DiscFileNode> node;
    uint32_t access = 0;
    uint64_t pointer = 0;
  };

  DiscFileSystem() = default;
  ~DiscFileSystem();

  HRESULT Enter(const char* operation, const std::string& arguments);
  // The medium the tree was read from is still in the drive.
  bool Current() const;
  // body(handle) with this instance and the tree locked; E_HANDLE for an
  // unknown handle, E_UNEXPECTED when not mounted or the medium changed.
  template <class Body>
  HRESULT OnHandle(uint32_t handle, Body body);
  // The names of a path on the mounted drive.
  HRESULT Names(BSTR path, std::vector<std::string>* names) const;
  HRESULT UnmountLocked();
  HRESULT Commit();
  HRESULT SetSize(uint32_t handle, uint64_t size);
  // Capacity and sector size of the mounted medium.
  bool Geometry(uint32_t* capacity, uint32_t* sectorSize) const;

  std::mutex lock_;  // this instance's own state
  char letter_ = 0;
  std::shared_ptr<DiscFileTree> tree_;
  bool changed_ = false;
  std::map<uint32_t, Handle> handles_;
  uint32_t nextHandle_ = 1;
};
