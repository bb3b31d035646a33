// A media type that owns its format block, and the task-memory helpers for
// the AM_MEDIA_TYPE records that pins hand out.
#pragma once

#include "platform/MediaInterfaces.h"

class CMediaType : public AM_MEDIA_TYPE {
 public:
  CMediaType();  // all null: matches any type
  explicit CMediaType(const GUID* majorType);
  CMediaType(const AM_MEDIA_TYPE& other);  // deep copy
  CMediaType(const CMediaType& other);
  CMediaType& operator=(const AM_MEDIA_TYPE& other);
  CMediaType& operator=(const CMediaType& other);
  ~CMediaType();

  bool operator==(const CMediaType& other) const;
  bool operator!=(const CMediaType& other) const { return !(*this == other); }

  HRESULT Set(const AM_MEDIA_TYPE& other);  // E_OUTOFMEMORY when the format cannot be copied
  bool IsValid() const { return majortype != GUID_NULL; }
  const GUID* Type() const { return &majortype; }
  void SetType(const GUID* type) { majortype = *type; }
  const GUID* Subtype() const { return &subtype; }
  void SetSubtype(const GUID* type) { subtype = *type; }
  const GUID* FormatType() const { return &formattype; }
  void SetFormatType(const GUID* type) { formattype = *type; }
  BYTE* Format() const { return pbFormat; }
  ULONG FormatLength() const { return cbFormat; }
  // Copies length bytes as the new format block.
  bool SetFormat(const BYTE* format, ULONG length);
  void ResetFormatBuffer();
  void SetSampleSize(ULONG size);
  void SetVariableSize() { bFixedSizeSamples = FALSE; }
  void SetTemporalCompression(BOOL compressed) { bTemporalCompression = compressed; }

  // A null major type or format type matches anything.
  bool IsPartiallySpecified() const;
  // True when every field specified in partial equals this one's.
  bool MatchesPartial(const CMediaType* partial) const;

 private:
  void InitEmpty();
};

// Frees the format block and the pUnk reference of mt (not mt itself).
void FreeMediaType(AM_MEDIA_TYPE& mt);
// Frees a media type allocated with CreateMediaType, and its format block.
void DeleteMediaType(AM_MEDIA_TYPE* mt);
// A task-memory copy of source (null on failure).
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);
// Deep copy into target, whose old contents are not freed.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
