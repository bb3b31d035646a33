#include "filter/FormatWriter.h"

#include <algorithm>
#include <cstring>
#include <limits>

FormatWriter::FormatWriter() = default;

FormatWriter::~FormatWriter() {
  // Derived writers have closed themselves in their own destructors; this is
  // the base's Close, which gives the device back.
  FormatWriter::Close();
}

HRESULT FormatWriter::Open(BSTR targetText, BSTR, uint32_t index, uint32_t mode) {
  if (device) return S_FALSE;
  ComPtr<IDiscDevice> dev;
  HRESULT hr = CoCreateInstance(CLSID_DiscDevice, nullptr,
                                CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER,
                                IID_IDiscDevice, dev.ReceiveVoid());
  if (FAILED(hr)) return hr;
  if (!dev) return E_FAIL;
  driveIndex = index;
  hr = mode == 1 ? dev->OpenAlt(targetText, index) : dev->Open(targetText, index);
  if (FAILED(hr)) return hr;
  device = dev;

  uint32_t size = 0, factor = 0, sectors = 0;
  hr = device->GetGeometry(&size, &factor);
  if (FAILED(hr)) return hr;
  if (size == 0 || factor == 0) {
    // A geometry without sectors or blocks cannot be addressed.
    FormatWriter::Close();
    return E_FAIL;
  }
  sectorSize = size;
  blockingFactor = factor;
  hr = device->GetCapacity(&sectors);
  if (FAILED(hr)) return hr;
  if (sectors < kReservedTailSectors) {
    // No room is left once the reserved tail is kept free.
    FormatWriter::Close();
    return QTX_E_NOSPACE;
  }
  rangeEnd = uint64_t(sectorSize) * (sectors - kReservedTailSectors);
  return S_OK;
}

HRESULT FormatWriter::Close() {
  if (device) {
    device->Close();
    device.Reset();
  }
  return S_OK;
}

HRESULT FormatWriter::EndRecording() {
  // Bytes already on the device, a partial last sector counting whole, so
  // that the next recording never starts inside this one's last sector.
  const uint64_t written = position + tailOnDevice;
  const uint64_t s = sectorSize ? sectorSize : 1;
  const uint64_t b = blockingFactor ? blockingFactor : 1;
  const uint64_t sectors = (written + s - 1) / s;
  const uint64_t blocks = sectors == 0 ? 1 : (sectors + b - 1) / b;
  position = blocks * b * s;
  fill = 0;
  tailOnDevice = 0;
  return S_OK;
}

HRESULT FormatWriter::FlushBuffer(bool partialTail) {
  if (!device) return S_FALSE;
  const uint64_t s = sectorSize;
  const uint64_t at = rangeStart + position;
  const uint64_t room = rangeEnd > at ? rangeEnd - at : 0;
  // A buffer that holds the range end writes every byte up to it, whole
  // sectors or not; that flush fills the range and drops the rest.
  const bool reachesEnd = fill >= room;
  const uint64_t count = reachesEnd ? room : partialTail ? fill : fill - fill % s;

  if (count > 0) {
    uint64_t bytes = count;
    const uint64_t padded = (count + s - 1) / s * s;
    if (padded != count && padded <= room && padded <= capacity) {
      // The bytes behind count are unused here (only the final flush has a
      // partial sector), so the padding overwrites nothing.
      std::memset(buffer.get() + count, 0, padded - count);
      bytes = padded;
    }
    const uint64_t sector = at / s;
    HRESULT hr = sector > std::numeric_limits<uint32_t>::max()
                     ? E_INVALIDARG
                     : device->WriteSectorsStreaming(uint32_t(sector), uint32_t(bytes),
                                                     buffer.get(), 1);
    if (FAILED(hr)) {
      // What the device refused is lost: take no more data, so that the
      // filter stops the stream instead of recording a hole.
      abortFlag = 1;
      fill = 0;
      tailOnDevice = 0;
      return S_FALSE;
    }
    const uint64_t tail = (partialTail && !reachesEnd) ? count % s : 0;
    const uint64_t advance = count - tail;
    position += advance;
    std::memmove(buffer.get(), buffer.get() + advance, fill - advance);
    fill -= advance;
    tailOnDevice = tail;
  }
  if (reachesEnd || RangeFull()) {
    fill = 0;
    tailOnDevice = 0;
    return S_FALSE;
  }
  return S_OK;
}

HRESULT FormatWriter::Write(const uint8_t* data, uint32_t length, uint32_t flushFirst) {
  if (!device || abortFlag) return S_FALSE;
  if (RangeFull()) return S_FALSE;
  if (length == 0 && fill == 0) return S_OK;
  if (!buffer || capacity < sectorSize) return E_FAIL;

  if (flushFirst && fill > 0 && FlushBuffer(false) != S_OK) return S_FALSE;

  uint64_t remaining = length;
  while (true) {
    const uint64_t n = std::min(capacity - fill, remaining);
    if (n > 0) {
      if (data) {
        std::memcpy(buffer.get() + fill, data, n);
        data += n;
      } else {
        std::memset(buffer.get() + fill, 0, n);
      }
      fill += n;
      remaining -= n;
    }
    if (remaining == 0) {
      // Bytes past the range end could never land: write up to the end now
      // and refuse, instead of answering 0 for bytes the last flush drops.
      if (rangeStart + position + fill > rangeEnd) {
        FlushBuffer(false);
        return S_FALSE;
      }
      return S_OK;
    }
    // The buffer is full and more bytes follow: write its whole sectors.
    if (FlushBuffer(false) != S_OK) return S_FALSE;
  }
}

HRESULT FormatWriter::SetRange(int64_t start, int64_t end) {
  if (start == end) return S_FALSE;
  const int64_t newEnd = end == kKeepEnd ? int64_t(rangeEnd) : end;
  const int64_t newStart = start >= 0 ? start : int64_t(rangeStart);
  if (newStart >= newEnd) return E_INVALIDARG;
  rangeStart = uint64_t(newStart);
  rangeEnd = uint64_t(newEnd);
  return S_OK;
}

HRESULT FormatWriter::SetDiscMenu(uint32_t) { return E_NOTIMPL; }

HRESULT FormatWriter::BeginRecording() { return device ? S_OK : E_FAIL; }

HRESULT FormatWriter::SetEventSink(CBaseFilter* sink) {
  eventSink = sink;
  return S_OK;
}

HRESULT FormatWriter::SetVolumeLabel(BSTR label) {
  if (!label) return S_OK;
  BStr copy(label);
  volumeLabel = std::move(copy);
  return S_OK;
}

HRESULT FormatWriter::Finalize(uint32_t) { return E_NOTIMPL; }

HRESULT FormatWriter::GetPosition(uint64_t* out, uint32_t which) {
  if (!out) return E_INVALIDARG;
  *out = rangeStart + position + (which == 0 ? fill : 0);
  return S_OK;
}

HRESULT FormatWriter::Seek(int64_t offset, uint32_t move) {
  if (!move || offset < 0 || !device) return S_FALSE;
  if (rangeEnd < rangeStart || uint64_t(offset) > rangeEnd - rangeStart) return S_FALSE;
  // Buffered bytes belong to the old position: write them there first.
  if (fill > 0) FlushBuffer(true);
  fill = 0;
  tailOnDevice = 0;
  position = uint64_t(offset);
  return S_OK;
}

HRESULT FormatWriter::Finish() {
  if (!device) return S_FALSE;
  // The base's own flush: a derived Write would take the flagged call as the
  // start of a navigation pack.
  if (!abortFlag) FlushBuffer(true);
  GUID kind{};
  if (SUCCEEDED(device->GetTargetKind(&kind)) && kind == kTargetKindNoFinish) return S_OK;
  return device->FinishSession();
}

HRESULT FormatWriter::SetOptionFlag(uint8_t value) {
  optionFlag = value;
  return S_OK;
}

HRESULT FormatWriter::QueryMediaProperty(uint32_t, uint32_t) { return E_NOTIMPL; }
HRESULT FormatWriter::Read(uint8_t*, uint32_t, uint32_t*) { return E_NOTIMPL; }
HRESULT FormatWriter::SetMaxDuration(uint32_t*) { return E_NOTIMPL; }
HRESULT FormatWriter::SetRecordMode(uint32_t*) { return E_NOTIMPL; }
HRESULT FormatWriter::SetVobAttribute(uint32_t) { return E_NOTIMPL; }
HRESULT FormatWriter::Reserved1(uint32_t) { return E_NOTIMPL; }
HRESULT FormatWriter::Reserved2(uint32_t) { return E_NOTIMPL; }
HRESULT FormatWriter::SetThumbnailBitmap(HBITMAP) { return E_NOTIMPL; }

HRESULT FormatWriter::AllocateBlockBuffer(uint64_t bytes) {
  const uint64_t s = sectorSize ? sectorSize : 2048;
  uint64_t size = bytes ? bytes / s * s : uint64_t(kBufferSectors) * s;
  if (size == 0) size = s;
  buffer.reset(new (std::nothrow) uint8_t[size]);
  if (!buffer) {
    capacity = 0;
    fill = 0;
    return E_OUTOFMEMORY;
  }
  capacity = size;
  fill = 0;
  tailOnDevice = 0;
  return S_OK;
}

void FormatWriter::FreeBlockBuffer() {
  buffer.reset();
  capacity = 0;
  fill = 0;
  tailOnDevice = 0;
}
