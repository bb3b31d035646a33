#include "dvdvideo/writer/VrmDiscWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "components/IDiscFileSystem.h"
#include "components/IDriveInfo.h"
#include "dvdvideo/menu/MenuBuilder.h"
#include "dvdvideo/rm/VrmManager.h"
#include "dvdvideo/rm/VrmVmg.h"
#include "dvdvideo/rm/VrmVts.h"
#include "dvdvideo/writer/ProbePack.h"
#include "filter/HostSettings.h"
#include "filter/RegistryKey.h"
#include "filter/WriterFactory.h"
#include "mpeg/NavPackBuilder.h"
#include "mpeg/NavPackPatcher.h"
#include "platform/ByteOrder.h"
#include "platform/CBaseFilter.h"
#include "platform/MediaInterfaces.h"
#include "platform/TempFolder.h"
#include "platform/WinFile.h"

namespace {

constexpr uint32_t kClassContext = 7;
constexpr uint32_t kSector = 2048;
constexpr uint32_t kReadWrite = 0xC0000000u;
// What the file system answers for a file or folder that is not there.
constexpr HRESULT kFileNotFound = MakeHr(0x80070002u);
constexpr HRESULT kPathNotFound = MakeHr(0x80070003u);
// The largest file Open reads back (a title set's IFO area is 512 sectors).
constexpr uint32_t kMaxReadBytes = 512 * kSector;
// The room of the menu VOB before VIDEO_TS.BUP.
constexpr uint32_t kMenuVobMaxPacks = (VrmDiscWriter::kVmgBupAddress - VrmDiscWriter::kMenuVobAddress) / kSector;
constexpr uint32_t kBupAlign = 32768;
constexpr uint32_t kMinutesTicks = 5400000;
constexpr uint32_t kCellTicks = 10800000;    // two minutes
constexpr uint32_t kNearEndTicks = 8100000;  // ninety seconds
constexpr uint32_t kMinMinutes = 3;
constexpr uint32_t kMaxMinutes = 120;
constexpr uint32_t kFramePal = 3600;
constexpr uint32_t kFrameNtsc = 3003;
constexpr uint32_t kSearchVideoNone = 0xBFFFFFFFu;
constexpr uint32_t kFinishWaitMs = 800;
constexpr uint32_t kFinishProgressCap = 95;
constexpr REGSAM kProfileKeyAccess = 0x2001F;

// Absolute offsets in a navigation pack.
constexpr size_t kPci = kNavPciBodyOffset;
constexpr size_t kDsi = kNavDsiBodyOffset;
constexpr size_t kFrameByte = kPci + kPciCellElapsed + 3;
constexpr size_t kSearch = kDsi + kDsiVobuSearchBodyOffset;

const bool kRegistered = WriterFactory::AddRegistrar([](WriterFactory& f) {
  f.Register(WriterKind::VrmDiscWriter, [] { return std::unique_ptr<FormatWriter>(new VrmDiscWriter()); });
});

ComPtr<IDiscFileSystem> NewFileSystem() {
  ComPtr<IDiscFileSystem> fs;
  if (FAILED(CoCreateInstance(CLSID_DiscFileSystem, nullptr, kClassContext, IID_IDiscFileSystem,
                              fs.ReceiveVoid())))
    fs.Reset();
  return fs;
}

// A handle of the file system, closed when it goes.
class FileHandle {
 public:
  explicit FileHandle(IDiscFileSystem* fs) : fs_(fs) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { Close(); }
  uint32_t* Receive() {
    Close();
    return &h_;
  }
  uint32_t Get() const { return h_; }
  bool IsOpen() const { return h_ != 0; }
  HRESULT Close() {
    HRESULT hr = S_OK;
    if (h_) hr = fs_->CloseHandle(h_);
    h_ = 0;
    return hr;
  }

 private:
  IDiscFileSystem* fs_;
  uint32_t h_ = 0;
};

// The bytes of a file, at most limit of them: S_OK, S_FALSE when the file
// is not there, or the failure.
HRESULT ReadWhole(IDiscFileSystem* fs, const std::u16string& path, uint32_t limit, std::vector<uint8_t>* out) {
  out->clear();
  BStr p(path.c_str());
  FileHandle h(fs);
  HRESULT hr = fs->CreateFile(p.Get(), kFileAccessRead, 0, kOpenExisting, 0, h.Receive());
  if (hr == kFileNotFound || hr == kPathNotFound) return S_FALSE;
  if (FAILED(hr)) return hr;
  uint32_t size = 0;
  hr = fs->GetFileSize(h.Get(), &size);
  if (FAILED(hr)) return hr;
  out->resize(std::min(size, limit));
  uint32_t read = 0;
  if (!out->empty()) {
    hr = fs->ReadFile(h.Get(), out->data(), uint32_t(out->size()), &read);
    if (FAILED(hr)) return hr;
    if (read != out->size()) return E_FAIL;
  }
  return S_OK;
}

// A new file for writing, emptied, at a byte address of the volume.
HRESULT CreateAt(IDiscFileSystem* fs, const std::u16string& path, uint64_t address, FileHandle* h) {
  BStr p(path.c_str());
  HRESULT hr = fs->CreateFile(p.Get(), kReadWrite, 0, kCreateAlways, 0, h->Receive());
  if (SUCCEEDED(hr)) hr = fs->SetFileSize(h->Get(), 0);
  if (SUCCEEDED(hr)) hr = fs->SetFileLocation(h->Get(), uint32_t(address), uint32_t(address >> 32));
  return FAILED(hr) ? hr : S_OK;
}

HRESULT WriteAll(IDiscFileSystem* fs, FileHandle& h, const uint8_t* data, uint32_t length) {
  uint32_t written = 0;
  HRESULT hr = fs->WriteFile(h.Get(), data, length, &written);
  if (FAILED(hr)) return hr;
  return hr == S_OK && written == length ? S_OK : E_FAIL;
}

uint64_t RoundUp(uint64_t v, uint64_t to) { return (v + to - 1) / to * to; }

// A new file at a byte address of the volume holding `length` bytes.
HRESULT PutFile(IDiscFileSystem* fs, const std::u16string& path, uint64_t address, const uint8_t* data,
                uint32_t length) {
  FileHandle h(fs);
  HRESULT hr = CreateAt(fs, path, address, &h);
  if (SUCCEEDED(hr)) hr = WriteAll(fs, h, data, length);
  if (SUCCEEDED(hr)) hr = h.Close();
  return hr;
}

uint8_t Bcd(uint32_t v) { return uint8_t((v / 10 % 10) << 4 | v % 10); }

bool IsPackHeader(const uint8_t* p, uint32_t length) {
  return length >= 14 && bytes::GetBe32(p) == 0x000001BA && (p[4] & 0xC0) == 0x40;
}

}  // namespace

VrmDiscWriter::VrmDiscWriter() {
  (void)kRegistered;
  audioType = kAudioMpeg;
  pictureSize = kProfileUnknown;
  defaultStart = rangeStart = kAreaByte;
  blockingFactor = 16;
  sectorSize = kSector;
  ResetModels();
}

VrmDiscWriter::~VrmDiscWriter() {
  worker_.Shutdown();
  VrmDiscWriter::Close();
  if (menu_) menu_->Release();
  menu_.reset();
  FreeBlockBuffer();
}

void VrmDiscWriter::ResetModels() {
  manager_.reset(new VrmManager());
  vmg_.reset(new VrmVmg());
  vobus_ = VobuAddressMap();
  counter_.Reset();
  for (uint32_t i = 0; i < kTitleSets; ++i) {
    sets_[i].reset(new VrmVts());
    sets_[i]->AttachVobuMap(&vobus_);
    sets_[i]->AttachCellCounter(&counter_);
    sets_[i]->SetTitleSet(i + 1);
  }
  setChosen_ = false;
  currentSet_ = 1;
}

void VrmDiscWriter::ResetCellState() {
  cellOpen_ = false;
  lastVobuSaidFinal_ = false;
  cellId_ = 0xFF;
  vobusInCell_ = vobusTowardLimit_ = 0;
  cellsClosed_ = 0;
  cellFirstSector_ = cellLastSector_ = 0;
  cellFirstTime_ = 0xFFFFFFFFu;
  cellLastTime_ = 0;
  claimedLastSector_ = titleLastSector_ = 0;
  lastNavSector_ = 0;
  lastNavEnd_ = 0;
  cutAt_ = 0;
  chapters_ = durationSum_ = vobusSummed_ = cellLengthState_ = 0;
  vobusPerCell_ = kDefaultVobusPerCell;
}

std::u16string VrmDiscWriter::PathOf(const char* relative) const { return drive_ + AnsiToWide(relative); }

HRESULT VrmDiscWriter::Open(BSTR targetText, BSTR folder, uint32_t index, uint32_t mode) {
  if (HasDevice()) return S_FALSE;
  std::u16string t = targetText ? targetText : u"";
  if (t.size() != 2 && t.size() != 3) return E_FAIL;
  if (t.size() == 2) t += u'\\';
  ResetModels();
  driveIndex = index;
  drive_ = t;
  target = BStr(t.c_str());
  // A disc whose files cannot be taken is refused before its sector device
  // is opened: it takes no data, and its Close writes nothing.
  HRESULT hr = ReadDisc(t, index);
  if (hr != S_OK) {
    ResetModels();
    return hr;
  }
  ResetCellState();
  abortFlag = 0;
  fill = 0;
  position = 0;
  hr = FormatWriter::Open(target.Get(), folder, index, mode);
  if (FAILED(hr)) return E_FAIL;
  if (hr != S_OK) return hr;
  defaultStart = (uint64_t(manager_->GetNextFreeSector()) + kAreaSector) * sectorSize;
  hr = SetRange(int64_t(defaultStart), kKeepEnd);
  if (SUCCEEDED(hr)) hr = AllocateBlockBuffer();
  if (FAILED(hr)) {
    FormatWriter::Close();
    return hr;
  }
  position = 0;
  return S_OK;
}

HRESULT VrmDiscWriter::ReadDisc(const std::u16string& drive, uint32_t index) {
  ComPtr<IDiscFileSystem> fs = NewFileSystem();
  if (!fs) return S_FALSE;
  BStr d(drive.c_str());
  HRESULT hr = fs->Mount(d.Get(), index);
  if (hr == E_UNRECOGNIZED_VOLUME) {
    // A blank disc: the close lays the file system.
    fs->Unmount();
    return S_OK;
  }
  if (FAILED(hr)) {
    fs->Unmount();
    return hr;
  }
  auto refuse = [&](HRESULT why) {
    fs->Unmount();
    return why;
  };
  std::vector<uint8_t> bytes;
  hr = ReadWhole(fs.Get(), PathOf("VIDEO_RM\\VIDEO_RM.DAT"), VrmManager::kImageSize, &bytes);
  if (FAILED(hr)) return refuse(hr);
  if (hr == S_OK && !manager_->LoadScratch(bytes.data(), bytes.size())) return refuse(S_FALSE);
  hr = ReadWhole(fs.Get(), PathOf("VIDEO_RM\\VIDEO_RM.IFO"), VrmManager::kImageSize, &bytes);
  if (FAILED(hr)) return refuse(hr);
  const bool haveManager = hr == S_OK;
  if (haveManager) {
    if (!manager_->Parse(bytes.data(), bytes.size())) return refuse(S_FALSE);
    manager_->SetMenuValue(0);
  } else {
    // A DVD-Video disc without the recording manager's file (another
    // recorder's, or one whose manager was lost) holds titles this writer
    // cannot list: recording would write its navigation files anew over
    // them. The disc is refused, its titles kept.
    hr = ReadWhole(fs.Get(), PathOf("VIDEO_TS\\VIDEO_TS.IFO"), 0, &bytes);
    if (FAILED(hr)) return refuse(hr);
    if (hr == S_OK) return refuse(QTX_E_NOTPOSSIBLE);
  }
  // The navigation files only mean something beside the manager's file.
  if (haveManager) {
    hr = ReadWhole(fs.Get(), PathOf("VIDEO_TS\\VIDEO_TS.IFO"), VrmVmg::kMaxImageSize, &bytes);
    if (FAILED(hr)) return refuse(hr);
    if (hr == S_OK && !vmg_->Parse(bytes.data(), bytes.size(), manager_.get())) return refuse(S_FALSE);
    counter_.Reset();
    for (uint32_t i = 1; i <= std::min<uint32_t>(manager_->GetTitleSetCount(), kTitleSets); ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "VIDEO_TS\\VTS_%02u_0.IFO", unsigned(i));
      hr = ReadWhole(fs.Get(), PathOf(name), kMaxReadBytes, &bytes);
      if (FAILED(hr)) return refuse(hr);
      if (hr == S_OK && !sets_[i - 1]->Parse(bytes.data(), bytes.size(), manager_.get(), i)) return refuse(S_FALSE);
    }
  }
  fs->Unmount();
  return S_OK;
}

HRESULT VrmDiscWriter::SetRange(int64_t start, int64_t end) {
  GUID kind{};
  if (device && SUCCEEDED(device->GetTargetKind(&kind)) && kind == kTargetKindRecordingManager) {
    uint32_t next = 0, capacity = 0;
    if (FAILED(device->GetNextWritable(&next)) || FAILED(device->GetCapacity(&capacity))) return E_FAIL;
    if (capacity <= kTailSectors + kAreaSector) return QTX_E_NOSPACE;
    // Recordings begin on a whole block, as each one's claimed range ends
    // with one: a device that reports the sector after a short last block
    // would otherwise cut the title before.
    const uint32_t factor = blockingFactor ? blockingFactor : 1;
    next = uint32_t(std::min<uint64_t>((uint64_t(next) + factor - 1) / factor * factor, 0xFFFFFFFFu));
    start = int64_t(std::max(next, kAreaSector)) * sectorSize;
    const int64_t limit = int64_t(capacity - kTailSectors) * sectorSize;
    if (end == kKeepEnd || end > limit || end < 0) end = limit;
  }
  return FormatWriter::SetRange(start, end);
}

HRESULT VrmDiscWriter::BeginRecording() {
  FormatWriter::BeginRecording();
  GUID kind{};
  // Sectors 0x3E00-0x3FFF lie before the recording area; once the disc has
  // its third title set they hold VTS_03_0.IFO and are left alone.
  if (device && SUCCEEDED(device->GetTargetKind(&kind)) && kind == kTargetKindRecordingManager &&
      manager_->GetTitleSetCount() < kTitleSets) {
    const uint32_t blockBytes = blockingFactor * sectorSize;
    std::vector<uint8_t> zeros(blockBytes, 0);
    for (uint32_t lba = kZeroFrom; lba < kAreaSector; lba += blockingFactor)
      device->WriteSectors(lba, blockBytes, zeros.data());
  }
  return S_OK;
}

uint32_t VrmDiscWriter::ReadProfileSetting() const {
  char path[RegistryKey::kPathRoom] = {};
  if (!GetHostKeyPath(path, sizeof path)) return 0;
  RegistryKey key(path, kProfileKeyAccess);
  char value[32] = {};
  DWORD size = sizeof value;
  if (FAILED(key.GetString("DefaultODEProf", value, &size))) return 0;
  // Only the exact names count: the first three bytes, terminator included.
  if (std::memcmp(value, "EP", 3) == 0) return 3;
  if (std::memcmp(value, "LP", 3) == 0 || std::memcmp(value, "SP", 3) == 0) return 2;
  return 0;
}

bool VrmDiscWriter::ChooseTitleSet() {
  if (pictureSize == kProfileUnknown) {
    pictureSize = ReadProfileSetting();
    // A setting that cannot be read counts as the default profile, not as
    // a profile of its own that would open a new title set every time.
    if (pictureSize == kProfileUnknown) pictureSize = 0;
  }
  const uint32_t count = std::min<uint32_t>(manager_->GetTitleSetCount(), kTitleSets);
  for (uint32_t i = 1; i <= count; ++i) {
    if (manager_->GetPictureSizeCode(i) == pictureSize) {
      currentSet_ = i;
      return true;
    }
  }
  if (count >= kTitleSets) return false;
  const uint32_t n = manager_->IsTitleEmpty(1) ? 1 : count + 1;
  currentSet_ = n;
  if (n > count) manager_->SetTitleSetCount(n);
  manager_->SetPictureSizeCode(n, uint8_t(pictureSize));
  sets_[n - 1]->SetPictureSizeCode(pictureSize);
  return true;
}

bool VrmDiscWriter::HasRoomForTitle() const {
  // A title starting where this recording starts, placed in a copy of the
  // records as the close would place it.
  VrmManager trial(*manager_);
  const uint32_t first = uint32_t(rangeStart / sectorSize) - kAreaSector;
  return trial.AddTitle(first, first, first | 15u, 1, uint8_t(currentSet_));
}

HRESULT VrmDiscWriter::Write(const uint8_t* data, uint32_t length, uint32_t flushFirst) {
  if (!device || abortFlag) return S_FALSE;
  if (!data || length == 0) return FormatWriter::Write(data, length, flushFirst);
  if (chapters_ == 0 && !setChosen_) {
    if (!HasRoomForTitle()) {
      // The disc's 49 title records are all taken: the recording would
      // be written but never listed.
      abortFlag = 1;
      return S_FALSE;
    }
    if (!ChooseTitleSet()) return E_FAIL;
    setChosen_ = true;
  }
  if (flushFirst && NavPackPatcher::IsNavPack(data, length)) {
    // The pack is rewritten in a copy: the caller's buffer is not ours.
    std::memcpy(previousNav_, navCopy_, kSector);
    const uint32_t previousSector = lastNavSector_;
    std::memcpy(navCopy_, data, kSector);
    cutAt_ = 0;
    HandleNavPack(navCopy_);
    HRESULT hr = FormatWriter::Write(navCopy_, kSector, flushFirst);
    // The pack's flush put the cut VOBU on the disc: it now ends there.
    if (hr == S_OK && cutAt_ != 0) EndVobuAt(previousNav_, previousSector, cutAt_);
    if (hr != S_OK || length == kSector) return hr;
    data += kSector;
    length -= kSector;
    flushFirst = 0;
  }
  for (uint32_t at = 0; at < length; at += kSector) ProbePack(data + at, length - at);
  return FormatWriter::Write(data, length, flushFirst);
}

HRESULT VrmDiscWriter::ProbePack(const uint8_t* pack, uint32_t length) {
  if (!pack || !IsPackHeader(pack, length)) return E_FAIL;
  bytes::Reader r(pack, std::min<uint32_t>(length, kSector));
  size_t at = 14 + (r.U8At(13) & 7u);
  if (r.Be32At(at) == 0x000001BB) at += 6 + r.Be16At(at + 4);
  if (!r.HasAt(at, 9)) return E_FAIL;
  if ((r.Be32At(at) >> 8) != 1) return E_FAIL;
  const uint8_t stream = r.U8At(at + 3);
  if (stream >= 0xC0 && stream <= 0xDF) {
    audioType = kAudioMpeg;
    return S_OK;
  }
  if (stream != 0xBD || (r.U8At(at + 6) & 0xC0) != 0x80) return E_FAIL;
  const size_t sub = at + 9 + r.U8At(at + 8);
  if (!r.HasAt(sub, 1)) return E_FAIL;
  const uint8_t id = r.U8At(sub);
  if (id >= 0x80 && id <= 0x87) {
    audioType = kAudioAc3;
    return S_OK;
  }
  if (id >= 0xA0 && id <= 0xA7) {
    audioType = kAudioLpcm;
    return S_OK;
  }
  return E_FAIL;
}

HRESULT VrmDiscWriter::HandleNavPack(uint8_t* pack) {
  bytes::Reader in(pack, kSector);
  const uint32_t s = in.Be32At(kPci + kPciVobuStartTime);
  const uint32_t e = in.Be32At(kPci + kPciVobuEndTime);
  if (cellFirstTime_ == 0xFFFFFFFFu) cellFirstTime_ = s;
  const uint8_t rate = uint8_t(in.U8At(kFrameByte) >> 6);
  if (rate != kNavFrameRate25 && rate != kNavFrameRate30) {
    // A navigation pack that names no frame rate was left blank by its
    // multiplexer: it gives neither the VOBU's times nor its end, and the
    // title would neither play nor list its length. Such a stream is
    // refused rather than recorded as a title players cannot play.
    abortFlag = 1;
    return S_FALSE;
  }
  const bool pal = rate != kNavFrameRate30;
  const uint32_t frame = pal ? kFramePal : kFrameNtsc;
  const uint8_t standard = pal ? 1 : 0;
  if (manager_->GetVideoStandard() == 3) {
    manager_->SetVideoStandard(standard);
  } else if (manager_->GetVideoStandard() != standard) {
    // One disc holds one video standard.
    abortFlag = 1;
    return S_FALSE;
  }
  uint64_t at = 0;
  GetPosition(&at, 0);
  const uint32_t p = uint32_t(at / sectorSize) - kAreaSector;
  if (!cellOpen_) {
    cellOpen_ = true;
    cellFirstSector_ = p;
    cellId_ = sets_[currentSet_ - 1]->NextCellId();
    chapters_ = durationSum_ = vobusSummed_ = cellLengthState_ = 0;
    vobusPerCell_ = kDefaultVobusPerCell;
  }
  durationSum_ += e - s;
  vobusSummed_ += 1;
  // A VOBU that named no next VOBU ended its stream or its cell (program
  // streams one after another, a title of several cells): players go on to
  // the next cell there, so the cell ends there too, or the rest of it would
  // be skipped.
  // A VOBU that claims sectors up to or past this pack was cut short: its
  // stream stopped there (a recording interrupted, then another stream
  // joined to it). The next stream begins here as after a final VOBU, and
  // the cut VOBU is ended before this pack once it is on the disc.
  const bool cutBefore = vobusInCell_ > 0 && lastNavSector_ < p && lastNavEnd_ >= p;
  if (cutBefore) cutAt_ = p;
  const bool streamFollows = (lastVobuSaidFinal_ || cutBefore) && vobusInCell_ > 0;
  lastVobuSaidFinal_ =
      (in.Be32At(kSearch + 4 * size_t(kSearchNextVobu)) & kVobuSearchDistance) == kVobuSearchDistance;
  const bool cellFull = vobusTowardLimit_ >= vobusPerCell_;
  if (cellFull || streamFollows) {
    VrmVts& set = *sets_[currentSet_ - 1];
    const uint32_t claimed =
        set.SetCell(cellId_, cellFirstSector_, p - 1, p - 1, cellLastTime_ - cellFirstTime_, uint8_t(audioType));
    claimedLastSector_ = std::max(claimedLastSector_, claimed);
    cellLastSector_ = p - 1;
    cellsClosed_ += 1;
    vobusInCell_ = 0;
    cellFirstSector_ = p;
    cellId_ = set.NextCellId();
    // A stream that follows another starts its times anew.
    cellFirstTime_ = streamFollows ? s : cellLastTime_;
  }
  if (cellFull) {
    vobusTowardLimit_ = 0;
    // The next cell's length in VOBUs: about two minutes, or what is left
    // to the maximum duration when that comes within ninety seconds.
    const uint32_t r = rate == kNavFrameRate25 ? kFramePal : kFrameNtsc;
    uint32_t a = vobusSummed_ ? durationSum_ / vobusSummed_ : 0;
    a = (a + r / 2) / r * r;
    if (a == 0) {
      vobusPerCell_ = kDefaultVobusPerCell;
    } else {
      const uint32_t m = maxDuration_;
      const uint32_t target = m * kMinutesTicks;
      const uint32_t d = target > durationSum_ ? target - durationSum_ : durationSum_ - target;
      if (chapters_ == 0 || m <= 2 || m >= 121 || d >= kNearEndTicks) {
        vobusPerCell_ = kCellTicks / a;
        cellLengthState_ = 0;
      } else if (cellLengthState_ == 1) {
        vobusPerCell_ = kCellTicks / a;
        cellLengthState_ = 2;
      } else {
        cellLengthState_ = 1;
        vobusPerCell_ = d / a;
      }
    }
    // A cell holds at least its first VOBU.
    if (vobusPerCell_ == 0) vobusPerCell_ = 1;
  }

  // The pack for its place on the disc.
  const uint32_t lbnIn = in.Be32At(kDsi + kDsiLogicalBlock);
  const uint32_t vobuEnd = in.Be32At(kDsi + kDsiVobuEndAddress);
  // The pack's own sector: a stream's numbers count from its own start,
  // and a stream that follows another in the recording starts them anew.
  const uint32_t n = p;
  const uint32_t elapsed = s - cellFirstTime_;
  const uint32_t seconds = elapsed / 90000;
  const uint8_t frames = uint8_t(((elapsed % 90000) / frame) & 0x3F);
  const uint8_t h = Bcd(seconds / 3600), mi = Bcd(seconds / 60 % 60), se = Bcd(seconds % 60);
  const uint8_t framesBcd = Bcd(frames);
  bytes::Writer w(pack, kSector);
  w.Seek(kPci + kPciLogicalBlock);
  w.Be32(n);
  w.Seek(kDsi + kDsiLogicalBlock);
  w.Be32(n);
  // VOB 1, the reserved byte after it 0 (readers check it), the cell id.
  w.Seek(kDsi + kDsiVobNumber);
  w.Be16(1);
  w.U8(0);
  w.U8(uint8_t(cellId_));
  w.Seek(kDsi + kDsiVobVideoEnd);
  w.Be32(uint32_t(in.Be32At(kDsi + kDsiVobVideoStart) + (uint64_t(frame) << 20)));
  for (size_t base : {kPci + kPciCellElapsed, kDsi + kDsiCellElapsed}) {
    const uint8_t keep = uint8_t(in.U8At(base + 3) & 0xC0);
    w.Seek(base);
    w.U8(h);
    w.U8(mi);
    w.U8(se);
    w.U8(uint8_t(keep | (framesBcd & 0x3F)));
  }
  cellLastTime_ = e;
  sets_[currentSet_ - 1]->AddVobu(p);
  lastNavSector_ = p;
  lastNavEnd_ = uint64_t(p) + vobuEnd;

  // The VOBU search entries that would leave the cell.
  const uint32_t c = ++vobusInCell_;
  const uint32_t toward = ++vobusTowardLimit_;
  auto entryAt = [](int k) { return kSearch + 4 * size_t(k); };
  auto get = [&](int k) { return in.Be32At(entryAt(k)); };
  auto put = [&](int k, uint32_t v) {
    w.Seek(entryAt(k));
    w.Be32(v);
  };
  // Backward: list index k (1..19 for 1..15, 20, 60, 120, 240 back) at
  // entry kSearchPrevVobu + k.
  auto back = [&](int k) { return kSearchPrevVobu + k; };
  if (c <= 15) {
    for (int k = int(c); k <= 19; ++k) put(back(k), kVobuSearchNone);
    put(kSearchPrevVobu, get(back(1)));
    uint32_t video = kSearchVideoNone;
    for (int k = 1; k < int(c); ++k) {
      if (get(back(k)) & kVobuSearchVideo) {
        video = get(back(k));
        break;
      }
    }
    put(kSearchPrevVideo, video);
  } else {
    if (c < 241) put(back(19), kVobuSearchNone);
    if (c < 121) put(back(18), kVobuSearchNone);
    if (c < 61) put(back(17), kVobuSearchNone);
    if (c < 21) put(back(16), kVobuSearchNone);
  }
  // Forward: entry j (1..19 for 240, 120, 60, 20, 15..1 ahead).
  if (toward + 10 >= vobusPerCell_) {
    const uint32_t k = uint8_t(toward + 19 - vobusPerCell_);
    for (uint32_t j = 1; j <= std::min<uint32_t>(k, 19); ++j) put(int(j), kVobuSearchNone);
    put(kSearchNextVobu, get(19));
    uint32_t video = kSearchVideoNone;
    for (uint32_t j = 19; k < 19 && j > k; --j) {
      if (get(int(j)) & kVobuSearchVideo) {
        video = get(int(j));
        break;
      }
    }
    put(kSearchNextVideo, video);
  }

  if (chapters_ == 0 || cellLengthState_ == 2) {
    // The chapter counter stops with the chapter table.
    if (manager_->AddChapterEntry(uint8_t(cellId_), lbnIn == 0 ? 7 : 3, n, vobuEnd + 1)) chapters_ += 1;
    durationSum_ = vobusSummed_ = cellLengthState_ = 0;
  }
  return S_OK;
}

HRESULT VrmDiscWriter::EndRecording() {
  if (!device) return S_FALSE;
  const uint32_t first = uint32_t(rangeStart / sectorSize) - kAreaSector;
  uint64_t at = 0;
  GetPosition(&at, 1);
  const uint32_t end = uint32_t(at / sectorSize) - kAreaSector;
  if (vobusInCell_ > 0 && end > cellFirstSector_ && fill == 0) EndLastVobuAt(end);
  FormatWriter::EndRecording();
  if (vobusInCell_ > 0 && end > cellFirstSector_) {
    cellLastSector_ = end - 1;
    titleLastSector_ = uint32_t((rangeStart + position) / sectorSize) - kAreaSector - 1;
    const uint32_t claimed = sets_[currentSet_ - 1]->SetCell(cellId_, cellFirstSector_, end - 1, titleLastSector_,
                                                              cellLastTime_ - cellFirstTime_, uint8_t(audioType));
    claimedLastSector_ = std::max(claimedLastSector_, claimed);
    cellOpen_ = false;
    cellId_ = 0xFF;
    vobusInCell_ = vobusTowardLimit_ = 0;
    cellsClosed_ += 1;
  }
  if (cellsClosed_ > 0) {
    if (titleLastSector_ == 0) titleLastSector_ = cellLastSector_;
    claimedLastSector_ = (std::max(claimedLastSector_, titleLastSector_) & ~15u) + 15;
    if (!manager_->AddTitle(first, titleLastSector_, claimedLastSector_,
                            uint8_t(std::min<uint32_t>(chapters_, 255)), uint8_t(currentSet_))) {
      // No record is left for it: the disc's files stay as they were.
      cellsClosed_ = 0;
      FormatWriter::Close();
      FreeBlockBuffer();
      return Fail(QTX_E_LIMIT);
    }
    DropOverwrittenVobus(first, claimedLastSector_);
  }
  // Sectors were taken but no cell came of them: the stream held no
  // navigation pack (a program stream that is not a DVD one), so the disc
  // got no title. That is a failed recording, not a finished one.
  const bool nothingOfIt = cellsClosed_ == 0 && end > first && !abortFlag;
  const HRESULT hr = Close();
  if (FAILED(hr)) return hr;
  return nothingOfIt ? Fail(E_FAIL) : hr;
}

void VrmDiscWriter::EndLastVobuAt(uint32_t end) {
  // A stream cut short (an encoder stopped, a pipe closed) leaves its last
  // navigation pack naming a VOBU end and VOBUs ahead that were never
  // written: players would read on into the next title's sectors. The
  // pack, still as it was last rewritten, is set to end its VOBU at the
  // recording's end and to name nothing ahead.
  EndVobuAt(navCopy_, lastNavSector_, end);
}

void VrmDiscWriter::EndVobuAt(uint8_t* pack, uint32_t p, uint32_t end) {
  if (p >= end) return;
  bytes::Reader in(pack, kSector);
  const uint32_t last = end - 1 - p;
  if (in.Be32At(kDsi + kDsiVobuEndAddress) <= last) return;
  bytes::Writer w(pack, kSector);
  w.Seek(kDsi + kDsiVobuEndAddress);
  w.Be32(last);
  for (int r = 0; r < 3; ++r) {
    const size_t at = kDsi + kDsiReferenceEnd + 4 * size_t(r);
    if (in.Be32At(at) > last) {
      w.Seek(at);
      w.Be32(last);
    }
  }
  w.Seek(kSearch);
  w.Be32(kSearchVideoNone);
  for (int k = 1; k <= kSearchNextVobu; ++k) w.Be32(kVobuSearchDistance);
  device->WriteSectors(kAreaSector + p, kSector, pack);
}

void VrmDiscWriter::DropOverwrittenVobus(uint32_t first, uint32_t last) {
  // The map keeps the disc's VOBUs above the last new one; those inside
  // what this recording claimed are gone (a player would seek into the
  // middle of a new VOBU).
  std::vector<uint32_t> kept;
  for (uint32_t i = 1; i <= vobus_.GetExistingCount(); ++i) {
    const uint32_t s = vobus_.GetExistingVobu(i);
    if (s < first || s > last) kept.push_back(s);
  }
  if (kept.size() == vobus_.GetExistingCount()) return;
  std::vector<uint8_t> table(4 + 4 * kept.size());
  bytes::Writer w(table.data(), table.size());
  w.Be32(uint32_t(table.size() - 1));
  for (uint32_t s : kept) w.Be32(s);
  vobus_.Read(table.data(), table.size());
}

HRESULT VrmDiscWriter::Close() {
  if (!device) return S_OK;
  FormatWriter::Close();
  FreeBlockBuffer();
  HRESULT hr = S_OK;
  if (cellsClosed_ > 0 || menu_) {
    StoreTitleTimes();
    SetDiscMenu(0);
    hr = WriteManagementFiles();
  }
  cellsClosed_ = 0;
  return FAILED(hr) ? Fail(hr) : S_OK;
}

HRESULT VrmDiscWriter::Fail(HRESULT hr) {
  abortFlag = 1;
  if (eventSink) eventSink->NotifyEvent(EC_USERABORT, 0, 0);
  return hr;
}

void VrmDiscWriter::StoreTitleTimes() {
  // The title sets put each title's playing time into its record while
  // they are written; the menu's button texts need them before that.
  manager_->SetDoubleTitles(optionFlag != 0);
  const uint32_t count = std::min<uint32_t>(manager_->GetTitleSetCount(), kTitleSets);
  for (uint32_t i = 1; i <= count; ++i) {
    std::vector<uint8_t> image(VrmVts::MaxImageSize(i));
    sets_[i - 1]->SetTitleSet(i);
    sets_[i - 1]->Write(image.data(), image.size(), manager_.get());
  }
}

HRESULT VrmDiscWriter::SetDiscMenu(uint32_t value) {
  manager_->SetMenuValue(uint16_t(value));
  return BuildMenu();
}

HRESULT VrmDiscWriter::BuildMenu() {
  if (menu_) menu_->Release();
  menu_.reset();
  std::unique_ptr<MenuBuilder> menu(new MenuBuilder());
  if (FAILED(menu->Create(nullptr, nullptr, 0, 0, manager_->GetVideoStandard() == 1 ? 1 : 0, 0))) {
    menu->Release();
    return E_FAIL;
  }
  for (uint32_t t = 1; t <= manager_->GetRecordCount(); ++t) {
    if (manager_->GetTitleKind(t) != 1) continue;
    const uint32_t set = manager_->GetTitleSetOfTitle(t);
    uint32_t first = 0xFFFFFFFFu, last = 0, start = 0;
    if (set >= 1 && set <= kTitleSets)
      sets_[set - 1]->GetTitleCellRange(manager_->GetTitleNumberInSet(t), &first, &last, manager_.get());
    manager_->GetTitleStart(t, &start);
    if (first == 0xFFFFFFFFu) first = start;
    if (last < first) last = first;
    const std::u16string text = AnsiToWide(MakeButtonText(t).c_str());
    menu->AddButton(0, drive_.c_str(), text.c_str(), (uint64_t(first) + kAreaSector) * kSector,
                    (uint64_t(last) + kAreaSector) * kSector, (uint64_t(start) + kAreaSector) * kSector, 0,
                    nullptr);
  }
  menu_ = std::move(menu);
  return S_OK;
}

std::string VrmDiscWriter::MakeButtonText(uint32_t t) {
  static const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  if (t < 1 || t > manager_->GetRecordCount()) return std::string();
  char name[VrmManager::kNameSize + 1] = {};
  manager_->GetTitleName(t, name, VrmManager::kNameSize);
  std::string text = name;
  text += "\n";
  uint8_t time[4] = {};
  if (manager_->GetTitlePlaybackTime(t, time)) {
    char line[32];
    std::snprintf(line, sizeof line, "%1d%1d:%1d%1d:%1d%1d - SP\n", time[0] >> 4, time[0] & 15, time[1] >> 4,
                  time[1] & 15, time[2] >> 4, time[2] & 15);
    text += line;
  }
  uint8_t date[5] = {};
  if (manager_->GetTitleDate(t, date)) {
    // Bits 7-5 of the month byte: the day of the week, 7 when unknown.
    const uint32_t day = date[2] >> 5;
    char line[48];
    std::snprintf(line, sizeof line, "%s%s%1d%1d/%1d%1d/%1d%1d%1d%1d", day < 7 ? kDays[day] : "", day < 7 ? " " : "",
                  (date[2] >> 4) & 1, date[2] & 15, date[3] >> 4, date[3] & 15, date[0] >> 4, date[0] & 15,
                  date[1] >> 4, date[1] & 15);
    text += line;
  }
  return text;
}

HRESULT VrmDiscWriter::WriteManagementFiles() {
  BStr drive(drive_.c_str());
  const bool labelled = VolumeLabel() && VolumeLabel()[0];
  BStr label(labelled ? VolumeLabel() : u"QTX_DVD");
  ComPtr<IDiscFileSystem> fs = NewFileSystem();
  if (!fs) {
    if (menu_) menu_->Release();
    menu_.reset();
    return E_FAIL;
  }
  HRESULT hr = fs->Mount(drive.Get(), driveIndex);
  // Only a disc without a file system gets a new one: any other failure
  // leaves the disc and its other files as they are.
  if (hr == E_UNRECOGNIZED_VOLUME) {
    fs->Unmount();
    hr = fs->Format(drive.Get(), label.Get(), kFormatDvd, driveIndex);
  }
  if (FAILED(hr)) {
    fs->Unmount();
    if (menu_) menu_->Release();
    menu_.reset();
    return hr;
  }
  hr = WriteFiles(fs.Get());
  const HRESULT unmounted = fs->Unmount();
  return FAILED(hr) ? hr : unmounted;
}

HRESULT VrmDiscWriter::WriteFiles(IDiscFileSystem* fs) {
  // The menu VOB, in a private folder.
  TempFolder temp("tmp");
  std::string menuPath;
  if (menu_) {
    if (temp.valid()) {
      menuPath = temp.File("menu.vob");
      if (FAILED(menu_->BuildMenuVob(menuPath))) menuPath.clear();
    }
    menu_->Release();
    menu_.reset();
  }
  WinFile menuFile;
  if (!menuPath.empty() &&
      (!menuFile.Open(menuPath, GENERIC_READ, OPEN_EXISTING) || menuFile.Size() <= 0 ||
       menuFile.Size() % kSector != 0 || menuFile.Size() / kSector > kMenuVobMaxPacks))
    menuPath.clear();
  manager_->SetDoubleTitles(optionFlag != 0);

  // Every image is made before anything is written, so that a refused
  // table leaves the disc's files as they were.
  std::vector<uint8_t> menuVob;
  if (!menuPath.empty()) {
    menuVob.resize(size_t(menuFile.Size()));
    if (!menuFile.ReadExact(menuVob.data(), menuVob.size())) menuVob.clear();
  }
  menuFile.Close();
  if (menuVob.empty()) manager_->SetMenuValue(0);
  for (size_t at = 0; at < menuVob.size(); at += kSector) {
    if (!NavPackPatcher::IsNavPack(menuVob.data() + at, kSector)) continue;
    bytes::Reader r(menuVob.data() + at, kSector);
    const uint32_t l = r.Be32At(kDsi + kDsiLogicalBlock);
    vmg_->AddMenuCell(r.Be16At(kDsi + kDsiVobNumber), r.U8At(kDsi + kDsiCellNumber), l,
                      l + r.Be32At(kDsi + kDsiVobuEndAddress));
    vmg_->AddMenuVobu(l);
  }

  const uint32_t sets = std::min<uint32_t>(manager_->GetTitleSetCount(), kTitleSets);
  std::array<std::vector<uint8_t>, kTitleSets> images;
  for (uint32_t i = 1; i <= sets; ++i) {
    images[i - 1].assign(VrmVts::MaxImageSize(i), 0);
    sets_[i - 1]->SetTitleSet(i);
    const size_t n = sets_[i - 1]->Write(images[i - 1].data(), images[i - 1].size(), manager_.get());
    if (n == 0) return QTX_E_LIMIT;
    images[i - 1].resize(n);
  }
  for (uint32_t i = 1; i <= sets; ++i) manager_->SetPictureSizeCode(i, uint8_t(sets_[i - 1]->GetPictureSizeCode()));
  std::vector<uint8_t> vmgi(VrmVmg::kMaxImageSize, 0);
  const size_t vmgiBytes = vmg_->Write(vmgi.data(), vmgi.size(), manager_.get());
  if (vmgiBytes == 0) return E_FAIL;
  std::vector<uint8_t> dat(kDatFileSize, 0);
  if (manager_->SaveScratch(dat.data(), dat.size()) == 0) return E_FAIL;
  std::vector<uint8_t> index(VrmManager::kImageSize, 0);
  if (manager_->Serialize(index.data(), index.size()) == 0) return E_FAIL;

  HRESULT hr = S_OK;
  if (!menuVob.empty()) {
    FileHandle vob(fs);
    hr = CreateAt(fs, PathOf("VIDEO_TS\\VIDEO_TS.VOB"), kMenuVobAddress, &vob);
    for (size_t at = 0; SUCCEEDED(hr) && at < menuVob.size(); at += kSector)
      hr = WriteAll(fs, vob, menuVob.data() + at, kSector);
    if (SUCCEEDED(hr)) hr = vob.Close();
    if (FAILED(hr)) return hr;
  }

  // The video manager and its backup.
  hr = PutFile(fs, PathOf("VIDEO_TS\\VIDEO_TS.IFO"), kVmgIfoAddress, vmgi.data(), uint32_t(vmgiBytes));
  if (SUCCEEDED(hr))
    hr = PutFile(fs, PathOf("VIDEO_TS\\VIDEO_TS.BUP"), kVmgBupAddress, vmgi.data(), uint32_t(vmgiBytes));
  if (FAILED(hr)) return hr;

  // The VOB parts of every title set cover the recorded area.
  uint32_t l = 0;
  manager_->GetLastRecordedSector(1, nullptr, &l);
  const uint32_t z = l + 1;
  const uint32_t part = (z / 5 + 15) & ~15u;
  for (uint32_t i = 1; i <= sets; ++i) {
    uint64_t address = kAreaByte;
    uint32_t left = z;
    for (uint32_t k = 1; k <= 5; ++k) {
      const uint32_t sectors = k < 5 ? std::min(part, left) : left;
      char name[32];
      std::snprintf(name, sizeof name, "VIDEO_TS\\VTS_%02u_%u.VOB", unsigned(i), unsigned(k));
      FileHandle h(fs);
      hr = CreateAt(fs, PathOf(name), address, &h);
      if (SUCCEEDED(hr)) hr = fs->SetFileSize(h.Get(), sectors * kSector);
      if (SUCCEEDED(hr)) hr = h.Close();
      if (FAILED(hr)) return hr;
      address += uint64_t(sectors) * kSector;
      left -= sectors;
    }
  }

  // The IFOs at their fixed places, the BUPs after the recorded area.
  // In bytes, past 4 GiB on a well-filled disc.
  uint64_t b = (uint64_t(z) + kAreaSector) * kSector;
  for (uint32_t i = 1; i <= sets; ++i) {
    const std::vector<uint8_t>& image = images[i - 1];
    char name[32];
    std::snprintf(name, sizeof name, "VIDEO_TS\\VTS_%02u_0.IFO", unsigned(i));
    const uint64_t ifoAddress = uint64_t(VrmManager::FixedIfoSector(i)) * kSector;
    hr = PutFile(fs, PathOf(name), ifoAddress, image.data(), uint32_t(image.size()));
    if (FAILED(hr)) return hr;
    b = RoundUp(b, kBupAlign);
    std::snprintf(name, sizeof name, "VIDEO_TS\\VTS_%02u_0.BUP", unsigned(i));
    hr = PutFile(fs, PathOf(name), b, image.data(), uint32_t(image.size()));
    if (FAILED(hr)) return hr;
    b += image.size();
  }

  // The recording manager: scratch record, index and its backup.
  hr = PutFile(fs, PathOf("VIDEO_RM\\VIDEO_RM.DAT"), kDatAddress, dat.data(), uint32_t(dat.size()));
  if (SUCCEEDED(hr))
    hr = PutFile(fs, PathOf("VIDEO_RM\\VIDEO_RM.IFO"), kRmIfoAddress, index.data(), uint32_t(index.size()));
  if (SUCCEEDED(hr))
    hr = PutFile(fs, PathOf("VIDEO_RM\\VIDEO_RM.BUP"), RoundUp(b, kBupAlign), index.data(), uint32_t(index.size()));
  if (FAILED(hr)) return hr;

  // The menu records of an older layout go.
  for (const char* name : {"VIDEO_RM\\VIDEO_MN.DAT", "VIDEO_RM\\VIDEO_MN.IFO"}) {
    BStr path(PathOf(name).c_str());
    {
      FileHandle h(fs);
      if (SUCCEEDED(fs->CreateFile(path.Get(), kReadWrite, 0, kOpenExisting, 0, h.Receive()))) {
        uint32_t size = 0;
        if (SUCCEEDED(fs->GetFileSize(h.Get(), &size)) && size > 0) {
          // In pieces: the file may be as large as the disc allows.
          const std::vector<uint8_t> zeros(std::min<uint32_t>(size, 1u << 16), 0);
          for (uint32_t left = size; left > 0;) {
            const uint32_t n = std::min<uint32_t>(left, uint32_t(zeros.size()));
            uint32_t written = 0;
            if (FAILED(fs->WriteFile(h.Get(), zeros.data(), n, &written)) || written != n) break;
            left -= n;
          }
        }
      }
    }
    fs->DeleteFile(path.Get());
  }
  return S_OK;
}

HRESULT VrmDiscWriter::Finalize(uint32_t request) {
  return worker_.Request(request, true, eventSink, [this](FinalizeWorker& w) { VrmFinishThread(w); });
}

void VrmDiscWriter::VrmFinishThread(FinalizeWorker& worker) {
  // Every way out posts JobDone, after Failed when something failed, so
  // that a host waiting for the end never waits in vain.
  auto fail = [&] {
    worker.Post(kStepFailed, 0);
    worker.Post(kStepJobDone, 0);
  };
  ComPtr<IDriveInfo> info;
  if (FAILED(CoCreateInstance(CLSID_DriveInfo, nullptr, kClassContext, IID_IDriveInfo, info.ReceiveVoid())) ||
      !info)
    return fail();
  uint8_t medium[kMediumRecordSize] = {};
  HRESULT hr = info->Attach(driveIndex);
  if (SUCCEEDED(hr)) hr = info->GetMediumInfo(target.Get(), medium);
  info->Detach();
  info.Reset();
  if (FAILED(hr)) return fail();
  const uint32_t code = bytes::GetLe32(medium + kMediumCodeOffset);
  const uint32_t status = bytes::GetLe32(medium + kMediumStatusOffset);
  if (code == kMediaDvdPlusR && status == kMediumStatusAppendable) {
    worker.Post(kStepFinalizeStarted, 0);
    worker.Post(kStepFinalizeProgress, 0);
    ComPtr<IDiscDevice> dev;
    if (FAILED(CoCreateInstance(CLSID_DiscDevice, nullptr, kClassContext, IID_IDiscDevice, dev.ReceiveVoid())) ||
        !dev)
      return fail();
    if (FAILED(dev->Open(target.Get(), driveIndex))) {
      dev->Close();
      return fail();
    }
    if (FAILED(dev->CompleteMedium(1))) {
      dev->Close();
      return fail();
    }
    uint32_t progress = 0;
    while (dev->Wait(kFinishWaitMs) == QTX_E_BUSY) {
      if (progress < kFinishProgressCap) ++progress;
      worker.Post(kStepFinalizeProgress, LONG_PTR(progress));
    }
    dev->Close();
  }
  worker.Post(kStepFinalizeProgress, 100);
  worker.Post(kStepFinalizeDone, 0);
  worker.Post(kStepJobDone, 0);
}

HRESULT VrmDiscWriter::GetFormatCode(uint32_t* out) {
  if (!out) return E_POINTER;
  *out = kFormatDvdVideoVrm;
  return S_OK;
}

HRESULT VrmDiscWriter::QueryMediaProperty(uint32_t, uint32_t) { return S_OK; }

HRESULT VrmDiscWriter::SetMaxDuration(uint32_t* minutes) {
  if (!minutes) return E_POINTER;
  if (*minutes != kNoDuration && (*minutes < kMinMinutes || *minutes > kMaxMinutes)) return E_INVALIDARG;
  maxDuration_ = *minutes;
  return S_OK;
}

HRESULT VrmDiscWriter::SetRecordMode(uint32_t* mode) {
  if (!mode) return E_POINTER;
  if (*mode != 0 && *mode != 2 && *mode != 3) return E_INVALIDARG;
  pictureSize = *mode;
  return S_OK;
}
