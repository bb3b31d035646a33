#include "cdimage/VcdWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cdimage/VcdFinalizeJob.h"
#include "components/IDriveInfo.h"
#include "components/ImageFolder.h"
#include "filter/WriterFactory.h"
#include "platform/ByteOrder.h"
#include "platform/WinFile.h"

namespace {

constexpr uint32_t kBlockingFactor = 16;
constexpr uint32_t kCloseTrackAttempts = 3;
constexpr uint32_t kCloseTrackWaitMs = 500;
// Write parameters of a Video CD track: track at once, Mode 2 sectors of
// 2332 bytes, the file-system track of 512 sectors reserved in front.
constexpr uint32_t kWriteTypeTrackAtOnce = 1;
constexpr uint32_t kBlockTypeMode2 = 13;
// Sectors at the end of the medium that a track never takes.
constexpr uint32_t kTailSectors = 2048;
constexpr uint32_t kMaxCdTrackNumber = 99;
constexpr uint32_t kCreateContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

const bool kRegistered = WriterFactory::AddRegistrar([](WriterFactory& f) {
  f.Register(WriterKind::VcdWriter, [] { return std::unique_ptr<FormatWriter>(new VcdWriter()); });
});

HRESULT CreateDriveInfo(ComPtr<IDriveInfo>* out) {
  HRESULT hr = CoCreateInstance(CLSID_DriveInfo, nullptr, kCreateContext, IID_IDriveInfo, out->ReceiveVoid());
  return FAILED(hr) || !*out ? E_FAIL : S_OK;
}

}  // namespace

VcdWriter::VcdWriter() {
  (void)kRegistered;
  sectorSize = kUnitSize;
  blockingFactor = kBlockingFactor;
  defaultStart = uint64_t(kFirstTrackSectors) * kUnitSize;
  rangeStart = defaultStart;
  position = 0;
  rangeEnd = 0;
}

VcdWriter::~VcdWriter() {
  VcdWriter::Close();
  FreeBlockBuffer();
}

std::string VcdWriter::DiscFolder(uint32_t n) const {
  std::string folder = imageFolder_;
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  char name[24];
  std::snprintf(name, sizeof name, "DISC_%u/", unsigned(n));
  return folder + name;
}

HRESULT VcdWriter::Open(BSTR targetText, BSTR folder, uint32_t index, uint32_t mode) {
  if (device) return S_FALSE;
  std::string drive = WideToAnsi(targetText);
  if (drive.size() != 2 && drive.size() != 3) return E_FAIL;
  if (mode < kFormatVcd || mode > kFormatSvcdAlt) return E_INVALIDARG;
  if (drive.size() == 2) drive += '\\';
  target = BStr(AnsiToWide(drive.c_str()).c_str());
  driveIndex = index;

  ComPtr<IDriveInfo> info;
  if (FAILED(CreateDriveInfo(&info))) return E_FAIL;
  trackNumber_ = 2;
  if (SUCCEEDED(info->Attach(index))) {
    uint32_t count = 0;
    std::unique_ptr<uint8_t[]> table(new uint8_t[kTrackTableMaxRecords * kTrackRecordSize]());
    // The count is the drive's word: a CD has at most 99 tracks, so any
    // count past that leaves no room for one more (BeginRecording refuses).
    if (SUCCEEDED(info->GetTrackTable(target.Get(), &count, table.get())) && count > 0)
      trackNumber_ = std::min(count, kMaxCdTrackNumber + 1);
    info->Detach();
  }

  HRESULT hr;
  if (folder) {
    imageMode_ = true;
    trackNumber_ = 2;
    imageFolder_ = WideToAnsi(folder);
    BStr where(AnsiToWide(DiscFolder(recordingCount_ + 1).c_str()).c_str());
    hr = FormatWriter::Open(where.Get(), nullptr, index, mode);
  } else {
    imageMode_ = false;
    imageFolder_.clear();
    hr = FormatWriter::Open(target.Get(), nullptr, index, mode);
  }
  sectorSize = kUnitSize;
  blockingFactor = kBlockingFactor;
  formatCode_ = mode;
  superVcd_ = mode == kFormatSvcd || mode == kFormatSvcdAlt;
  videoKind_ = mode == kFormatVcd || mode == kFormatSvcd ? 2 : 1;
  if (FAILED(hr) || !device) return hr;
  SetRange(0, kKeepEnd);
  HRESULT a = AllocateBlockBuffer(uint64_t(kBufferSectors) * kUnitSize);
  return FAILED(a) ? a : hr;
}

HRESULT VcdWriter::SetRange(int64_t start, int64_t end) {
  if (!device) return FormatWriter::SetRange(start, end);
  uint32_t next = 0;
  HRESULT hr = device->GetNextWritable(&next);
  if (FAILED(hr)) return hr;
  return FormatWriter::SetRange(int64_t(kUnitSize) * next, kKeepEnd);
}

HRESULT VcdWriter::OpenTrackDevice() {
  ComPtr<IDiscDevice> dev;
  HRESULT hr = CoCreateInstance(CLSID_DiscDevice, nullptr, kCreateContext, IID_IDiscDevice, dev.ReceiveVoid());
  if (FAILED(hr) || !dev) return E_FAIL;
  std::string where;
  if (imageMode_) {
    where = DiscFolder(recordingCount_ + 1);
  } else {
    ComPtr<IDriveInfo> info;
    if (FAILED(CreateDriveInfo(&info)) || FAILED(info->Attach(driveIndex))) return E_FAIL;
    uint8_t medium[kMediumRecordSize] = {};
    hr = info->GetMediumInfo(target.Get(), medium);
    // A track goes only onto a blank disc: the next track of a disc that
    // holds one would need the file-system track rewritten.
    if (SUCCEEDED(hr) && bytes::GetLe32(medium + kMediumHoldsDataOffset) != 0) hr = E_FAIL;
    if (SUCCEEDED(hr)) hr = info->SetWriteParameters(target.Get(), kWriteTypeTrackAtOnce, kBlockTypeMode2,
                                                     kFirstTrackSectors);
    info->Detach();
    if (FAILED(hr)) return E_FAIL;
    where = WideToAnsi(target.Get());
  }
  BStr whereText(AnsiToWide(where.c_str()).c_str());
  if (FAILED(dev->Open(whereText.Get(), driveIndex))) return E_FAIL;
  device = dev;
  uint32_t size = 0, factor = 0, sectors = 0;
  if (SUCCEEDED(device->GetGeometry(&size, &factor)) && SUCCEEDED(device->GetCapacity(&sectors)))
    rangeEnd = uint64_t(size) * (sectors > kTailSectors ? sectors - kTailSectors : 0);
  sectorSize = kUnitSize;
  blockingFactor = kBlockingFactor;
  fill = 0;
  position = 0;
  SetRange(0, kKeepEnd);
  return S_OK;
}

HRESULT VcdWriter::BeginRecording() {
  carryFill_ = 0;
  // A disc that holds track 99 takes no further track: recorded anyway, the
  // track would lie past the table of contents and be lost.
  if (!imageMode_ && trackNumber_ > kMaxCdTrackNumber) return E_FAIL;
  if (!device && FAILED(OpenTrackDevice())) return E_FAIL;
  if (!buffer && FAILED(AllocateBlockBuffer(uint64_t(kBufferSectors) * kUnitSize))) return E_OUTOFMEMORY;
  FormatWriter::BeginRecording();
  uint8_t unit[kUnitSize];
  XaSector::BuildEmpty(unit, sizeof unit, trackNumber_);
  for (uint32_t i = 0; i < kLeadingEmptySectors; ++i)
    if (FormatWriter::Write(unit, kUnitSize, 0) != S_OK) return E_FAIL;
  // The empty sectors go down now and the range begins behind them, so that
  // the seek to byte 0 at the start of streaming keeps them.
  if (FlushBuffer(false) != S_OK) return E_FAIL;
  position = 0;
  SetRange(0, kKeepEnd);
  trackOpen_ = true;
  return S_OK;
}

HRESULT VcdWriter::WritePayload(const uint8_t* payload, uint32_t flushFirst) {
  // The common case: the sector is built in place in the block buffer, so
  // that the payload is copied once. Anything else (a flush first, a full
  // buffer, the range end) goes through the base.
  if (!flushFirst && buffer && fill + kUnitSize <= capacity &&
      rangeStart + position + fill + kUnitSize <= rangeEnd) {
    if (!XaSector::BuildTrackSector(buffer.get() + fill, kUnitSize, trackNumber_, payload, kPayloadSize))
      return E_FAIL;
    fill += kUnitSize;
    return S_OK;
  }
  uint8_t unit[kUnitSize];
  if (!XaSector::BuildTrackSector(unit, sizeof unit, trackNumber_, payload, kPayloadSize)) return E_FAIL;
  return FormatWriter::Write(unit, kUnitSize, flushFirst);
}

HRESULT VcdWriter::Write(const uint8_t* data, uint32_t length, uint32_t flushFirst) {
  // Only into a track that BeginRecording opened: after a refused begin the
  // device may still be held, and the bytes would make a track of their own.
  if (!device || !trackOpen_ || abortFlag || RangeFull()) return S_FALSE;
  if (length == 0) return S_OK;
  if (!data) return E_POINTER;
  uint32_t used = 0;
  if (carryFill_ != 0 && uint64_t(carryFill_) + length >= kPayloadSize) {
    used = kPayloadSize - carryFill_;
    std::memcpy(carry_ + carryFill_, data, used);
    carryFill_ = 0;
    HRESULT hr = WritePayload(carry_, flushFirst);
    if (hr != S_OK) return hr;
  }
  while (length - used >= kPayloadSize) {
    HRESULT hr = WritePayload(data + used, flushFirst);
    if (hr != S_OK) return hr;
    used += kPayloadSize;
  }
  std::memcpy(carry_ + carryFill_, data + used, length - used);
  carryFill_ += length - used;
  return S_OK;
}

HRESULT VcdWriter::Finish() {
  // The recording's last bytes end it in a sector of their own, padded with
  // zeros; carried on, they would open the next recording's track.
  if (carryFill_ != 0 && device && !abortFlag) {
    std::memset(carry_ + carryFill_, 0, kPayloadSize - carryFill_);
    carryFill_ = 0;
    WritePayload(carry_, 0);
  }
  carryFill_ = 0;
  return FormatWriter::Finish();
}

HRESULT VcdWriter::EndRecording() {
  FormatWriter::EndRecording();
  carryFill_ = 0;
  if (device) {
    for (uint32_t attempt = 0; attempt < kCloseTrackAttempts; ++attempt) {
      FinalizeWorker::Sleep(kCloseTrackWaitMs);
      if (SUCCEEDED(device->CloseTrack(1, trackNumber_, 0))) break;
    }
    device->Close();
    device.Reset();
  }
  if (trackOpen_) ++recordingCount_;
  trackOpen_ = false;
  return S_OK;
}

HRESULT VcdWriter::Finalize(uint32_t request) {
  if (request == 1) {
    // Whatever the drive says, the worker is stopped and joined.
    HRESULT hr = worker_.Stop();
    worker_.Shutdown();
    return hr;
  }
  if (request != 0 || device) return QTX_E_NOTPOSSIBLE;
  ComPtr<IDriveInfo> info;
  if (FAILED(CreateDriveInfo(&info))) return E_FAIL;
  uint8_t medium[kMediumRecordSize] = {};
  HRESULT hr = info->Attach(driveIndex);
  if (SUCCEEDED(hr)) {
    hr = info->GetMediumInfo(target.Get(), medium);
    info->Detach();
  }
  if (FAILED(hr)) return QTX_E_NOTPOSSIBLE;
  const uint32_t code = bytes::GetLe32(medium + kMediumCodeOffset);
  const bool blank = bytes::GetLe32(medium + kMediumHoldsDataOffset) == 0;
  if (!(code == kMediaCdRw || (code == kMediaCdR && (!imageMode_ || blank)))) return QTX_E_NOTPOSSIBLE;
  const bool canStart = target.Get() && recordingCount_ >= 1 && eventSink;
  return worker_.Request(0, canStart, eventSink, [this](FinalizeWorker& w) { VcdFinalizeJob(*this, w).Run(); });
}

HRESULT VcdWriter::Close() {
  worker_.Shutdown();
  if (device) return FormatWriter::Close();
  return S_OK;
}

HRESULT VcdWriter::GetFormatCode(uint32_t* out) {
  if (!out) return E_POINTER;
  *out = formatCode_;
  return S_OK;
}

HRESULT VcdWriter::SetMaxDuration(uint32_t* minutes) {
  if (!minutes) return E_POINTER;
  if (*minutes == ~uint32_t(0)) {
    maxEntrySpacing_ = kOneEntryPerTrack;
    return S_OK;
  }
  if (*minutes == 0 || *minutes > kMaxMinutes) return E_INVALIDARG;
  maxEntrySpacing_ = uint64_t(*minutes) * kSectorsPerMinute / (superVcd_ ? 2 : 1);
  return S_OK;
}

HRESULT VcdWriter::TrackFileName(uint32_t n, std::string* out) const {
  if (!out || n < 1 || n > 99) return S_FALSE;
  char name[16];
  std::snprintf(name, sizeof name, "AVSEQ%02u.%s", unsigned(n), superVcd_ ? "MPG" : "DAT");
  *out = name;
  return S_OK;
}

uint32_t VcdWriter::CountImageTracks(uint32_t disc) const {
  uint32_t found = 0;
  for (; found < kMaxTrackFiles; ++found) {
    WinFile f;
    if (!f.Open(ImageFolder::TrackFilePath(DiscFolder(disc + 1), found), GENERIC_READ, OPEN_EXISTING)) break;
  }
  return found + 2;
}

uint32_t VcdWriter::ImageTrackSectors(uint32_t disc, uint32_t track) const {
  if (track < 2 || track - 2 >= kMaxTrackFiles) return 0;
  WinFile f;
  if (!f.Open(ImageFolder::TrackFilePath(DiscFolder(disc + 1), track - 2), GENERIC_READ, OPEN_EXISTING)) return 0;
  const int64_t size = f.Size();
  return size > 0 ? uint32_t(std::min<int64_t>(size / kUnitSize, UINT32_MAX)) : 0;
}
