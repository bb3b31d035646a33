/*
 * Builds one COM object around a base filter and an input pin, and passes samples, stream calls
 * and control calls to a single current writer. Settings are stored until SetRecordingDrive hands
 * them to WriterSelection, which supplies that writer. Pause raises recording_ and Stop lowers it;
 * ReceiveSample hands data to the writer only while it is set, whereas the stream calls do not
 * look at it. The base filter and the pin are given the same filterLock_, so state changes, sample
 * delivery and replacing the writer exclude one another.
 */
#include "filter/DiscWriteFilter.h"

#include <new>

#include "filter/DiscWriteBaseFilter.h"
#include "filter/DiscWriteInputPin.h"
#include "filter/WriterSelection.h"
#include "platform/CAutoLock.h"
#include "platform/CPosPassThru.h"
#include "platform/WinApi.h"

namespace {
bool EndsInSeparator(const std::string& s) {
  return !s.empty() && (s.back() == '/' || s.back() == '\\');
}
}  // namespace

CUnknown* DiscWriteFilter::CreateInstance(IUnknown* outer, HRESULT* phr) {
  HRESULT hr = S_OK;
  auto* filter = new (std::nothrow) DiscWriteFilter(outer, &hr);
  if (!filter) hr = E_OUTOFMEMORY;
  // The constructor can report failure only through hr. The filter is a complete object even then,
  // so delete runs the destructor and frees the parts that were made.
  if (FAILED(hr)) {
    delete filter;
    filter = nullptr;
  }
  if (phr) *phr = hr;
  return filter;
}

DiscWriteFilter::DiscWriteFilter(IUnknown* outer, HRESULT* phr)
    : CUnknown("Disc Write Filter", outer, phr) {
  std::string temp = TempPath();
  // The work folder is kept with a trailing separator, so "/tmp" is stored as "/tmp/".
  if (!EndsInSeparator(temp)) temp += '/';
  workFolder_ = BStr(AnsiToWide(temp.c_str()).c_str());
  // GetOwner() makes references to the base filter count on the whole object, or on its
  // aggregator. The pin comes second because its constructor needs the base filter.
  baseFilter_ = new (std::nothrow) DiscWriteBaseFilter(this, GetOwner(), &filterLock_);
  if (baseFilter_) {
    HRESULT hr = S_OK;
    inputPin_ =
        new (std::nothrow) DiscWriteInputPin(baseFilter_, &filterLock_, this, &receiveLock_, &hr);
  }
  if ((!baseFilter_ || !inputPin_) && phr) *phr = E_OUTOFMEMORY;
}

DiscWriteFilter::~DiscWriteFilter() {
  // The writer goes first: its worker posts on the base filter, so the
  // worker must have ended before that object is deleted.
  if (writer_) {
    writer_->Close();
    writer_.reset();
  }
  // The pass-through was built on inputPin_, and the pin on baseFilter_, so they are taken down in
  // the reverse order of their creation.
  if (seekingPassThru_) {
    seekingPassThru_->Release();
    seekingPassThru_ = nullptr;
  }
  delete inputPin_;
  inputPin_ = nullptr;
  delete baseFilter_;
  baseFilter_ = nullptr;
  volume_.reset();
}

HRESULT DiscWriteFilter::NonDelegatingQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  CAutoLock lock(&filterLock_);
  if (iid == IID_IDiscWriteControl) return GetInterface(static_cast<IDiscWriteControl*>(this), out);
  if (iid == IID_ISpecifyPropertyPages)
    return GetInterface(static_cast<ISpecifyPropertyPages*>(this), out);
  if (iid == IID_IKsPropertySet) return GetInterface(static_cast<IKsPropertySet*>(this), out);
  if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist) {
    if (!baseFilter_) return E_NOINTERFACE;
    // The non-delegating query is essential: a plain QueryInterface on the base filter goes to its
    // owner, which would come back to this method without end.
    return baseFilter_->NonDelegatingQueryInterface(iid, out);
  }
  if (iid == IID_IMediaSeeking || iid == IID_IMediaPosition) {
    // The seeking object is made at the first request and kept until the destructor. The lock
    // stops two threads from each creating one; a failed creation is tried again at the next
    // request.
    if (!seekingPassThru_) {
      if (!inputPin_) return E_NOINTERFACE;
      HRESULT hr = CreatePosPassThru(GetOwner(), TRUE, static_cast<IPin*>(inputPin_),
                                     &seekingPassThru_);
      if (FAILED(hr)) return hr;
    }
    return seekingPassThru_->QueryInterface(iid, out);
  }
  return CUnknown::NonDelegatingQueryInterface(iid, out);
}

// ---- IDiscWriteControl ----

HRESULT DiscWriteFilter::SetRecordingDrive(LPCWSTR drive) {
  if (!drive) {
    CAutoLock lock(&filterLock_);
    recordingDrive_ = BStr(u"");
    return E_FAIL;
  }
  CAutoLock lock(&filterLock_);
  recordingDrive_ = BStr(drive);
  // The old writer is closed before a new one is chosen, so the two never exist side by side.
  if (writer_) {
    writer_->Close();
    writer_.reset();
  }
  // A refusal belongs to the writer that gave it; left set, it would make ReceiveSample turn away
  // samples meant for the new one.
  refused_ = false;
  // The settings are read only at this moment. A drive index, image mode, work folder or label set
  // later has no effect until the next SetRecordingDrive, so those setters must be called first.
  WriterSelection::Settings settings;
  settings.drive = recordingDrive_.Get();
  settings.formatCode = formatCode_;
  settings.driveIndex = driveIndex_;
  settings.imageMode = imageMode_;
  settings.workFolder = workFolder_.Get();
  settings.volumeLabel = volumeLabel_.Get();
  settings.eventSink = baseFilter_;
  HRESULT hr = WriterSelection::Choose(settings, volume_, &writer_);
  // The mode is taken back from settings even when Choose fails, and the next selection starts
  // from it.
  imageMode_ = settings.imageMode;
  return hr;
}

// The code is used twice: by the next SetRecordingDrive to choose a writer, and by WriteDispatch
// for each sample of a writer without a device. GetDiscFormat asks the writer instead, so its
// answer can differ from this value.
HRESULT DiscWriteFilter::SetDiscFormat(uint32_t format) {
  formatCode_ = format;
  return S_OK;
}

HRESULT DiscWriteFilter::SetWorkFolder(LPCWSTR folder) {
  if (!folder || !folder[0]) return E_FAIL;
  std::string text = WideToAnsi(folder);
  if (!EndsInSeparator(text)) text += '/';
  workFolder_ = BStr(AnsiToWide(text.c_str()).c_str());
  return S_OK;
}

// The caller owns the returned copy and frees it with SysFreeString.
HRESULT DiscWriteFilter::GetRecordingDrive(BSTR* drive) {
  if (!drive) return S_OK;
  *drive = recordingDrive_.Get() ? SysAllocString(recordingDrive_.Get()) : nullptr;
  return S_OK;
}

HRESULT DiscWriteFilter::SetWriteRange(int64_t start, int64_t end) {
  CAutoLock lock(&filterLock_);
  if (!writer_) return E_FAIL;
  return writer_->SetRange(start, end);
}

HRESULT DiscWriteFilter::GetWritePosition(uint64_t* position) {
  if (!writer_) return E_FAIL;
  return writer_->GetPosition(position, 1);
}

HRESULT DiscWriteFilter::SetDiscMenu(uint32_t option) {
  if (!writer_) return E_FAIL;
  return writer_->SetDiscMenu(option);
}

HRESULT DiscWriteFilter::SetDriveIndex(uint32_t index) {
  driveIndex_ = index;
  return S_OK;
}

HRESULT DiscWriteFilter::SetImageMode(uint32_t on) {
  imageMode_ = on;
  return S_OK;
}

HRESULT DiscWriteFilter::SetVolumeLabel(LPCWSTR label) {
  if (label) volumeLabel_ = BStr(label);
  return S_OK;
}

HRESULT DiscWriteFilter::StartFinalize() {
  if (!writer_) return E_FAIL;
  // The sink is set again before the work starts, so that the writer's events reach this filter's
  // graph. ResumeFinalize makes the same Finalize(0) call without this step.
  writer_->SetEventSink(baseFilter_);
  return writer_->Finalize(0);
}

HRESULT DiscWriteFilter::StopFinalize() {
  if (!writer_) return E_FAIL;
  return writer_->Finalize(1);
}

HRESULT DiscWriteFilter::ResumeFinalize() {
  if (!writer_) return E_FAIL;
  return writer_->Finalize(0);
}

HRESULT DiscWriteFilter::GetDiscFormat(uint32_t* format) {
  if (!writer_) return E_FAIL;
  return writer_->GetFormatCode(format);
}

HRESULT DiscWriteFilter::SetThumbnailBitmap(HBITMAP bitmap) {
  if (!writer_) return E_FAIL;
  return writer_->SetThumbnailBitmap(bitmap);
}

// ---- ISpecifyPropertyPages ----

HRESULT DiscWriteFilter::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  // The array must come from CoTaskMemAlloc because the caller frees pElems with CoTaskMemFree.
  auto* ids = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (!ids) {
    pages->cElems = 0;
    pages->pElems = nullptr;
    return E_OUTOFMEMORY;
  }
  ids[0] = CLSID_DiscWriterPropertyPage;
  pages->cElems = 1;
  pages->pElems = ids;
  return S_OK;
}

// ---- IKsPropertySet ----

HRESULT DiscWriteFilter::QuerySupported(REFGUID set, DWORD id, DWORD* support) {
  if (set != kDiscWritePropertySet) return E_PROP_SET_UNSUPPORTED;
  if (id > 3 && id != kPropVobAttribute) return E_PROP_ID_UNSUPPORTED;
  if (support) *support = KSPROPERTY_SUPPORT_SET;
  return S_OK;
}

HRESULT DiscWriteFilter::Set(REFGUID set, DWORD id, void*, DWORD, void* propertyData,
                             DWORD dataLength) {
  // QuerySupported doubles as the check of set and id; it accepts a null support pointer for this
  // use.
  HRESULT hr = QuerySupported(set, id, nullptr);
  if (FAILED(hr)) return hr;
  switch (id) {
    case kPropRecordMode:
    case kPropMaxDuration: {
      // Both take a 32-bit value that the writer reads through the pointer.
      if (!propertyData) return E_POINTER;
      if (dataLength < sizeof(uint32_t)) return E_INVALIDARG;
      if (!writer_) return E_FAIL;
      auto* value = static_cast<uint32_t*>(propertyData);
      return id == kPropRecordMode ? writer_->SetRecordMode(value)
                                   : writer_->SetMaxDuration(value);
    }
    case kPropVobAttribute: {
      if (!propertyData) return E_FAIL;
      // The size is checked before the cast reads four bytes: a 2-byte buffer is refused, while in
      // an 8-byte one only the first four bytes count.
      if (dataLength < sizeof(uint32_t)) return E_INVALIDARG;
      if (!writer_) return E_FAIL;
      return writer_->SetVobAttribute(*static_cast<const uint32_t*>(propertyData));
    }
    default:
      return E_PROP_ID_UNSUPPORTED;
  }
}

HRESULT DiscWriteFilter::Get(REFGUID, DWORD, void*, DWORD, void*, DWORD, DWORD*) {
  return E_PROP_ID_UNSUPPORTED;
}

// ---- graph states (filter lock held by the base filter) ----

void DiscWriteFilter::BeginRecordingIfIdle() {
  // Only the first Pause after a stop starts a recording; going from running back to paused must
  // not rewind the writer with Seek(0, 1).
  if (recording_) return;
  if (writer_) {
    writer_->BeginRecording();
    writer_->Seek(0, 1);
  }
  recording_ = true;
  refused_ = false;
}

void DiscWriteFilter::EndRecordingAtStop() {
  if (!writer_) {
    recording_ = false;
    return;
  }
  // Finish comes before EndRecording so that pending data is flushed while the recording is still
  // open. It runs even when ClearRecording has already lowered recording_; EndRecording is then
  // skipped.
  writer_->Finish();
  if (recording_) {
    recording_ = false;
    writer_->EndRecording();
  }
}

void DiscWriteFilter::ClearRecording() {
  CAutoLock lock(&filterLock_);
  recording_ = false;
}

// ---- streaming ----

HRESULT DiscWriteFilter::ReceiveSample(const uint8_t* data, uint32_t actualLength, bool hasTimes,
                                       REFERENCE_TIME start, REFERENCE_TIME stop,
                                       uint32_t flushFirst) {
  CAutoLock lock(&filterLock_);
  // Only the data-disc writer acts on this seek (the base ignores a seek
  // without its move flag).
  if (writer_) writer_->Seek(start, 0);
  // Once the writer has refused a sample, the rest of the recording is answered here without
  // calling Write again.
  if (writer_ && recording_ && refused_) return S_FALSE;
  HRESULT hr = WriteDispatch(data, actualLength, hasTimes, start, stop, flushFirst);
  // The first S_FALSE posts EC_USERABORT, and refused_ keeps it from being posted again. A new
  // recording or a new drive clears the flag.
  if (hr == S_FALSE && !refused_) {
    refused_ = true;
    if (baseFilter_) baseFilter_->NotifyEvent(EC_USERABORT, 0, 0);
  }
  return hr;
}

HRESULT DiscWriteFilter::WriteDispatch(const uint8_t* data, uint32_t actualLength, bool hasTimes,
                                       REFERENCE_TIME start, REFERENCE_TIME stop,
                                       uint32_t flushFirst) {
  if (!writer_ || !recording_) return E_FAIL;
  // A writer with a device gets the whole sample, whatever the format code or sample times say.
  if (writer_->HasDevice()) return writer_->Write(data, actualLength, flushFirst);
  switch (formatCode_) {
    case kFormatAviDataDisc: {
      // The multiplexer's sample times are byte offsets: their difference
      // is the length, but never more than the sample holds.
      if (!hasTimes) return VFW_E_SAMPLE_TIME_NOT_SET;
      if (stop < start) return E_INVALIDARG;
      const uint64_t span = uint64_t(stop - start);
      // The comparison is made in 64 bits, before narrowing, so a huge span cannot wrap to a small
      // length. With start 4096, stop 6144 and 4096 bytes in the sample, 2048 are written; with
      // stop 12288 the span is 8192 and the length stays 4096.
      const uint32_t length = span < actualLength ? uint32_t(span) : actualLength;
      return writer_->Write(data, length, flushFirst);
    }
    case kFormatDvdVideo:
    case kFormatBdavTs:
    case kFormatBdavDv:
      return writer_->Write(data, actualLength, flushFirst);
    default:
      // Other formats only for a writer that takes data through its own path.
      return writer_->TakesDataWithoutDevice() ? writer_->Write(data, actualLength, flushFirst) : E_FAIL;
  }
}

HRESULT DiscWriteFilter::StreamRead(uint8_t* buffer, ULONG count, ULONG* read) {
  CAutoLock lock(&filterLock_);
  if (read) *read = 0;
  if (!writer_) return E_FAIL;
  uint32_t n = 0;
  HRESULT hr = writer_->Read(buffer, count, &n);
  // The count is reported as 0 on failure, even if the writer had already set n.
  if (read) *read = FAILED(hr) ? 0 : n;
  return hr;
}

HRESULT DiscWriteFilter::StreamWrite(const uint8_t* data, ULONG count, ULONG* written) {
  CAutoLock lock(&filterLock_);
  if (written) *written = 0;
  if (!writer_) return E_FAIL;
  if (count == 0) return S_OK;
  // Unlike WriteDispatch, this needs no running recording and passes the full count without
  // looking at the format.
  HRESULT hr = writer_->Write(data, count, 0);
  if (hr != S_OK) return hr;  // S_FALSE: refused, nothing written
  if (written) *written = count;
  return S_OK;
}

HRESULT DiscWriteFilter::StreamSeek(int64_t move, uint32_t origin, uint64_t* newPosition) {
  CAutoLock lock(&filterLock_);
  if (!writer_) return E_FAIL;
  uint64_t current = 0;
  writer_->GetPosition(&current, 1);
  // A relative move starts from the writer's own position: at 2048, a move of -48 gives 2000.
  const int64_t target = origin == STREAM_SEEK_SET ? move : int64_t(current) + move;
  writer_->Seek(target, 0);
  // The position is read back instead of returning target, because a writer may ignore a seek
  // whose second argument is 0.
  if (newPosition) {
    uint64_t now = 0;
    writer_->GetPosition(&now, 1);
    *newPosition = now;
  }
  return S_OK;
}
