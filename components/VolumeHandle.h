// The exclusive handle on a drive's volume ("\\.\X:"), opened for reading
// and writing without sharing, existing drives only. While one is held a
// second open of the same volume fails; the sector device and the other
// components go on working. Closed when the object is destroyed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ComBase.h"

class VolumeHandle {
 public:
  // path: "\\.\X:" (or "//./X:"). Answers S_OK with the handle in out, or
  // a failure with out empty: E_INVALIDARG for another path, 0x80070002
  // for a drive that does not exist, 0x80070020 while the volume is held.
  static HRESULT Open(const std::string& path, std::unique_ptr<VolumeHandle>* out);
  static HRESULT Open(LPCWSTR path, std::unique_ptr<VolumeHandle>* out);

  VolumeHandle(const VolumeHandle&) = delete;
  VolumeHandle& operator=(const VolumeHandle&) = delete;
  ~VolumeHandle();

  char Letter() const { return letter_; }

 private:
  VolumeHandle(char letter, uint64_t ticket) : letter_(letter), ticket_(ticket) {}
  char letter_;
  uint64_t ticket_;
};
