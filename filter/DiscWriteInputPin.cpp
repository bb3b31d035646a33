/*
 * Checks and serialises what upstream delivers, then passes it to the owning filter, which does
 * the writing. Samples, the end of stream and the stream's Read, Write and Seek take the same
 * receive lock, borrowed from the owner, so no two of them overlap. Samples and the end of stream
 * are dropped once the filter object reports that it is stopped; the stream calls do not ask.
 */
#include "filter/DiscWriteInputPin.h"

#include "filter/DiscWriteBaseFilter.h"
#include "filter/DiscWriteFilter.h"
#include "platform/CAutoLock.h"

DiscWriteInputPin::DiscWriteInputPin(DiscWriteBaseFilter* filter, CCritSec* filterLock,
                                     DiscWriteFilter* owner, CCritSec* receiveLock, HRESULT* phr)
    : CRenderedInputPin(nullptr, filter, filterLock, phr, u"Input"),
      eventFilter_(filter),
      owner_(owner),
      receiveLock_(receiveLock) {}

HRESULT DiscWriteInputPin::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IStream || iid == IID_ISequentialStream)
    return GetInterface(static_cast<IStream*>(this), out);
  return CRenderedInputPin::NonDelegatingQueryInterface(iid, out);
}

HRESULT DiscWriteInputPin::CheckMediaType(const CMediaType*) { return S_OK; }

HRESULT DiscWriteInputPin::CompleteConnect(IPin* receivePin) {
  // Cleared before the base completes the connection, so the flag is down even when the base then
  // fails.
  owner_->ClearRecording();
  return CRenderedInputPin::CompleteConnect(receivePin);
}

HRESULT DiscWriteInputPin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

HRESULT DiscWriteInputPin::ReceiveCanBlock() { return S_FALSE; }

HRESULT DiscWriteInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

HRESULT DiscWriteInputPin::Receive(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  CAutoLock lock(receiveLock_);
  REFERENCE_TIME start = 0, stop = 0;
  const HRESULT timeHr = sample->GetTime(&start, &stop);
  // A success code other than S_OK, as DirectShow gives for a sample with a start but no stop
  // time, keeps the start yet leaves hasTimes false.
  if (FAILED(timeHr)) start = stop = 0;
  // The data-disc writer takes its length from both times.
  const bool hasTimes = timeHr == S_OK;
  lastSampleStart_ = start;
  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  const uint32_t flushFirst = sample->IsSyncPoint() == S_OK ? 1 : 0;
  // The order decides the answer: a stopped filter drops the sample and reports success even
  // during a flush, while S_FALSE, which tells upstream to send no more, is left for a flush in
  // the other states.
  if (eventFilter_->IsStopped()) return S_OK;
  if (IsFlushing()) return S_FALSE;
  const LONG actual = sample->GetActualDataLength();
  // A negative length becomes 0; cast directly, -1 would turn into 4294967295 bytes.
  return owner_->ReceiveSample(data, actual > 0 ? uint32_t(actual) : 0, hasTimes, start, stop,
                               flushFirst);
}

HRESULT DiscWriteInputPin::EndOfStream() {
  CAutoLock lock(receiveLock_);
  if (eventFilter_->IsStopped()) return S_OK;
  return CRenderedInputPin::EndOfStream();
}

HRESULT DiscWriteInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  CBasePin::NewSegment(start, stop, rate);
  // Sample times start afresh with a segment, so the last start of the previous one is forgotten.
  lastSampleStart_ = 0;
  return S_OK;
}

HRESULT DiscWriteInputPin::Read(void* buffer, ULONG count, ULONG* read) {
  if (!buffer) return E_POINTER;
  CAutoLock lock(receiveLock_);
  return owner_->StreamRead(static_cast<uint8_t*>(buffer), count, read);
}

HRESULT DiscWriteInputPin::Write(const void* data, ULONG count, ULONG* written) {
  if (!data) return E_POINTER;
  CAutoLock lock(receiveLock_);
  return owner_->StreamWrite(static_cast<const uint8_t*>(data), count, written);
}

HRESULT DiscWriteInputPin::Seek(int64_t move, uint32_t origin, uint64_t* newPosition) {
  CAutoLock lock(receiveLock_);
  return owner_->StreamSeek(move, origin, newPosition);
}

HRESULT DiscWriteInputPin::SetSize(uint64_t) { return E_NOTIMPL; }
HRESULT DiscWriteInputPin::CopyTo(IStream*, uint64_t, uint64_t*, uint64_t*) { return E_NOTIMPL; }
HRESULT DiscWriteInputPin::Commit(uint32_t) { return E_NOTIMPL; }
HRESULT DiscWriteInputPin::Revert() { return E_NOTIMPL; }
HRESULT DiscWriteInputPin::LockRegion(uint64_t, uint64_t, uint32_t) { return E_NOTIMPL; }
HRESULT DiscWriteInputPin::UnlockRegion(uint64_t, uint64_t, uint32_t) { return E_NOTIMPL; }
HRESULT DiscWriteInputPin::Stat(STATSTG*, uint32_t) { return E_NOTIMPL; }
HRESULT DiscWriteInputPin::Clone(IStream**) { return E_NOTIMPL; }
