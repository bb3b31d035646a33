// Storage-shaped folders on the hard disk and stream files in them, used by
// the folder writers (DVD-Video and BDAV) for their large stream files.
#pragma once

#include <cstdint>

#include "platform/ComBase.h"

constexpr GUID CLSID_StreamStorage = MakeGuid("{89788099-D8AB-4334-8608-AA33AADB5D2D}");
constexpr GUID IID_IStreamStorage = MakeGuid("{8C7A5DBC-34BE-45A4-92C4-AFE46D79172D}");

// Access and creation flags of the storage calls.
constexpr uint32_t STGM_READ = 0x0;
constexpr uint32_t STGM_WRITE = 0x1;
constexpr uint32_t STGM_READWRITE = 0x2;
constexpr uint32_t STGM_CREATE = 0x1000;

// IStream::Commit flag: write every byte held back, and report a failure.
constexpr uint32_t STGC_DEFAULT = 0;

struct IStreamStorage : IUnknown {
  // Binds the storage to an existing folder (Windows or host separators).
  virtual HRESULT Open(BSTR folder, uint32_t mode, uint32_t reserved) = 0;
  // Creates (STGM_CREATE: anew, emptied) or opens a stream file in the folder.
  // The stream keeps working after the storage is released. Its Write may hold
  // contiguous bytes back; Commit writes them and answers the first failure,
  // and once a write has failed every later Write answers that failure.
  virtual HRESULT CreateStream(BSTR name, uint32_t mode, uint32_t reserved1, uint32_t reserved2,
                               IStream** stream) = 0;

 protected:
  ~IStreamStorage() = default;
};
