// A minimal sample allocator: hands out new heap samples of the agreed size
// while committed. Pins negotiate it; our hosts fill their own samples.
#pragma once

#include <mutex>

#include "platform/MediaInterfaces.h"

class CMemAllocator : public IMemAllocator, public RefCounted {
 public:
  CMemAllocator();  // one reference for the caller

  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }

  HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override;
  HRESULT Commit() override;
  HRESULT Decommit() override;
  // VFW_E_NOT_COMMITTED unless committed; VFW_E_SIZENOTSET without a size.
  HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop,
                    DWORD flags) override;
  HRESULT ReleaseBuffer(IMediaSample* sample) override;

 private:
  std::mutex lock_;
  ALLOCATOR_PROPERTIES props_{};
  bool committed_ = false;
};
