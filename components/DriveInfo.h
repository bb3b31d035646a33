// The drive information component over the virtual recorder: capabilities,
// the medium record, the track table, write parameters, blanking and
// formatting, and the change of medium in multi-disc jobs. A drive string
// that is not a drive ("X:\") names a folder target: media code 0x400.
#pragma once

#include <string>

#include "components/IDriveInfo.h"

class DriveInfo final : public IDriveInfo, public IDriveInfoEx, public RefCounted {
 public:
  static HRESULT Create(IUnknown* outer, REFIID iid, void** out);

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }

  HRESULT Attach(uint32_t driveIndex) override;
  HRESULT Detach() override;
  HRESULT GetCapabilities(BSTR drive, uint8_t* record) override;
  HRESULT GetMediumInfo(BSTR drive, uint8_t* record) override;
  HRESULT SetWriteParameters(BSTR drive, uint32_t writeType, uint32_t blockType,
                             uint32_t count) override;
  HRESULT GetTrackTable(BSTR drive, uint32_t* count, uint8_t* table) override;
  HRESULT FinishMedium(BSTR drive, uint32_t flag) override;
  HRESULT StartBlank(BSTR drive, uint32_t flag) override;
  HRESULT StartFormat(BSTR drive, BSTR label, uint32_t flags) override;
  HRESULT PollProgress(BSTR drive, uint32_t waitMs, uint32_t* done, uint32_t* total) override;

  HRESULT ApplyProperty(BSTR drive, uint32_t value) override;

 private:
  // The drive an operation addresses: its drive string, or the attached
  // index when the string is empty.
  bool DriveOf(BSTR drive, char* letter) const;
  static bool IsFolderTarget(BSTR drive);

  bool attached_ = false;
  uint32_t driveIndex_ = 0;
};
