// The sector reader: reads back what a drive's disc holds, or the raw track
// files of a hard-disk image folder as one run of sectors.
#pragma once

#include <cstdint>

#include "platform/ComBase.h"

constexpr GUID CLSID_DiscReader = MakeGuid("{BA8F7D2F-0459-46F9-A8C6-BC440E332EB0}");
constexpr GUID IID_IDiscReader = MakeGuid("{D9DD944B-67DC-4B15-90EA-F8DF488E5BAA}");

struct IDiscReader : IUnknown {
  // An image folder ("DISC_%d/"): sector 0 is the first sector of its first
  // raw track file, the tracks follow one another (2332-byte sectors).
  virtual HRESULT OpenImage(BSTR folder, uint32_t driveIndex) = 0;
  // A drive ("X:\", or the drive index when the string is empty).
  virtual HRESULT Open(BSTR drive, uint32_t driveIndex) = 0;
  virtual HRESULT Close() = 0;
  // One past the last recorded sector of the disc or image.
  virtual HRESULT GetVolumeSectors(uint32_t* sectors) = 0;
  virtual HRESULT GetSectorSize(uint32_t* bytes) = 0;
  virtual HRESULT Reserved() = 0;  // E_NOTIMPL
  // The bytes as last written; fails when any sector of the range was never
  // recorded or lies past the end.
  virtual HRESULT ReadSectors(uint32_t sector, uint32_t byteCount, uint8_t* buffer) = 0;

 protected:
  ~IDiscReader() = default;
};
