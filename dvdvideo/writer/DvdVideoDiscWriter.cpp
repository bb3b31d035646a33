#include "dvdvideo/writer/DvdVideoDiscWriter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "components/IDiscReader.h"
#include "components/IDriveInfo.h"
#include "dvdvideo/ifo/TempVmgi.h"
#include "dvdvideo/ifo/VtsiBuilder.h"
#include "dvdvideo/menu/MenuBuilder.h"
#include "dvdvideo/writer/DvdVideoFinalizer.h"
#include "filter/WriterFactory.h"
#include "mpeg/NavPackPatcher.h"
#include "platform/ByteOrder.h"

namespace {

constexpr uint32_t kMenuProhibitedOps = 0xE7FFFF01;
constexpr uint32_t kTicksPerMinute = 5400000;
// A new sequential disc: the writer selection reserved the track before the
// first title set, so the open track starts at the first title set.
constexpr uint32_t kNewDiscTrackCount = 2;
constexpr uint32_t kNewDiscNextWritable = 0x3000;
// The zeros written before the first title set's BUP extent ends.
constexpr uint32_t kZerosPastTitle = 0x201;
constexpr uint32_t kFirstZeroSector = 16;
constexpr uint32_t kSystemAreaEnd = 256;
// The space bitmap block: tag, bits per block field, block count, bits.
constexpr char kBitmapTag[] = "TMP-SPACEBMP";
constexpr size_t kBitmapTagSize = 12;
constexpr uint32_t kBitmapWord = 8192;
constexpr size_t kBitmapBitsAt = 20;
constexpr size_t kBitmapMaxBytes = 32748;
constexpr uint32_t kNavModeByte = 0x31;  // the PCI's VOBU category, first byte
constexpr uint32_t kModeFromNavPacks = 3;
// The menu background and title name fields of the temporary VMGI.
constexpr size_t kMenuTextSize = 128;
// The video standard of a directory without title sets.
constexpr uint32_t kNoTitleSetStandard = 2;

const bool kRegistered = WriterFactory::AddRegistrar([](WriterFactory& f) {
  f.Register(WriterKind::DvdVideoDiscWriter,
             [] { return std::unique_ptr<FormatWriter>(new DvdVideoDiscWriter()); });
});

bool IsSpaceBitmapKind(const GUID& kind) {
  return kind == kTargetKindSpaceBitmapA || kind == kTargetKindSpaceBitmapB;
}

// The medium record's media code and data flag, and the track table; the
// drive component is let go again at once.
struct DriveFacts {
  uint32_t mediaCode = 0;
  bool holdsData = false;
  uint32_t trackCount = 0;
  std::vector<uint8_t> tracks = std::vector<uint8_t>(kTrackTableMaxRecords * kTrackRecordSize);
};

HRESULT ReadDriveFacts(BSTR drive, uint32_t index, bool withTracks, DriveFacts* out) {
  ComPtr<IDriveInfo> info;
  HRESULT hr = CoCreateInstance(CLSID_DriveInfo, nullptr, 7, IID_IDriveInfo, info.ReceiveVoid());
  if (FAILED(hr)) return hr;
  if (!info) return E_FAIL;
  hr = info->Attach(index);
  uint8_t medium[kMediumRecordSize] = {};
  if (SUCCEEDED(hr)) hr = info->GetMediumInfo(drive, medium);
  if (SUCCEEDED(hr) && withTracks) hr = info->GetTrackTable(drive, &out->trackCount, out->tracks.data());
  info->Detach();
  if (FAILED(hr)) return hr;
  out->mediaCode = bytes::GetLe32(medium + kMediumCodeOffset);
  out->holdsData = bytes::GetLe32(medium + kMediumHoldsDataOffset) != 0;
  if (out->trackCount > kTrackTableMaxRecords) out->trackCount = kTrackTableMaxRecords;
  return S_OK;
}

// A disc that a writer opened and left without a title holds nothing but the
// zeros its Open wrote over sectors 16-255: nothing there is lost.
bool OnlyZeroedSystemArea(IDiscReader* reader) {
  uint32_t sectors = 0;
  if (FAILED(reader->GetVolumeSectors(&sectors)) || sectors > kSystemAreaEnd) return false;
  std::vector<uint8_t> area(size_t(kSystemAreaEnd - kFirstZeroSector) * DvdVideoDiscWriter::kSector);
  if (FAILED(reader->ReadSectors(kFirstZeroSector, uint32_t(area.size()), area.data()))) return false;
  return std::all_of(area.begin(), area.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

DvdVideoDiscWriter::DvdVideoDiscWriter()
    : tempVmgi_(new TempVmgi()), recorder_(&audioType, &pictureSize, this) {
  (void)kRegistered;
  recorder_.Reset(tempVmgi_.get());
  audioType = kAudioUnknown;
  pictureSize = kPictureUnknown;
  rangeStart = uint64_t(firstVobSector_) * kSector;
}

DvdVideoDiscWriter::~DvdVideoDiscWriter() {
  worker_.Shutdown();
  DvdVideoDiscWriter::Close();
}

bool DvdVideoDiscWriter::Sequential() const { return kind_ == kTargetKindDvdVideoLayout; }

HRESULT DvdVideoDiscWriter::Open(BSTR targetText, BSTR folder, uint32_t index, uint32_t mode) {
  if (HasDevice()) return S_FALSE;
  DriveFacts facts;
  HRESULT hr = ReadDriveFacts(targetText, index, true, &facts);
  if (FAILED(hr)) return hr;
  std::unique_ptr<TempVmgi> found(new TempVmgi());
  std::swap(found, tempVmgi_);
  hr = ReadDirectory(targetText, index, facts.mediaCode, facts.holdsData, facts.tracks.data(), facts.trackCount);
  // A disc with every title set taken takes no recording: refused before
  // anything is written.
  if (hr == S_OK && tempVmgi_->GetTitleSetCount() >= kMaxTitleSets) hr = S_FALSE;
  if (hr != S_OK) {
    std::swap(found, tempVmgi_);
    return hr;
  }
  directoryRead_ = true;
  // A fresh title.
  recorder_.Reset(tempVmgi_.get());
  audioType = kAudioUnknown;
  pictureSize = kPictureUnknown;
  titleLastSector_ = 0;
  cellPacks_.clear();
  abortFlag = 0;
  target = BStr(targetText);
  driveString_ = WideToAnsi(targetText);
  rangeStart = 0;
  position = 0;
  fill = 0;
  hr = FormatWriter::Open(targetText, folder, index, mode);
  if (hr != S_OK) return hr;
  if (FAILED(device->GetTargetKind(&kind_))) kind_ = GUID{};
  // What is on a write-once disc stays as written.
  recorder_.SetLinkBlankVobusEarly(Sequential());
  if (IsSpaceBitmapKind(kind_)) {
    // The written blocks as the last session left them; a disc without a
    // bitmap starts from an empty one.
    bitmap_.fill(0);
    ComPtr<IDiscReader> reader;
    if (SUCCEEDED(CoCreateInstance(CLSID_DiscReader, nullptr, 7, IID_IDiscReader, reader.ReceiveVoid())) &&
        reader && SUCCEEDED(reader->Open(targetText, index))) {
      if (FAILED(reader->ReadSectors(kBitmapSector, kBlockBytes, bitmap_.data()))) bitmap_.fill(0);
      reader->Close();
    }
    hr = WriteZeros(kFirstZeroSector, kSystemAreaEnd);
    if (SUCCEEDED(hr)) hr = device->FinishSession();
    if (SUCCEEDED(hr) && kind_ == kTargetKindSpaceBitmapA) hr = device->CompleteMedium(0);
    if (FAILED(hr)) {
      FormatWriter::Close();
      return hr;
    }
  }
  hr = SetRange(int64_t(tempVmgi_->GetNextFreeSector()) * kSector, kKeepEnd);
  // On a write-once disc a VOBU stays in the buffer until the next one
  // begins, so that a blank navigation pack can still be given its links:
  // room for the largest VOBU a DVD holds, several times over.
  if (SUCCEEDED(hr)) hr = AllocateBlockBuffer(Sequential() ? kSequentialBufferBytes : 0);
  if (FAILED(hr)) {
    FormatWriter::Close();
    return hr;
  }
  position = 0;
  return S_OK;
}

HRESULT DvdVideoDiscWriter::ReadDirectory(BSTR drive, uint32_t index, uint32_t mediaCode, bool holdsData,
                                          const uint8_t* tracks, uint32_t trackCount) {
  const bool sequentialMedium = mediaCode == kMediaDvdR || mediaCode == kMediaDvdPlusR;
  if (sequentialMedium && trackCount == kNewDiscTrackCount &&
      bytes::GetLe32(tracks + kTrackRecordSize + kTrackWord16Offset) == kNewDiscNextWritable)
    return S_OK;  // a new disc: no title sets yet
  if (sequentialMedium && trackCount < 4) return S_FALSE;
  ComPtr<IDiscReader> reader;
  HRESULT hr = CoCreateInstance(CLSID_DiscReader, nullptr, 7, IID_IDiscReader, reader.ReceiveVoid());
  if (FAILED(hr) || !reader) return E_FAIL;
  if (FAILED(reader->Open(drive, index))) {
    reader->Close();
    return E_FAIL;
  }
  std::vector<uint8_t> block(kBlockBytes);
  auto readAt = [&](uint32_t sector) {
    return SUCCEEDED(reader->ReadSectors(sector, kBlockBytes, block.data())) &&
           tempVmgi_->Parse(block.data(), block.size());
  };
  HRESULT answer = S_OK;
  if (sequentialMedium) {
    // The temporary VMGI ends the IFO track of the last title set: the
    // third-last record (the VOB's track and the open track follow it).
    const uint8_t* rec = tracks + (trackCount - 3) * kTrackRecordSize;
    const uint32_t end = bytes::GetLe32(rec + kTrackStartOffset) + bytes::GetLe32(rec + kTrackLengthOffset);
    if (end < kBlockSectors || !readAt(end - kBlockSectors)) answer = S_FALSE;
  } else if (!readAt(kTempVmgiSector) && !readAt(kTempVmgiCopySector) && holdsData &&
             !OnlyZeroedSystemArea(reader.Get())) {
    // Neither copy can be read: recording from the first title set on would
    // overwrite what the disc holds.
    answer = S_FALSE;
  }
  reader->Close();
  return answer;
}

HRESULT DvdVideoDiscWriter::SetRange(int64_t start, int64_t end) {
  if (Sequential() && device) {
    // A write-once disc goes on where it can be written.
    uint32_t next = 0;
    if (FAILED(device->GetNextWritable(&next))) return E_FAIL;
    start = int64_t(std::max(next, kFirstTitleSetSector)) * kSector;
  }
  if (start < 0) return E_FAIL;
  // The 256 sectors before the VOB are the title set's IFO area.
  firstVobSector_ = uint32_t(start / kSector) + kIfoAreaSectors;
  return FormatWriter::SetRange(int64_t(firstVobSector_) * kSector, end);
}

HRESULT DvdVideoDiscWriter::BeginRecording() {
  HRESULT hr = FormatWriter::BeginRecording();
  if (FAILED(hr) || !Sequential()) return hr;
  // The IFO area becomes a track of its own, written when the title closes.
  ComPtr<IDriveInfo> info;
  hr = CoCreateInstance(CLSID_DriveInfo, nullptr, 7, IID_IDriveInfo, info.ReceiveVoid());
  if (FAILED(hr) || !info) return FAILED(hr) ? hr : E_FAIL;
  hr = info->Attach(driveIndex);
  if (SUCCEEDED(hr)) hr = info->SetWriteParameters(target.Get(), 0, 8, kIfoTrackSectors);
  info->Detach();
  ifoTrackReserved_ = SUCCEEDED(hr);
  return hr;
}

HRESULT DvdVideoDiscWriter::Write(const uint8_t* data, uint32_t length, uint32_t flushFirst) {
  if (!device || abortFlag) return S_FALSE;
  if (!data || length == 0) return FormatWriter::Write(data, length, flushFirst);
  // Only a whole navigation pack is processed, and always in a copy: the
  // caller's buffer is not ours to change.
  const bool nav = flushFirst && NavPackPatcher::IsNavPack(data, length);
  recorder_.FeedAttributeProbe(data, length);
  if (!nav) {
    recorder_.ProbePacks(data, length);
    return FormatWriter::Write(data, length, flushFirst);
  }
  // Where the pack lands: the bytes still in the block buffer count.
  uint64_t at = 0;
  GetPosition(&at, 0);
  const uint64_t offset = at - rangeStart;
  std::memcpy(navCopy_, data, kSector);
  if (modeValue_ == kModeFromNavPacks) modeValue2_ = (modeValue2_ & ~3u) | (navCopy_[kNavModeByte] >> 6);
  recorder_.ProcessNavPack(navCopy_, offset);
  KeptPack& kept = cellPacks_[offset];
  std::memcpy(kept.bytes.data(), navCopy_, kSector);
  kept.changed = false;
  HRESULT hr = FormatWriter::Write(navCopy_, kSector, flushFirst);
  if (hr != S_OK || length == kSector) return hr;
  recorder_.ProbePacks(data + kSector, length - kSector);
  return FormatWriter::Write(data + kSector, length - kSector, 0);
}

bool DvdVideoDiscWriter::RewriteAt(uint64_t offset, const uint8_t* data, uint32_t length) {
  const uint64_t packOffset = offset - offset % kSector;
  auto it = cellPacks_.find(packOffset);
  if (it == cellPacks_.end() || offset - packOffset + length > kSector) return false;
  std::memcpy(it->second.bytes.data() + (offset - packOffset), data, length);
  // A pack still in the block buffer is changed there; one on the disc is
  // written again when the cell's rewrites end.
  if (packOffset >= position && packOffset + kSector <= position + fill) {
    std::memcpy(buffer.get() + (packOffset - position), it->second.bytes.data(), kSector);
  } else {
    it->second.changed = true;
  }
  return true;
}

bool DvdVideoDiscWriter::EndRewrites(bool keep) {
  bool ok = true;
  // A write-once disc keeps the pointers of packs already on it as they
  // were written.
  if (keep && device && !Sequential()) {
    for (const auto& p : cellPacks_) {
      if (!p.second.changed) continue;
      const uint32_t sector = firstVobSector_ + uint32_t(p.first / kSector);
      if (FAILED(device->WriteSectors(sector, kSector, p.second.bytes.data()))) ok = false;
    }
  }
  cellPacks_.clear();
  return ok;
}

HRESULT DvdVideoDiscWriter::Finish() {
  if (!device || !Sequential()) return FormatWriter::Finish();
  // On a write-once disc the BUP follows the VOB in the same track, which
  // the title's close ends: only the buffered bytes go to the disc here.
  if (abortFlag) return S_OK;
  LinkLastVobu();
  return FlushBuffer(true);
}

void DvdVideoDiscWriter::LinkLastVobu() {
  // The stream ends with the bytes buffered: the last VOBU ends there,
  // however far its pack said it went.
  uint64_t at = 0;
  GetPosition(&at, 0);
  recorder_.LinkLastVobu(uint32_t(at / kSector) - firstVobSector_);
}

HRESULT DvdVideoDiscWriter::EndRecording() {
  if (!device) return S_FALSE;
  // Bytes the host left buffered belong to the title.
  if (fill > 0 && !abortFlag) {
    LinkLastVobu();
    FlushBuffer(true);
  }
  uint64_t at = 0;
  GetPosition(&at, 0);
  const uint32_t s = uint32_t(at / kSector) - firstVobSector_;
  FormatWriter::EndRecording();
  uint32_t last = uint32_t((rangeStart + position) / kSector);
  if (Sequential()) device->GetNextWritable(&last);
  recorder_.CloseOpenCell(s);
  if (recorder_.State().cellsClosed > 0) titleLastSector_ = last - 1;
  return Close();
}

HRESULT DvdVideoDiscWriter::Close() {
  worker_.Shutdown();
  if (!device) return S_OK;
  HRESULT hr = S_OK;
  if (recorder_.State().cellsClosed > 0 && titleLastSector_ != 0) {
    hr = CloseTitle();
  } else if (Sequential() && ifoTrackReserved_ && !abortFlag) {
    hr = CloseSessionWithoutTitle();
  }
  ifoTrackReserved_ = false;
  recorder_.Reset(tempVmgi_.get());
  cellPacks_.clear();
  FreeBlockBuffer();
  FormatWriter::Close();
  return hr;
}

HRESULT DvdVideoDiscWriter::WriteZeros(uint32_t from, uint32_t below) {
  static const std::array<uint8_t, kBlockBytes> zeros{};
  for (uint32_t s = from; s < below; s += kBlockSectors) {
    HRESULT hr = device->WriteSectors(s, kBlockBytes, zeros.data());
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

uint32_t DvdVideoDiscWriter::UpdateSpaceBitmap(uint32_t next) {
  if (next < kFirstTitleSetSector || (next - kFirstTitleSetSector) % kBlockSectors != 0) return 0;
  const uint32_t n = (next - kFirstTitleSetSector) / kBlockSectors;
  uint8_t* bits = bitmap_.data() + kBitmapBitsAt;
  std::memset(bits, 0, kBitmapMaxBytes);
  const uint32_t whole = std::min<uint32_t>(n / 8, kBitmapMaxBytes);
  std::memset(bits, 0xFF, whole);
  if (whole < kBitmapMaxBytes && n % 8) bits[whole] = uint8_t(0xFF00 >> (n % 8));
  const uint32_t used = std::min<uint32_t>((n + 7) / 8, kBitmapMaxBytes);
  bytes::Writer w(bitmap_.data(), kBitmapBitsAt);
  w.Bytes(reinterpret_cast<const uint8_t*>(kBitmapTag), kBitmapTagSize);
  w.Be32(kBitmapWord);
  w.Be32(n);
  // The title sets' own blocks are not free space.
  for (uint32_t t = 1; t <= tempVmgi_->GetTitleSetCount(); ++t) {
    uint32_t first = 0, last = 0;
    if (!tempVmgi_->GetTitleSetExtent(t, &first, &last) || first < kFirstTitleSetSector || last < first) continue;
    if ((first - kFirstTitleSetSector) % kBlockSectors || (last - first + 1) % kBlockSectors) continue;
    for (uint32_t b = (first - kFirstTitleSetSector) / kBlockSectors;
         b <= (last - kFirstTitleSetSector) / kBlockSectors && b < n && b / 8 < used; ++b)
      bits[b / 8] &= uint8_t(~(0x80 >> (b % 8)));
  }
  return used + uint32_t(kBitmapBitsAt);
}

HRESULT DvdVideoDiscWriter::CloseTitle() {
  if (!device) return E_FAIL;
  if (VolumeLabel() && *VolumeLabel()) tempVmgi_->SetDiscLabel(WideToAnsi(VolumeLabel()).c_str());
  TitleRecorder::TitleState& title = recorder_.State();
  const uint32_t time = recorder_.FinishTitle(kMenuProhibitedOps);
  const uint32_t t = tempVmgi_->AddTitle(firstVobSector_, firstVobSector_ + title.largestLastSector,
                                         titleLastSector_, time, kIfoAreaSectors);
  if (t == 0) return QTX_E_LIMIT;
  HRESULT hr = S_OK;
  uint32_t bitmapLength = 0;
  if (!Sequential()) {
    // The sectors after the title up to where the next title set's IFO
    // area ends hold no stale bytes of an earlier use of the disc.
    uint32_t next = 0;
    hr = device->GetNextWritable(&next);
    if (SUCCEEDED(hr)) hr = WriteZeros(std::max(next, titleLastSector_ + 1), titleLastSector_ + kZerosPastTitle);
    if (SUCCEEDED(hr)) hr = device->GetNextWritable(&next);
    if (SUCCEEDED(hr) && IsSpaceBitmapKind(kind_)) {
      bitmapLength = UpdateSpaceBitmap(next);
      hr = device->WriteSectors(kBitmapSector, kBlockBytes, bitmap_.data());
    }
  }
  if (FAILED(hr)) return hr;
  // The VTSI, the same bytes as IFO and BUP, in whole blocks.
  VtsiBuilder& vtsi = recorder_.Vtsi();
  const size_t size = vtsi.Size(uint8_t(t), tempVmgi_.get());
  std::vector<uint8_t> ifo((size + kBlockBytes - 1) / kBlockBytes * kBlockBytes);
  const size_t length = size ? vtsi.Write(ifo.data(), ifo.size(), uint8_t(t), tempVmgi_.get()) : 0;
  if (length == 0 || length > ifo.size()) return E_FAIL;
  const uint32_t ifoBytes = uint32_t((length + kBlockBytes - 1) / kBlockBytes * kBlockBytes);
  const uint32_t ifoStart = firstVobSector_ - kIfoAreaSectors;
  hr = device->WriteSectors(titleLastSector_ + 1, ifoBytes, ifo.data());
  if (SUCCEEDED(hr)) hr = device->FinishSession();
  if (SUCCEEDED(hr)) hr = device->WriteSectors(ifoStart, ifoBytes, ifo.data());
  const uint32_t vmgiSector = firstVobSector_ - kTempVmgiBeforeVob;
  if (SUCCEEDED(hr) && Sequential()) hr = WriteZeros(ifoStart + ifoBytes / kSector, vmgiSector);
  if (FAILED(hr)) return hr;
  uint8_t area[TempVmgi::kAttributeAreaSize] = {};
  vtsi.FillAttributes(area);
  tempVmgi_->SetTitleSetAttributes(t, area);
  tempVmgi_->SetIfoSectors(t, uint32_t(length / kSector));
  tempVmgi_->SetMode(modeValue_);
  std::vector<uint8_t> block(kBlockBytes);
  if (tempVmgi_->Serialise(block.data(), block.size(), bitmapLength) == 0) return E_FAIL;
  if (Sequential()) {
    hr = device->WriteSectors(vmgiSector, kBlockBytes, block.data());
  } else {
    hr = device->WriteSectors(kTempVmgiSector, kBlockBytes, block.data());
    if (SUCCEEDED(hr)) hr = device->WriteSectors(kTempVmgiCopySector, kBlockBytes, block.data());
  }
  if (SUCCEEDED(hr)) hr = device->FinishSession();
  if (SUCCEEDED(hr)) hr = device->CompleteMedium(0);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT DvdVideoDiscWriter::CloseSessionWithoutTitle() {
  // A recording that made no title (no navigation pack came) still ends
  // its session as a title does, so that the next writer finds the
  // directory where it looks, 32 sectors before this session's VOB: the
  // data track (a block of zeros when nothing reached it), then the IFO
  // track with the directory as it was.
  uint32_t next = 0;
  HRESULT hr = device->GetNextWritable(&next);
  if (SUCCEEDED(hr) && next <= firstVobSector_) hr = WriteZeros(firstVobSector_, firstVobSector_ + kBlockSectors);
  if (SUCCEEDED(hr)) hr = device->FinishSession();
  const uint32_t vmgiSector = firstVobSector_ - kTempVmgiBeforeVob;
  if (SUCCEEDED(hr)) hr = WriteZeros(firstVobSector_ - kIfoAreaSectors, vmgiSector);
  std::vector<uint8_t> block(kBlockBytes);
  if (SUCCEEDED(hr) && tempVmgi_->Serialise(block.data(), block.size(), 0) == 0) hr = E_FAIL;
  if (SUCCEEDED(hr)) hr = device->WriteSectors(vmgiSector, kBlockBytes, block.data());
  if (SUCCEEDED(hr)) hr = device->FinishSession();
  if (SUCCEEDED(hr)) hr = device->CompleteMedium(0);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT DvdVideoDiscWriter::SetDiscMenu(uint32_t) {
  if (!menu_) menu_.reset(new MenuBuilder());
  // The menu backgrounds the disc names, in fields that need not end in a
  // zero byte.
  char first[kMenuTextSize] = {}, second[kMenuTextSize] = {};
  tempVmgi_->GetMenuTexts(first, second);
  const std::u16string a = MenuBuilder::BitmapNameFromField(reinterpret_cast<const uint8_t*>(first), sizeof first);
  const std::u16string b = MenuBuilder::BitmapNameFromField(reinterpret_cast<const uint8_t*>(second), sizeof second);
  uint32_t standard = tempVmgi_->GetVideoStandard();
  if (standard == kNoTitleSetStandard) standard = 0;
  const HRESULT hr =
      menu_->Create(a.empty() ? nullptr : a.c_str(), b.empty() ? nullptr : b.c_str(), 0, 0, int32_t(standard), 0);
  if (FAILED(hr)) {
    // No renderer: the disc is finalised without a menu.
    menu_.reset();
    return hr;
  }
  const std::u16string drive = AnsiToWide(driveString_.c_str());
  for (uint32_t n = 1; n <= tempVmgi_->GetTitleSetCount(); ++n) {
    uint32_t vobFirst = 0, vobLast = 0;
    if (tempVmgi_->GetMenuButtonFlag(n) != 1 || !tempVmgi_->GetTitleVobExtent(n, &vobFirst, &vobLast)) continue;
    char name[kMenuTextSize] = {};
    tempVmgi_->GetTitleName(n, name);
    name[sizeof name - 1] = 0;
    const std::u16string text = AnsiToWide(name);
    menu_->AddButton(0, drive.c_str(), text.c_str(), uint64_t(vobFirst) * kSector, uint64_t(vobLast) * kSector,
                     uint64_t(vobFirst) * kSector, 0, nullptr);
  }
  return hr;
}

void DvdVideoDiscWriter::DropMenu() { menu_.reset(); }

HRESULT DvdVideoDiscWriter::Finalize(uint32_t request) {
  if (request == 0) {
    if (worker_.HasWorker() || worker_.State() != kWorkerIdle) return QTX_E_NOTPOSSIBLE;
    // A disc without a title would be closed as a DVD that players refuse
    // (a video manager of no title sets): it stays open for recordings.
    if (directoryRead_ && tempVmgi_->GetTitleSetCount() == 0) return E_FAIL;
    SetDiscMenu(1);
  }
  return worker_.Request(request, request == 0, eventSink,
                         [this](FinalizeWorker& w) { DvdVideoFinalizer(*this).Run(w); });
}

HRESULT DvdVideoDiscWriter::GetFormatCode(uint32_t* out) {
  if (!out) return E_POINTER;
  *out = kFormatDvdVideo;
  return S_OK;
}

HRESULT DvdVideoDiscWriter::QueryMediaProperty(uint32_t mode, uint32_t value) {
  DriveFacts facts;
  if (FAILED(ReadDriveFacts(target.Get(), driveIndex, false, &facts))) return S_OK;
  if (facts.mediaCode != kMediaDvdR && facts.mediaCode != kMediaDvdRw) return S_OK;
  if (tempVmgi_->GetTitleSetCount() == 0) {
    modeValue_ = mode;
    modeValue2_ = value;
    ComPtr<IDriveInfoEx> ex;
    if (SUCCEEDED(CoCreateInstance(CLSID_DriveInfo, nullptr, 7, IID_IDriveInfoEx, ex.ReceiveVoid())) && ex)
      ex->ApplyProperty(target.Get(), mode);
  } else {
    uint32_t stored = 0;
    if (tempVmgi_->GetMode(&stored)) modeValue_ = stored;
    modeValue2_ = value;
  }
  return S_OK;
}

HRESULT DvdVideoDiscWriter::SetMaxDuration(uint32_t* minutes) {
  if (!minutes) return E_POINTER;
  if (*minutes == ~0u) {
    recorder_.SetChapterInterval(TitleRecorder::kNoChapters);
  } else if (*minutes >= 1 && *minutes <= 120) {
    recorder_.SetChapterInterval(uint64_t(*minutes) * kTicksPerMinute);
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}
