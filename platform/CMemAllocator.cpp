/*
 * Keeps the buffer properties agreed between pins and makes a new MediaSample for each successful
 * GetBuffer while committed. SetProperties must store a size before Commit succeeds, and Commit
 * must come before GetBuffer. One mutex covers the properties and the committed flag. Samples are
 * not pooled, so GetBuffer does not wait for one to come back.
 */
#include "platform/CMemAllocator.h"

#include "platform/CUnknown.h"
#include "platform/MediaSample.h"

CMemAllocator::CMemAllocator() = default;

HRESULT CMemAllocator::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IUnknown || iid == IID_IMemAllocator)
    return GetInterface(static_cast<IMemAllocator*>(this), out);
  *out = nullptr;
  return E_NOINTERFACE;
}

HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (!request || !actual) return E_POINTER;
  std::lock_guard<std::mutex> hold(lock_);
  // Properties are frozen while committed, so the positive cbBuffer that Commit checked is the one
  // GetBuffer reads.
  if (committed_) return VFW_E_ALREADY_COMMITTED;
  if (request->cbBuffer < 0 || request->cBuffers < 0 || request->cbPrefix < 0) return E_INVALIDARG;
  props_ = *request;
  // The caller sees the adjusted values in actual: cbAlign 0 and cBuffers 0 come back as 1 and 1.
  if (props_.cbAlign <= 0) props_.cbAlign = 1;
  if (props_.cBuffers == 0) props_.cBuffers = 1;
  *actual = props_;
  return S_OK;
}

HRESULT CMemAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
  if (!props) return E_POINTER;
  std::lock_guard<std::mutex> hold(lock_);
  *props = props_;
  return S_OK;
}

HRESULT CMemAllocator::Commit() {
  std::lock_guard<std::mutex> hold(lock_);
  if (props_.cbBuffer <= 0) return VFW_E_SIZENOTSET;
  committed_ = true;
  return S_OK;
}

HRESULT CMemAllocator::Decommit() {
  std::lock_guard<std::mutex> hold(lock_);
  committed_ = false;
  return S_OK;
}

HRESULT CMemAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) {
  if (!sample) return E_POINTER;
  *sample = nullptr;
  LONG size;
  {
    // The lock covers just the check and the copy of the size; the allocation runs outside it.
    std::lock_guard<std::mutex> hold(lock_);
    if (!committed_) return VFW_E_NOT_COMMITTED;
    size = props_.cbBuffer;
  }
  *sample = new MediaSample(size_t(size));
  return S_OK;
}

HRESULT CMemAllocator::ReleaseBuffer(IMediaSample*) { return S_OK; }
