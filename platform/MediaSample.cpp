/*
 * Implements a sample over one block of bytes that is either its own vector or memory of the
 * caller. The methods read and write plain fields without locking, so one thread at a time may
 * change a sample. Times, media times and media type are optional, and each getter reports an
 * unset one by its own result code.
 */
#include "platform/MediaSample.h"

#include <cstring>

#include "platform/CMediaType.h"
#include "platform/CUnknown.h"

// data_ can take its address from owned_ because owned_ is declared first and so is built first;
// keep that order in the class.
MediaSample::MediaSample(size_t capacity)
    : owned_(capacity), data_(owned_.data()), capacity_(capacity) {}

MediaSample::MediaSample(BYTE* external, size_t capacity)
    : data_(external), capacity_(capacity), actual_(LONG(capacity)) {}

MediaSample::~MediaSample() { DeleteMediaType(type_); }

ComPtr<MediaSample> MediaSample::Make(const void* data, size_t length, bool sync,
                                      const REFERENCE_TIME* start, const REFERENCE_TIME* stop) {
  // The buffer is exactly as long as the data, so GetSize and GetActualDataLength agree at first.
  ComPtr<MediaSample> sample(new MediaSample(length));
  if (length) std::memcpy(sample->data_, data, length);
  sample->actual_ = LONG(length);
  sample->sync_ = sync;
  // SetTime wants non-const pointers, hence the local copies.
  REFERENCE_TIME s = start ? *start : 0, e = stop ? *stop : 0;
  sample->SetTime(start ? &s : nullptr, stop ? &e : nullptr);
  return sample;
}

HRESULT MediaSample::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IMediaSample)
    return GetInterface(static_cast<IMediaSample*>(this), out);
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT MediaSample::GetPointer(BYTE** buffer) {
  if (!buffer) return E_POINTER;
  // Checked before the buffer is handed out, so an injected failure yields a null pointer.
  if (FAILED(pointerFailure_)) {
    *buffer = nullptr;
    return pointerFailure_;
  }
  *buffer = data_;
  return S_OK;
}

LONG MediaSample::GetSize() { return LONG(capacity_); }

HRESULT MediaSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  if (!start || !stop) return E_POINTER;
  if (!hasStart_) return VFW_E_SAMPLE_TIME_NOT_SET;
  *start = start_;
  if (!hasStop_) {
    *stop = start_ + 1;
    return VFW_S_NO_STOP_TIME;
  }
  *stop = stop_;
  return S_OK;
}

HRESULT MediaSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  hasStart_ = start != nullptr;
  // A stop without a start is dropped: SetTime(nullptr, &e) leaves the sample without times.
  hasStop_ = start != nullptr && stop != nullptr;
  start_ = start ? *start : 0;
  stop_ = hasStop_ ? *stop : 0;
  return S_OK;
}

HRESULT MediaSample::IsSyncPoint() { return sync_ ? S_OK : S_FALSE; }
HRESULT MediaSample::SetSyncPoint(BOOL sync) {
  sync_ = sync != FALSE;
  return S_OK;
}
HRESULT MediaSample::IsPreroll() { return preroll_ ? S_OK : S_FALSE; }
HRESULT MediaSample::SetPreroll(BOOL preroll) {
  preroll_ = preroll != FALSE;
  return S_OK;
}

LONG MediaSample::GetActualDataLength() { return actual_; }

HRESULT MediaSample::SetActualDataLength(LONG length) {
  // The sign is tested first, since -1 cast to size_t would be a huge number. A refused length
  // leaves the old one in place.
  if (length < 0 || size_t(length) > capacity_) return VFW_E_BUFFER_OVERFLOW;
  actual_ = length;
  return S_OK;
}

HRESULT MediaSample::GetMediaType(AM_MEDIA_TYPE** mt) {
  if (!mt) return E_POINTER;
  if (!type_) {
    *mt = nullptr;
    return S_FALSE;
  }
  *mt = CreateMediaType(type_);
  return *mt ? S_OK : E_OUTOFMEMORY;
}

HRESULT MediaSample::SetMediaType(AM_MEDIA_TYPE* mt) {
  // The old type goes first, so if the copy fails the sample is left without one.
  DeleteMediaType(type_);
  type_ = nullptr;
  if (!mt) return S_OK;
  type_ = CreateMediaType(mt);
  return type_ ? S_OK : E_OUTOFMEMORY;
}

HRESULT MediaSample::IsDiscontinuity() { return discontinuity_ ? S_OK : S_FALSE; }
HRESULT MediaSample::SetDiscontinuity(BOOL discontinuity) {
  discontinuity_ = discontinuity != FALSE;
  return S_OK;
}

HRESULT MediaSample::GetMediaTime(LONGLONG* start, LONGLONG* end) {
  if (!start || !end) return E_POINTER;
  if (!hasMediaTime_) return VFW_E_SAMPLE_TIME_NOT_SET;
  *start = mediaStart_;
  *end = mediaEnd_;
  return S_OK;
}

HRESULT MediaSample::SetMediaTime(LONGLONG* start, LONGLONG* end) {
  // Both ends are needed; with just one given, GetMediaTime answers that no time is set.
  hasMediaTime_ = start && end;
  mediaStart_ = start ? *start : 0;
  mediaEnd_ = end ? *end : 0;
  return S_OK;
}
