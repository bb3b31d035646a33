#include "dvdvr/DvdVrWriter.h"

#include <algorithm>
#include <string>

#include "components/IDiscDevice.h"
#include "dvdvideo/writer/ProbePack.h"
#include "dvdvr/RdiPack.h"
#include "dvdvr/VrMangrQueries.h"
#include "mpeg/NavPackPatcher.h"
#include "filter/WriterFactory.h"
#include "platform/CBaseFilter.h"
#include "platform/MediaInterfaces.h"

namespace {

constexpr uint32_t kClassContext = 7;
constexpr char16_t kManagementFile[] = u"DVD_RTAV\\VR_MANGR.IFO";
constexpr char16_t kBackupFile[] = u"DVD_RTAV\\VR_MANGR.BUP";
constexpr char16_t kMovieFile[] = u"DVD_RTAV\\VR_MOVIE.VRO";
constexpr char16_t kStillFile[] = u"DVD_RTAV\\VR_STILL.VRO";
constexpr char16_t kAudioFile[] = u"DVD_RTAV\\VR_AUDIO.VRO";
constexpr uint32_t kMovieAreaSector = 16384;
// What the file system answers for a file or folder that is not there.
constexpr HRESULT kFileNotFound = MakeHr(0x80070002u);
constexpr HRESULT kPathNotFound = MakeHr(0x80070003u);
constexpr uint64_t kMinutesTicks = 5400000;
constexpr uint32_t kMaxMinutes = 120;

const bool kRegistered = WriterFactory::AddRegistrar([](WriterFactory& f) {
  f.Register(WriterKind::DvdVrWriter, [] { return std::make_unique<DvdVrWriter>(); });
});

ComPtr<IDiscFileSystem> NewFileSystem(ComPtr<IDiscFileSystem64>* fs64) {
  ComPtr<IDiscFileSystem> fs;
  if (FAILED(CoCreateInstance(CLSID_DiscFileSystem, nullptr, kClassContext, IID_IDiscFileSystem,
                              fs.ReceiveVoid())))
    return ComPtr<IDiscFileSystem>();
  if (fs64 && FAILED(fs->QueryInterface(IID_IDiscFileSystem64, fs64->ReceiveVoid()))) fs64->Reset();
  return fs;
}

HRESULT SizeOf(IDiscFileSystem* fs, IDiscFileSystem64* fs64, uint32_t handle, uint64_t* size) {
  *size = 0;
  if (fs64) return fs64->GetFileSize64(handle, size);
  uint32_t low = 0;
  HRESULT hr = fs->GetFileSize(handle, &low);
  *size = low;
  return hr;
}

HRESULT SetSize(IDiscFileSystem* fs, IDiscFileSystem64* fs64, uint32_t handle, uint64_t size) {
  if (fs64) return fs64->SetFileSize64(handle, uint32_t(size), uint32_t(size >> 32));
  return fs->SetFileSize(handle, uint32_t(size));
}

}  // namespace

DvdVrWriter::DvdVrWriter() {
  (void)kRegistered;
  sectorSize = 2048;
  blockingFactor = 16;
  defaultStart = kMovieAreaStart;
  audioType = kAudioUnknown;
  pictureSize = kPictureUnknown;
}

DvdVrWriter::~DvdVrWriter() = default;

std::u16string DvdVrWriter::PathOf(const char16_t* name) const {
  return std::u16string(target.Get() ? target.Get() : u"") + name;
}

HRESULT DvdVrWriter::Fail(HRESULT hr) {
  if (eventSink) eventSink->NotifyEvent(EC_ERRORABORT, hr, 0);
  return hr;
}

HRESULT DvdVrWriter::Open(BSTR targetText, BSTR folder, uint32_t index, uint32_t mode) {
  movieLocation_ = uint64_t(sectorSize) * kMovieAreaSector;
  movieSize_ = stillSize_ = audioSize_ = 0;
  rangeStart = position = rangeEnd = 0;
  vobPending_ = true;
  sizeCommitted_ = ended_ = closed_ = false;
  vobu_ = Vobu{};
  clock_ = VobuClock{};
  attributes_ = StreamAttributeProbe{};
  lastRecordTimeless_ = false;
  videoStandard_ = kStandardUnknown;
  latestEndPtm_ = kNone;
  vobTvSystem_ = kTvUnknown;
  lastRdiPosition_ = kNone;
  std::u16string t = targetText ? targetText : u"";
  if (t.size() == 2) t += u'\\';
  target = BStr(t.c_str());
  fileName = BStr(u"");
  ReleaseFileSystem();
  fileHandle = 0;
  fileLocation = sizeLimit = bytesWritten = startOffset = 0;
  vobAttribute = -1;
  discModel_.reset();
  vobBuilders_.clear();
  vobCount_ = 0;
  maxVobs_ = 999;
  driveIndex = index;

  ComPtr<IDiscFileSystem64> fs64;
  ComPtr<IDiscFileSystem> fs = NewFileSystem(&fs64);
  if (!fs) return S_FALSE;
  HRESULT hr = fs->Mount(target.Get(), index);
  if (FAILED(hr)) {
    fs->Unmount();
    // A disc without a file system holds no DVD-VR tree; any other failure
    // is a disc that cannot be read.
    return hr == E_UNRECOGNIZED_VOLUME ? S_FALSE : hr;
  }
  hr = ReadDisc(fs.Get(), fs64.Get());
  fs->Unmount();
  if (hr != S_OK) {
    discModel_.reset();
    return hr;
  }
  CompleteMedium();
  fileName = BStr(kMovieFile);
  fileLocation = movieLocation_;
  hr = OpenFile(target.Get(), folder, index, mode);
  if (FAILED(hr)) return hr;
  const uint64_t movieLimit = spaceLimit_ - stillSize_ - audioSize_;
  hr = DiscFileWriter::SetRange(int64_t(rangeStart), int64_t(movieLocation_ + movieLimit));
  if (FAILED(hr)) return hr;
  hr = AllocateBlockBuffer();
  if (FAILED(hr)) return hr;
  vobBuilders_.assign(1, VobInfoBuilder{});
  maxVobs_ = 1;
  takesDataWithoutDevice = OnFileSystem();
  return S_OK;
}

HRESULT DvdVrWriter::ReadDisc(IDiscFileSystem* fs, IDiscFileSystem64* fs64) {
  uint32_t flags = 0;
  useSectorPath = SUCCEEDED(fs->GetVolumeFlags(&flags)) && (flags & kVolumeWriteBySectors) ? 1 : 0;
  uint64_t space = 0;
  if (FAILED(fs->GetFreeSpace(volumeText_.Receive(), &space)) || space == 0) return QTX_E_NOSPACE;
  // Without 64-bit sizes a file of 4 GiB or more would be seen cut, and the
  // next recording would land inside this one.
  spaceLimit_ = std::min(space, fs64 ? kDefaultSizeLimit : kSpaceLimit32);
  HRESULT hr = ReadManagementFile(fs);
  if (hr != S_OK) return hr;
  if (discModel_) {
    hr = ReadFileSizes(fs, fs64);
    if (hr != S_OK) return hr;
  }
  defaultStart = rangeStart = movieLocation_ + movieSize_;
  if (discModel_ && VrMangrQueries::AtLimit(*discModel_)) return QTX_E_LIMIT;
  if (movieSize_ + stillSize_ + audioSize_ + kSpaceReserve >= spaceLimit_) return QTX_E_NOSPACE;
  return S_OK;
}

HRESULT DvdVrWriter::ReadManagementFile(IDiscFileSystem* fs) {
  BStr path(PathOf(kManagementFile).c_str());
  uint32_t h = 0;
  HRESULT opened = fs->CreateFile(path.Get(), kFileAccessRead, 0, kOpenExisting, 0, &h);
  // No index: no DVD-VR tree. An index that is there but cannot be read is
  // a DVD-VR disc that cannot be taken.
  if (opened == kFileNotFound || opened == kPathNotFound) return S_FALSE;
  if (FAILED(opened)) return opened;
  uint32_t size = 0;
  HRESULT hr = fs->GetFileSize(h, &size);
  if (FAILED(hr) || size == 0) {
    fs->CloseHandle(h);
    return FAILED(hr) ? hr : S_OK;  // size 0: a freshly formatted disc
  }
  std::vector<uint8_t> bytes(size);
  uint32_t read = 0;
  hr = fs->ReadFile(h, bytes.data(), size, &read);
  fs->CloseHandle(h);
  if (FAILED(hr)) return hr;
  auto model = std::make_unique<VrMangrModel>();
  // A damaged index is refused: a recording added to it would lose the
  // recordings it no longer describes.
  if (read != size || !model->Parse(bytes.data(), bytes.size())) return E_DISK_CORRUPT;
  if (VrMangrQueries::CountPrograms(*model) != 0) discModel_ = std::move(model);
  return S_OK;
}

HRESULT DvdVrWriter::ReadFileSizes(IDiscFileSystem* fs, IDiscFileSystem64* fs64) {
  for (auto [name, size] : {std::pair{kStillFile, &stillSize_}, std::pair{kAudioFile, &audioSize_}}) {
    BStr path(PathOf(name).c_str());
    uint32_t h = 0;
    if (FAILED(fs->CreateFile(path.Get(), kFileAccessRead, 0, kOpenExisting, 0, &h))) continue;
    SizeOf(fs, fs64, h, size);
    fs->CloseHandle(h);
  }
  // The recordings the index lists live in the movie file: without it, or
  // without its place on the volume, the disc is not taken.
  BStr path(PathOf(kMovieFile).c_str());
  uint32_t h = 0;
  HRESULT hr = fs->CreateFile(path.Get(), kFileAccessRead, 0, kOpenExisting, 0, &h);
  if (FAILED(hr)) return hr;
  uint64_t location = 0;
  hr = fs->GetFileLocation(h, &location);
  if (SUCCEEDED(hr)) hr = SizeOf(fs, fs64, h, &movieSize_);
  fs->CloseHandle(h);
  if (FAILED(hr)) return hr;
  movieLocation_ = location;
  spaceLimit_ = std::max(spaceLimit_, movieSize_ + stillSize_ + audioSize_);
  return S_OK;
}

void DvdVrWriter::CompleteMedium() {
  ComPtr<IDiscDevice> dev;
  if (FAILED(CoCreateInstance(CLSID_DiscDevice, nullptr, kClassContext, IID_IDiscDevice, dev.ReceiveVoid())) ||
      !dev)
    return;
  if (SUCCEEDED(dev->Open(target.Get(), driveIndex))) {
    GUID kind{};
    if (SUCCEEDED(dev->GetTargetKind(&kind)) && kind == kTargetKindSpaceBitmapA) dev->CompleteMedium(0);
    dev->Close();
  }
}

HRESULT DvdVrWriter::Write(const uint8_t* data, uint32_t length, uint32_t /*syncPoint*/) {
  if (ended_ || closed_ || !data) return S_FALSE;
  // Only a whole navigation pack begins a VOBU, wherever it lies at a pack
  // boundary of the sample: a host that writes through IStream flags no
  // sync points, and one that flags I-frame packs must not turn them into
  // RDI packs. Whatever else a sample holds is data.
  uint32_t from = 0;
  for (uint32_t at = 0; length - at >= RdiPack::kSize; at += RdiPack::kSize) {
    if (!NavPackPatcher::IsNavPack(data + at, RdiPack::kSize)) continue;
    HRESULT hr = at > from ? WriteData(data + from, at - from) : S_OK;
    if (hr == S_OK) hr = WriteVobuStart(data + at);
    if (hr != S_OK) return hr;
    from = at + RdiPack::kSize;
  }
  return from < length ? WriteData(data + from, length - from) : S_OK;
}

HRESULT DvdVrWriter::WriteData(const uint8_t* data, uint32_t length) {
  ProbePacks(data, length);
  for (uint32_t at = 0; at < length && !attributes_.Complete(); at += RdiPack::kSize)
    attributes_.Feed(data + at, length - at);
  if (vobTvSystem_ == kTvUnknown && videoStandard_ != kStandardUnknown && VobuBegun()) {
    // A VOBU after a blank navigation pack: the sequence header tells the
    // TV system, before any of the VOBU's pictures is written.
    const uint32_t tv = videoStandard_ == kStandardPal ? 1 : 0;
    if (!MatchesDisc(tv)) {
      abortFlag = 1;
      return S_FALSE;
    }
    vobTvSystem_ = tv;
    vobBuilders_[vobCount_ - 1].SetTvSystem(uint8_t(tv));
  }
  // Bytes before the first VOBU belong to no VOB: the movie file does not
  // take them (a stream without navigation packs would grow it past what
  // the index describes, and the next recording would leave a gap).
  if (vobCount_ == 0) return S_OK;
  if (clock_.timeless) {
    for (uint32_t at = 0; at < length; at += RdiPack::kSize) {
      ++clock_.packs;
      PackVideoTiming timing;
      if (!ReadVideoTiming(data + at, length - at, &timing)) continue;
      // The first reference picture ends where the next picture begins.
      if (clock_.firstRefEnd == 0 && clock_.pictures < 2 && clock_.pictures + timing.pictures >= 2)
        clock_.firstRefEnd = clock_.packs;
      clock_.Add(timing);
    }
  }
  return DiscFileWriter::Write(data, length, 0);
}

void DvdVrWriter::ProbePacks(const uint8_t* data, uint32_t length) {
  for (uint32_t at = 0; at < length && (audioType == kAudioUnknown || pictureSize == kPictureUnknown ||
                                        videoStandard_ == kStandardUnknown);
       at += RdiPack::kSize) {
    const bool audioKnown = audioType != kAudioUnknown;
    ProbePack(data + at, length - at, &audioType, &pictureSize, &videoStandard_);
    if (!audioKnown && (audioType == kAudioAc3 || audioType == kAudioMpeg)) {
      uint32_t code = ProbeAudioRateCode(data + at, length - at);
      if (code != 0) audioRateCode_ = code;
    }
  }
}

uint32_t DvdVrWriter::TvSystemOf(const uint8_t* pack) const {
  if (RdiPack::NamesFrameRate(pack)) return RdiPack::ReadNavPack(pack).tvSystem;
  if (videoStandard_ == kStandardUnknown) return kTvUnknown;
  return videoStandard_ == kStandardPal ? 1 : 0;
}

bool DvdVrWriter::MatchesDisc(uint32_t tvSystem) const {
  return !discModel_ || discModel_->GetTvSystem() == tvSystem;
}

void DvdVrWriter::CompleteTimelessVobu(bool patchRdi) {
  if (!clock_.timeless) return;
  clock_.timeless = false;
  if (!clock_.seen || vobCount_ == 0) return;
  // The VOBU lasts until its last picture has been shown.
  const uint32_t frame = videoStandard_ == kStandardPal ? 3600 : 3003;
  const uint32_t start = clock_.first;
  const uint32_t end = clock_.ShownUntil(start, clock_.last, frame);
  vobu_.startPtm = start;
  vobu_.endPtm = end;
  vobu_.firstRefEnd = clock_.firstRefEnd;
  latestEndPtm_ = end;
  VobInfoBuilder& b = vobBuilders_[vobCount_ - 1];
  if (b.vobuRecords.empty() && b.startSector == vobu_.startSector) b.BeginVob(vobu_.startSector, start);
  // A VOBU lasts until the next one starts; counting its pictures misses one
  // whose start code a pack boundary splits.
  if (lastRecordTimeless_ && !b.vobuRecords.empty() && start >= b.startPtm + b.vobuRecords.back().startTime)
    b.vobuRecords.back().endTime = start - b.startPtm;
  if (!patchRdi || !fileSystem || clock_.rdiOffset == kNone || clock_.rdiStart == start) return;
  // The pack went out before the VOBU's pictures told its start.
  uint8_t time[4];
  bytes::PutBe32(time, start);
  const uint64_t at = clock_.rdiOffset + RdiPack::kRdiStartTimeOffset, back = startOffset + bytesWritten;
  uint32_t written = 0;
  if (SUCCEEDED(fileSystem->SetFilePointer(fileHandle, uint32_t(at), uint32_t(at >> 32), 0)))
    fileSystem->WriteFile(fileHandle, time, sizeof time, &written);
  fileSystem->SetFilePointer(fileHandle, uint32_t(back), uint32_t(back >> 32), 0);
}

HRESULT DvdVrWriter::WriteVobuStart(const uint8_t* pack) {
  if (vobPending_ && vobCount_ >= maxVobs_) return EndAndClose();
  const RdiPack::NavFacts facts = RdiPack::ReadNavPack(pack);
  if (!attributes_.Complete()) attributes_.Feed(pack, RdiPack::kSize);
  const bool timeless = !RdiPack::NamesFrameRate(pack);
  const uint32_t tv = TvSystemOf(pack);
  if (tv != kTvUnknown && !MatchesDisc(tv)) {
    abortFlag = 1;
    return S_FALSE;
  }
  if (tv != kTvUnknown) {
    vobTvSystem_ = tv;
    if (vobPending_ && vobCount_ < maxVobs_) {
      vobBuilders_[vobCount_].SetTvSystem(uint8_t(tv));
    } else if (vobCount_ > 0) {
      vobBuilders_[vobCount_ - 1].SetTvSystem(uint8_t(tv));
    }
  }
  const uint64_t p = WritePosition();
  if (p == lastRdiPosition_) return S_OK;  // nothing written since the last one
  const uint64_t s = (p - movieLocation_) / sectorSize;
  // The time map gives a VOBU's size in 10 bits: a longer one (a GOP far
  // beyond the second a DVD VOBU may last) would put every later VOBU at a
  // wrong place. The recording ends before it.
  if (!vobPending_ && s - vobu_.startSector > kMaxVobuSectors) return EndAndClose();
  CompleteTimelessVobu(true);
  lastRdiPosition_ = p;
  // A blank pack's VOBU starts where the one before it ended, as far as can
  // be told before its pictures come.
  const uint32_t start = !timeless ? facts.vobuStart : latestEndPtm_ != kNone ? uint32_t(latestEndPtm_) : 0;
  uint8_t rdi[RdiPack::kSize];
  RdiPack::Build(pack, mediumValue_, copyValue_, rdi);
  if (timeless) bytes::PutBe32(rdi + RdiPack::kRdiStartTimeOffset, start);
  if (WriteRaw(rdi, RdiPack::kSize, 1) != S_OK) return EndAndClose();
  bytesWritten += RdiPack::kSize;
  if (startOffset + bytesWritten + fileLocation - movieLocation_ >= spaceLimit_ - stillSize_ - audioSize_)
    return EndAndClose();
  if (vobPending_) {
    ++vobCount_;
    vobPending_ = false;
    vobBuilders_[vobCount_ - 1].BeginVob(s, start);
  } else {
    vobBuilders_[vobCount_ - 1].AddVobu(vobu_.startSector, s, vobu_.startPtm, vobu_.endPtm, vobu_.firstRefEnd);
    lastRecordTimeless_ = clock_.rdiOffset != kNone;
  }
  vobu_ = Vobu{start, timeless ? start : facts.vobuEnd, s, facts.firstRefEnd};
  clock_ = VobuClock{};
  if (timeless) {
    clock_.timeless = true;
    clock_.rdiOffset = p - fileLocation;
    clock_.rdiStart = start;
  } else {
    latestEndPtm_ = facts.vobuEnd;
  }
  return S_OK;
}

HRESULT DvdVrWriter::EndAndClose() {
  EndRecording();
  Close();
  return S_FALSE;
}

HRESULT DvdVrWriter::EndRecording() {
  if (ended_ || closed_ || !VobuBegun()) return S_OK;
  // The last VOBU is cut off below: only its start time is kept.
  CompleteTimelessVobu(false);
  ended_ = true;
  takesDataWithoutDevice = false;
  if (fileSystem) {
    uint32_t written = 0;
    fileSystem->WriteFile(fileHandle, nullptr, 0, &written);
  } else if (HasDevice()) {
    FormatWriter::Write(nullptr, 0, 1);
    FormatWriter::EndRecording();
  }
  // The movie file ends where the last RDI pack begins: the last VOBU, which
  // no later pack ends, is not kept.
  const uint64_t movieLimit = spaceLimit_ - stillSize_ - audioSize_;
  movieSize_ = std::min(movieLimit, std::max(movieSize_, uint64_t(sectorSize) * vobu_.startSector));
  vobBuilders_[vobCount_ - 1].BuildTimeMap(vobu_.startSector, vobu_.startPtm);
  if (fileSystem) {
    HRESULT hr = SetSize(fileSystem.Get(), fileSystem64.Get(), fileHandle, movieSize_);
    fileSystem->CloseHandle(fileHandle);
    HRESULT unmounted = fileSystem->Unmount();
    sizeCommitted_ = SUCCEEDED(hr) && SUCCEEDED(unmounted);
    ReleaseFileSystem();
  } else {
    sizeCommitted_ = false;
    FormatWriter::Close();
  }
  return S_OK;
}

HRESULT DvdVrWriter::Finish() {
  if (ended_ || closed_) return S_OK;
  if (!fileSystem && !HasDevice()) return S_OK;
  return DiscFileWriter::Finish();
}

void DvdVrWriter::ApplyAttributes() {
  VobInfoBuilder& b = vobBuilders_[vobCount_ - 1];
  StreamAttributes::AudioCoding coding = StreamAttributes::AudioCoding::kLpcm;
  if (audioType == kAudioAc3) {
    b.SetAc3Audio(uint8_t(audioRateCode_));
    coding = StreamAttributes::AudioCoding::kAc3;
  } else if (audioType == kAudioMpeg) {
    b.SetMpegAudio(uint8_t(audioRateCode_));
    coding = StreamAttributes::AudioCoding::kMpeg1;
  } else {
    b.SetLpcmAudio();
  }
  b.SetResolution(pictureSize >= 1 && pictureSize <= 3 ? pictureSize : 0);
  // What the sequence header and the audio frame headers tell: a 16:9
  // picture (bits 11-10 of the video attribute: 0 is 4:3, 1 is 16:9), and
  // the channels of the audio stream less one (bits 3-0 of audio byte 1).
  // Readers take the picture's shape from here.
  const StreamAttributes& a = attributes_.Result();
  if (a.video.known && a.video.aspect == StreamAttributes::Aspect::k16x9)
    b.videoAttribute = uint16_t((b.videoAttribute & ~0x0C00) | 0x0400);
  for (uint8_t i = 0; a.audio.known && i < a.audio.count; ++i) {
    const StreamAttributes::AudioStream& s = a.audio.streams[i];
    const bool same = s.coding == coding || (coding == StreamAttributes::AudioCoding::kMpeg1 &&
                                             s.coding == StreamAttributes::AudioCoding::kMpeg2Ext);
    if (!same) continue;
    if (s.channels >= 1 && s.channels <= 8)
      b.audioAttribute[1] = uint8_t((b.audioAttribute[1] & 0xF0) | (s.channels - 1));
    break;
  }
  if (vobAttribute >= 0) vobBuilders_[0].SetAudioAttributeCode(vobAttribute);
}

HRESULT DvdVrWriter::Close() {
  if (closed_) return S_OK;
  // A writer replaced in the middle of a recording ends it first.
  if (!ended_) EndRecording();
  if (fileSystem) {
    DiscFileWriter::Close();
  } else if (HasDevice()) {
    FormatWriter::Close();
  }
  closed_ = true;
  HRESULT hr = S_OK;
  // No VOB without a complete VOBU: the index stays as it was then.
  if (VobuBegun() && !vobBuilders_[vobCount_ - 1].vobuEntries.empty()) hr = RebuildIndex();
  discModel_.reset();
  vobBuilders_.clear();
  vobCount_ = 0;
  maxVobs_ = 999;
  vobu_ = Vobu{};
  return FAILED(hr) ? Fail(hr) : S_OK;
}

HRESULT DvdVrWriter::RebuildIndex() {
  ApplyAttributes();
  // The new index is made before anything on the disc changes: when it
  // cannot be (a new VOB that starts inside an old one), the disc keeps its
  // index and the failure is reported.
  VrMangrModel model;
  if (!model.Update(discModel_.get(), vobBuilders_, 1)) return E_FAIL;
  ComPtr<IDiscFileSystem64> fs64;
  ComPtr<IDiscFileSystem> fs = NewFileSystem(&fs64);
  if (!fs) return E_FAIL;
  HRESULT hr = fs->Mount(target.Get(), driveIndex);
  if (FAILED(hr)) return hr;
  if (!sizeCommitted_) {
    // A recording made by sectors gets its size and place in the file system.
    BStr path(PathOf(kMovieFile).c_str());
    uint32_t h = 0;
    hr = fs->CreateFile(path.Get(), kFileAccessRead | kFileAccessWrite, 0, kOpenAlways, 0, &h);
    if (SUCCEEDED(hr)) {
      hr = fs->SetFileLocation(h, uint32_t(movieLocation_), uint32_t(movieLocation_ >> 32));
      if (SUCCEEDED(hr)) hr = SetSize(fs.Get(), fs64.Get(), h, movieSize_);
      fs->CloseHandle(h);
    }
  }
  if (SUCCEEDED(hr)) hr = WriteIndex(fs.Get(), model);
  HRESULT unmounted = fs->Unmount();
  return FAILED(hr) ? hr : unmounted;
}

HRESULT DvdVrWriter::WriteIndex(IDiscFileSystem* fs, const VrMangrModel& model) {
  uint32_t size = 0;
  const uint8_t* image = model.GetImage(&size);
  if (!image) return E_FAIL;
  BStr backup(PathOf(kBackupFile).c_str());
  fs->DeleteFile(backup.Get());
  BStr path(PathOf(kManagementFile).c_str());
  uint32_t h = 0;
  HRESULT hr = fs->CreateFile(path.Get(), kFileAccessWrite, 0, kCreateAlways, 0, &h);
  if (FAILED(hr)) return hr;
  hr = fs->SetFileLocation(h, uint32_t(kManagementFileAddress), 0);
  uint32_t written = 0;
  if (SUCCEEDED(hr)) hr = fs->WriteFile(h, image, size, &written) == S_OK ? S_OK : E_FAIL;
  fs->CloseHandle(h);
  if (FAILED(hr)) return hr;
  for (auto [name, fileSize] : {std::pair{kStillFile, stillSize_}, std::pair{kAudioFile, audioSize_}}) {
    if (fileSize != 0) continue;
    BStr p(PathOf(name).c_str());
    fs->DeleteFile(p.Get());
  }
  fs->DeleteFile(backup.Get());
  return S_OK;
}

HRESULT DvdVrWriter::SetRange(int64_t, int64_t) { return S_OK; }
HRESULT DvdVrWriter::SetDiscMenu(uint32_t) { return E_NOTIMPL; }
HRESULT DvdVrWriter::Finalize(uint32_t) { return E_NOTIMPL; }

HRESULT DvdVrWriter::QueryMediaProperty(uint32_t, uint32_t copyValue) {
  copyValue_ = copyValue;
  ComPtr<IDiscFileSystem> fs = NewFileSystem(nullptr);
  if (!fs) return S_FALSE;
  if (SUCCEEDED(fs->Mount(target.Get(), driveIndex))) {
    ComPtr<IDiscFileSystemInfo> info;
    uint32_t value = 0;
    if (SUCCEEDED(fs->QueryInterface(IID_IDiscFileSystemInfo, info.ReceiveVoid())) && info &&
        SUCCEEDED(info->GetMediaValue(&value)))
      mediumValue_ = value;
  }
  fs->Unmount();
  return S_OK;
}

HRESULT DvdVrWriter::SetMaxDuration(uint32_t* minutes) {
  if (!minutes) return E_POINTER;
  if (*minutes == ~0u) {
    maxDuration_ = kNone;
    return S_OK;
  }
  if (*minutes == 0 || *minutes > kMaxMinutes) return E_INVALIDARG;
  maxDuration_ = uint64_t(*minutes) * kMinutesTicks;
  return S_OK;
}
