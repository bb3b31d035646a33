// A media sample made by a host: a buffer (owned, or the caller's), its
// actual length, optional start and stop times and the sample flags.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/MediaInterfaces.h"

class MediaSample : public IMediaSample, public RefCounted {
 public:
  // An owned buffer of capacity bytes, actual length 0. One reference.
  explicit MediaSample(size_t capacity);
  // The caller's buffer, which must outlive the sample; actual length =
  // capacity.
  MediaSample(BYTE* external, size_t capacity);

  // Copies data into a new owned sample with the given flags and times
  // (start/stop null: no times; stop null: start only).
  static ComPtr<MediaSample> Make(const void* data, size_t length, bool sync = false,
                                  const REFERENCE_TIME* start = nullptr,
                                  const REFERENCE_TIME* stop = nullptr);

  HRESULT QueryInterface(REFIID iid, void** out) override;  // IMediaSample
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }

  HRESULT GetPointer(BYTE** buffer) override;
  LONG GetSize() override;
  HRESULT GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  HRESULT SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  HRESULT IsSyncPoint() override;
  HRESULT SetSyncPoint(BOOL sync) override;
  HRESULT IsPreroll() override;
  HRESULT SetPreroll(BOOL preroll) override;
  LONG GetActualDataLength() override;
  HRESULT SetActualDataLength(LONG length) override;  // VFW_E_BUFFER_OVERFLOW beyond the size
  HRESULT GetMediaType(AM_MEDIA_TYPE** mt) override;  // S_FALSE: no type change
  HRESULT SetMediaType(AM_MEDIA_TYPE* mt) override;
  HRESULT IsDiscontinuity() override;
  HRESULT SetDiscontinuity(BOOL discontinuity) override;
  HRESULT GetMediaTime(LONGLONG* start, LONGLONG* end) override;
  HRESULT SetMediaTime(LONGLONG* start, LONGLONG* end) override;

  // Makes GetPointer answer hr (S_OK: normal again), for tests of callers.
  void FailGetPointer(HRESULT hr) { pointerFailure_ = hr; }
  BYTE* Data() { return data_; }

 protected:
  ~MediaSample() override;

 private:
  std::vector<BYTE> owned_;
  BYTE* data_;
  size_t capacity_;
  LONG actual_ = 0;
  bool hasStart_ = false, hasStop_ = false;
  REFERENCE_TIME start_ = 0, stop_ = 0;
  bool hasMediaTime_ = false;
  LONGLONG mediaStart_ = 0, mediaEnd_ = 0;
  bool sync_ = false, preroll_ = false, discontinuity_ = false;
  AM_MEDIA_TYPE* type_ = nullptr;  // task memory
  HRESULT pointerFailure_ = S_OK;
};
