/*
 * Manages ownership inside AM_MEDIA_TYPE: the format block is task memory belonging to one record,
 * and pUnk is a counted reference. CMediaType builds its copies on Set, which frees the old
 * contents and then calls CopyMediaType; the free functions do the same work for bare records
 * passed between pins. FreeMediaType nulls what it frees, so calling it again on the same record
 * does nothing.
 */
#include "platform/CMediaType.h"

#include <cstring>

namespace {
void ZeroType(AM_MEDIA_TYPE& mt) {
  mt.majortype = GUID_NULL;
  mt.subtype = GUID_NULL;
  mt.bFixedSizeSamples = TRUE;
  mt.bTemporalCompression = FALSE;
  mt.lSampleSize = 1;
  mt.formattype = GUID_NULL;
  mt.pUnk = nullptr;
  mt.cbFormat = 0;
  mt.pbFormat = nullptr;
}
}  // namespace

void CMediaType::InitEmpty() { ZeroType(*this); }

CMediaType::CMediaType() { InitEmpty(); }

CMediaType::CMediaType(const GUID* majorType) {
  InitEmpty();
  if (majorType) majortype = *majorType;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& other) {
  // Set frees the old pbFormat and pUnk first, so they must be null before it runs.
  InitEmpty();
  Set(other);
}

CMediaType::CMediaType(const CMediaType& other) : AM_MEDIA_TYPE() {
  InitEmpty();
  Set(other);
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& other) {
  Set(other);
  return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& other) {
  Set(other);
  return *this;
}

CMediaType::~CMediaType() { FreeMediaType(*this); }

bool CMediaType::operator==(const CMediaType& o) const {
  // The sample size, the two flags and pUnk do not take part. The zero-length test also keeps
  // memcmp away from null pointers.
  return majortype == o.majortype && subtype == o.subtype && formattype == o.formattype &&
         cbFormat == o.cbFormat &&
         (cbFormat == 0 || std::memcmp(pbFormat, o.pbFormat, cbFormat) == 0);
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& other) {
  // Self-assignment would free the format block before copying it.
  if (&other == this) return S_OK;
  FreeMediaType(*this);
  HRESULT hr = CopyMediaType(this, &other);
  if (FAILED(hr)) {
    // The old contents are already gone, so a failed Set leaves an empty type, not the previous
    // one.
    InitEmpty();
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

bool CMediaType::SetFormat(const BYTE* format, ULONG length) {
  // Frees the old block first, so format must not point into it. A null format with a length only
  // reserves the block.
  ResetFormatBuffer();
  if (length == 0) return true;
  auto* block = static_cast<BYTE*>(CoTaskMemAlloc(length));
  if (!block) return false;
  if (format) std::memcpy(block, format, length);
  pbFormat = block;
  cbFormat = length;
  return true;
}

void CMediaType::ResetFormatBuffer() {
  CoTaskMemFree(pbFormat);
  pbFormat = nullptr;
  cbFormat = 0;
}

void CMediaType::SetSampleSize(ULONG size) {
  if (size == 0) {
    SetVariableSize();
  } else {
    bFixedSizeSamples = TRUE;
    lSampleSize = size;
  }
}

bool CMediaType::IsPartiallySpecified() const {
  return majortype == GUID_NULL || formattype == GUID_NULL;
}

bool CMediaType::MatchesPartial(const CMediaType* partial) const {
  // A null field in partial is a wildcard. The format block is compared only when partial names a
  // format type.
  if (partial->majortype != GUID_NULL && majortype != partial->majortype) return false;
  if (partial->subtype != GUID_NULL && subtype != partial->subtype) return false;
  if (partial->formattype != GUID_NULL) {
    if (formattype != partial->formattype) return false;
    if (cbFormat != partial->cbFormat) return false;
    if (cbFormat && std::memcmp(pbFormat, partial->pbFormat, cbFormat) != 0) return false;
  }
  return true;
}

void FreeMediaType(AM_MEDIA_TYPE& mt) {
  CoTaskMemFree(mt.pbFormat);
  mt.pbFormat = nullptr;
  mt.cbFormat = 0;
  if (mt.pUnk) {
    mt.pUnk->Release();
    mt.pUnk = nullptr;
  }
}

void DeleteMediaType(AM_MEDIA_TYPE* mt) {
  if (!mt) return;
  FreeMediaType(*mt);
  CoTaskMemFree(mt);
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source) {
  auto* mt = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
  if (!mt) return nullptr;
  if (FAILED(CopyMediaType(mt, source))) {
    CoTaskMemFree(mt);
    return nullptr;
  }
  return mt;
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source) {
  if (!target || !source) return E_POINTER;
  *target = *source;
  if (source->cbFormat && source->pbFormat) {
    target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
    if (!target->pbFormat) {
      target->cbFormat = 0;
      // This is still the source's pointer, with no reference added for target, so it is cleared
      // to keep a later FreeMediaType from releasing it.
      target->pUnk = nullptr;
      return E_OUTOFMEMORY;
    }
    std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
  } else {
    // A length without a block, or a block without a length, becomes no format at all.
    target->pbFormat = nullptr;
    target->cbFormat = 0;
  }
  if (target->pUnk) target->pUnk->AddRef();
  return S_OK;
}
