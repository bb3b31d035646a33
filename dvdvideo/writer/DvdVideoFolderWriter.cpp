#include "dvdvideo/writer/DvdVideoFolderWriter.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "dvdvideo/ifo/FolderVmgiBuilder.h"
#include "dvdvideo/ifo/TempVmgi.h"
#include "dvdvideo/ifo/VtsiBuilder.h"
#include "filter/DirectoryPath.h"
#include "filter/ProgressEvent.h"
#include "filter/WriterFactory.h"
#include "mpeg/NavPackBuilder.h"
#include "mpeg/NavPackPatcher.h"
#include "platform/ByteOrder.h"
#include "platform/FolderIo.h"

namespace {

constexpr uint32_t kSectorSize = 2048;
constexpr uint64_t kPartBytes = DvdVideoFolderWriter::kVobPartSectors * kSectorSize;
constexpr size_t kVmgiBufferSize = 128 * 1024;
constexpr size_t kAttributeAreaSize = 768;
constexpr uint32_t kMenuProhibitedOps = 0xE7FFFF01;
constexpr uint32_t kTicksPerSecond = 90000;
constexpr uint64_t kMaxBudgetTicks = 10800000;  // 120 seconds
constexpr uint32_t kMinVobuBudget = 10;
constexpr uint64_t kNavigationReserve = 1 << 20;

// User operation 5 of a VOBU, which the stream may prohibit, stays allowed
// in a recorded title.
constexpr int kAllowedUserOperation = 5;

// Title information file: the tag, then 99 records of 135 bytes.
constexpr char kTitleInfoTag[] = "TEMP_TT_INFO";
constexpr size_t kTitleInfoRecord = 135;
constexpr size_t kTitleInfoBlock = 99 * kTitleInfoRecord;

std::string TitleSetName(uint32_t number, uint32_t part, const char* ext) {
  char name[32];
  std::snprintf(name, sizeof name, "VTS_%02u_%u.%s", number, part, ext);
  return name;
}

// The numbers nn of the "vts_nn_0.ifo" files of a folder, ascending.
std::vector<uint32_t> TitleSetNumbers(const std::string& dir) {
  std::vector<uint32_t> numbers;
  for (const std::string& entry : FolderIo::List(dir)) {
    const char* n = entry.c_str();
    if (std::strlen(n) == 12 && ::strncasecmp(n, "vts_", 4) == 0 && n[4] >= '0' && n[4] <= '9' &&
        n[5] >= '0' && n[5] <= '9' && ::strcasecmp(n + 6, "_0.ifo") == 0) {
      uint32_t v = uint32_t(n[4] - '0') * 10 + uint32_t(n[5] - '0');
      if (v >= 1 && v <= DvdVideoFolderWriter::kMaxTitleSets) numbers.push_back(v);
    }
  }
  std::sort(numbers.begin(), numbers.end());
  numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  return numbers;
}

void PutBcdTime(uint8_t* p, uint32_t seconds) {
  p[0] = bytes::ToBcd(std::min<uint32_t>(seconds / 3600, 99));
  p[1] = bytes::ToBcd(seconds / 60 % 60);
  p[2] = bytes::ToBcd(seconds % 60);
}

const bool kRegistered = WriterFactory::AddRegistrar([](WriterFactory& f) {
  f.Register(WriterKind::DvdVideoFolderWriter,
             [] { return std::unique_ptr<FormatWriter>(new DvdVideoFolderWriter()); });
});

}  // namespace

DvdVideoFolderWriter::DvdVideoFolderWriter()
    : tempVmgi_(new TempVmgi()), vtsi_(new VtsiBuilder()) {
  (void)kRegistered;
  // The title's audio type and picture size code: not yet known.
  stateA = kAudioUnknown;
  stateB = kPictureUnknown;
}

DvdVideoFolderWriter::~DvdVideoFolderWriter() { DvdVideoFolderWriter::Close(); }

void DvdVideoFolderWriter::Post(uint32_t step, uint32_t value) {
  if (eventSink) PostProgress(eventSink, static_cast<ProgressStep>(step), value);
}

uint32_t DvdVideoFolderWriter::CurrentSector() const {
  return static_cast<uint32_t>((rangeStart + position) / kSectorSize - firstSector_);
}

uint64_t DvdVideoFolderWriter::TitleOffset() const {
  return rangeStart + position - uint64_t(firstSector_) * kSectorSize;
}

HRESULT DvdVideoFolderWriter::Open(BSTR targetText, BSTR, uint32_t index, uint32_t) {
  Close();
  ComPtr<IStreamStorage> storage;
  if (FAILED(CoCreateInstance(CLSID_StreamStorage, nullptr, 7, IID_IStreamStorage,
                              storage.ReceiveVoid())))
    return E_FAIL;
  if (!targetText) return E_FAIL;
  std::string t = WideToAnsi(targetText);
  std::replace(t.begin(), t.end(), '\\', '/');
  if (t.empty()) return E_FAIL;
  // The folder function wants an absolute path.
  t = FolderIo::AbsolutePath(t);
  if (t.empty()) return E_FAIL;
  if (t.back() != '/') t += '/';
  driveIndex = index;

  // Room is kept for the title's navigation files and the video manager,
  // so that a recording that fills the disk still ends as a title.
  const uint64_t space = FolderIo::FreeSpace(t);
  const uint64_t freeBytes = space > kNavigationReserve ? space - kNavigationReserve : 0;

  // Where the title sets are: in the target itself, or in its VIDEO_TS.
  std::string folder;
  std::vector<uint32_t> numbers = TitleSetNumbers(t);
  if (!numbers.empty()) {
    folder = t;
  } else {
    folder = t + FolderIo::MatchNoCase(t, "VIDEO_TS") + "/";
    numbers = TitleSetNumbers(folder);
  }
  uint32_t number = 1;
  uint32_t first = 0;
  if (!numbers.empty()) {
    FolderVmgiBuilder builder;
    std::vector<uint8_t> buffer(kVmgiBufferSize);
    builder.Build(folder.c_str(), buffer.data(), buffer.size(), 1);
    uint32_t count = builder.GetTitleSetCount();
    // A new title set takes the number after the highest one present, so
    // that a gap never makes it overwrite a title set that exists.
    number = numbers.back() + 1;
    if (count > 0) first = builder.GetTitleSetLastSector(count) + 1;
  }
  if (number > kMaxTitleSets) return QTX_E_LIMIT;

  rangeStart = 0;
  rangeEnd = 0;
  position = 0;
  HRESULT hr = FormatWriter::SetRange(int64_t(first) * kSectorSize,
                                      int64_t(first) * kSectorSize + int64_t(freeBytes));
  if (hr != S_OK) return freeBytes == 0 ? QTX_E_NOSPACE : E_FAIL;

  if (!CreateDirectoryPath(folder.c_str())) return E_FAIL;
  BStr folderText(AnsiToWide(folder.c_str()).c_str());
  if (FAILED(storage->Open(folderText.Get(), STGM_READWRITE, 0))) return E_FAIL;

  folder_ = folder;
  titleSetNumber_ = number;
  firstSector_ = first;
  storage_ = storage;
  if (FAILED(OpenPart(1))) {
    storage_.Reset();
    return E_FAIL;
  }

  // A fresh title.
  tempVmgi_.reset(new TempVmgi());
  vtsi_.reset(new VtsiBuilder());
  cellId_ = 0xFF;
  cellVobus_ = 0;
  cellsClosed_ = 0;
  cellFirstSector_ = 0;
  lastCellLastSector_ = 0;
  titleLastSector_ = 0;
  largestLastSector_ = 0;
  cellStartTime_ = ~0u;
  titleStartTime_ = ~0u;
  latestEndTime_ = 0;
  titleSeconds_ = 0;
  ticksSinceMark_ = 0;
  vobuBudget_ = kDefaultVobuBudget;
  discarded_ = false;
  writeFailed_ = false;
  titleFull_ = false;
  programs_ = 0;
  navGaveRate_ = false;
  videoStandard_ = kStandardUnknown;
  vobuClock_ = VobuClock();
  pendingVobus_.clear();
  markTime_ = ~0u;
  abortFlag = 0;
  target = BStr(targetText);
  return S_OK;
}

HRESULT DvdVideoFolderWriter::OpenPart(uint32_t part) {
  stream_.Reset();
  streamPart_ = 0;
  if (!storage_) return E_FAIL;
  BStr name(AnsiToWide(TitleSetName(titleSetNumber_, part, "VOB").c_str()).c_str());
  HRESULT hr = storage_->CreateStream(name.Get(), STGM_CREATE | STGM_READWRITE, 0, 0,
                                      stream_.Receive());
  if (FAILED(hr) || !stream_) {
    stream_.Reset();
    return E_FAIL;
  }
  streamPart_ = part;
  return S_OK;
}

void DvdVideoFolderWriter::ReleaseStream() {
  stream_.Reset();
  storage_.Reset();
  streamPart_ = 0;
}

void DvdVideoFolderWriter::DeleteOwnVobParts() {
  if (folder_.empty() || titleSetNumber_ == 0) return;
  for (uint32_t part = 1; part <= kMaxVobParts; ++part) {
    std::string name = FolderIo::MatchNoCase(folder_, TitleSetName(titleSetNumber_, part, "VOB"));
    FolderIo::Delete(folder_ + name);
  }
}

void DvdVideoFolderWriter::CloseOpenCell(uint32_t s) {
  CompleteTimelessVobu();
  if (cellId_ != 0xFF && s > cellFirstSector_) {
    CloseCell(s - 1);
    titleLastSector_ = s - 1;
  }
}

HRESULT DvdVideoFolderWriter::Close() {
  if (!stream_ && !storage_) return S_OK;
  // A recording closed without its end (the writer released mid-stream)
  // still ends where its stream ends.
  if (stream_) CloseOpenCell(CurrentSector());
  // Every byte of the VOB must be in the file before the title's
  // navigation files describe it.
  if (stream_ && FAILED(stream_->Commit(STGC_DEFAULT))) writeFailed_ = true;
  ReleaseStream();
  if (writeFailed_ && !discarded_) {
    // A VOB with bytes missing is no title: keep the folder as it was.
    DeleteOwnVobParts();
    discarded_ = true;
  } else if (cellsClosed_ > 0) {
    CloseTitle();
  }
  return writeFailed_ ? E_FAIL : S_OK;
}

HRESULT DvdVideoFolderWriter::EndRecording() {
  const uint32_t s = CurrentSector();
  FormatWriter::EndRecording();
  CloseOpenCell(s);
  return Close();
}

HRESULT DvdVideoFolderWriter::SetRange(int64_t start, int64_t end) {
  if (start < 0) return E_FAIL;
  // The start stays where Open put it (the title set's first sector): the
  // stream offsets are counted from it. Only the end applies.
  if (end == kKeepEnd) return S_OK;
  if (end <= int64_t(rangeStart)) return E_INVALIDARG;
  return FormatWriter::SetRange(-1, end);
}

HRESULT DvdVideoFolderWriter::Seek(int64_t offset, uint32_t move) {
  if (move == 0 || offset < 0 || uint64_t(offset) > rangeEnd - rangeStart) return S_FALSE;
  position = uint64_t(offset);
  return S_OK;
}

HRESULT DvdVideoFolderWriter::GetFormatCode(uint32_t* out) {
  if (!out) return E_POINTER;
  *out = kFormatDvdVideo;
  return S_OK;
}

HRESULT DvdVideoFolderWriter::SetMaxDuration(uint32_t* minutes) {
  if (!minutes) return E_POINTER;
  if (*minutes == ~0u) {
    chapterInterval_ = kNoChapters;
  } else if (*minutes >= 1 && *minutes <= 120) {
    chapterInterval_ = uint64_t(*minutes) * kTicksPerMinute;
  } else {
    return E_INVALIDARG;
  }
  ticksSinceMark_ = 0;
  return S_OK;
}

HRESULT DvdVideoFolderWriter::Write(const uint8_t* data, uint32_t length, uint32_t flushFirst) {
  if (!stream_ || abortFlag || titleFull_) return S_FALSE;
  if (!data || length == 0) return S_OK;
  if (rangeStart + position + length > rangeEnd) {
    // The disk is full as far as the free space measured at Open goes.
    abortFlag = 1;
    return S_FALSE;
  }
  // Only a whole navigation pack is processed, and always in a copy: the
  // caller's buffer is not ours to change.
  if (flushFirst && NavPackPatcher::IsNavPack(data, length)) {
    // A navigation pack that the last part has no room for begins no VOBU:
    // the title ends before it, and its tables never name it.
    if (TitleOffset() + kNavPackSize > kMaxVobParts * kPartBytes) {
      titleFull_ = true;
      return S_FALSE;
    }
    std::memcpy(navCopy_, data, kNavPackSize);
    ProcessNavPack(navCopy_);
    HRESULT hr = WriteStream(navCopy_, kNavPackSize);
    if (hr != S_OK) return hr;
    if (length == kNavPackSize) return S_OK;
    ProbePacks(data + kNavPackSize, length - kNavPackSize);
    return WriteStream(data + kNavPackSize, length - kNavPackSize);
  }
  ProbePacks(data, length);
  return WriteStream(data, length);
}

void DvdVideoFolderWriter::ProbePacks(const uint8_t* data, uint32_t length) {
  // A sample may hold several packs (a whole VOBU after its navigation
  // pack): each is looked at until both are known.
  for (uint32_t at = 0; at < length &&
                       (stateA == kAudioUnknown || stateB == kPictureUnknown || videoStandard_ == kStandardUnknown);
       at += kNavPackSize)
    ProbePack(data + at, length - at, &stateA, &stateB, &videoStandard_);
  // A VOBU whose navigation pack carries no times is timed by the time
  // stamps of its video packets.
  if (!vobuClock_.timeless) return;
  for (uint32_t at = 0; at < length; at += kNavPackSize) {
    uint32_t first = 0, last = 0;
    if (!ReadVideoPts(data + at, length - at, &first, &last)) continue;
    if (!vobuClock_.seen) {
      vobuClock_.first = first;
      vobuClock_.last = last;
      vobuClock_.seen = true;
    } else {
      vobuClock_.first = std::min(vobuClock_.first, first);
      vobuClock_.last = std::max(vobuClock_.last, last);
    }
  }
}

void DvdVideoFolderWriter::CompleteTimelessVobu() {
  if (!vobuClock_.timeless) return;
  vobuClock_.timeless = false;
  if (!vobuClock_.seen) return;
  // The VOBU ends when its last picture has been shown.
  const uint32_t frame = videoStandard_ == kStandardPal ? kPalFrameTicks : kNtscFrameTicks;
  const uint32_t vs = vobuClock_.first;
  const uint32_t ve = std::max(vobuClock_.last + frame, latestEndTime_);
  if (cellStartTime_ == ~0u) cellStartTime_ = vs;
  if (titleStartTime_ == ~0u) titleStartTime_ = vs;
  if (markTime_ == ~0u) markTime_ = vs;
  latestEndTime_ = ve;
  // Pictures after the first of a packet carry no time stamp, so a VOBU's
  // end is known only roughly: the time since the mark is measured from the
  // mark's own start, and the shortfall never adds up over the VOBUs.
  if (chapterInterval_ != kNoChapters && chapterInterval_ != 0) ticksSinceMark_ = ve - markTime_;
}

HRESULT DvdVideoFolderWriter::WriteStream(const uint8_t* data, uint32_t length) {
  while (length > 0) {
    const uint64_t offset = TitleOffset();
    const uint32_t part = static_cast<uint32_t>(offset / kPartBytes) + 1;
    if (part > kMaxVobParts) {
      // Nine parts are all a title set may have: the title ends here.
      titleFull_ = true;
      return S_FALSE;
    }
    if (part != streamPart_) {
      HRESULT c = stream_->Commit(STGC_DEFAULT);
      if (FAILED(c) || FAILED(OpenPart(part))) {
        writeFailed_ = true;
        abortFlag = 1;
        return FAILED(c) ? c : E_FAIL;
      }
    }
    const uint64_t inPart = offset - uint64_t(part - 1) * kPartBytes;
    const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(length, kPartBytes - inPart));
    HRESULT hr = stream_->Seek(int64_t(inPart), STREAM_SEEK_SET, nullptr);
    if (SUCCEEDED(hr)) hr = stream_->Write(data, chunk, nullptr);
    if (FAILED(hr)) {
      // The first failed write ends the title.
      writeFailed_ = true;
      abortFlag = 1;
      return hr;
    }
    position += chunk;
    data += chunk;
    length -= chunk;
  }
  return S_OK;
}

void DvdVideoFolderWriter::CloseCell(uint32_t lastSector) {
  // Whole seconds, rounded on the title's running time so that the cells
  // add up to the title's length instead of losing a fraction each.
  const uint32_t elapsed = latestEndTime_ >= titleStartTime_ ? latestEndTime_ - titleStartTime_ : 0;
  const uint32_t total = (elapsed + kTicksPerSecond / 2) / kTicksPerSecond;
  const uint32_t seconds = total > titleSeconds_ ? total - titleSeconds_ : 0;
  BoundCellLinks(lastSector);
  vtsi_->AddCell(cellId_, cellFirstSector_, lastSector, seconds, stateA, stateB);
  largestLastSector_ = std::max(largestLastSector_, lastSector);
  lastCellLastSector_ = lastSector;
  titleSeconds_ += seconds;
  ++cellsClosed_;
  cellId_ = 0xFF;
}

void DvdVideoFolderWriter::BoundCellLinks(uint32_t lastSector) {
  if (!discarded_ && !writeFailed_) {
    uint8_t scratch[kNavPackSize] = {};
    for (PendingVobu& v : pendingVobus_) {
      if (v.sector > lastSector || !NavPackPatcher::BoundForwardLinks(v.links, lastSector - v.sector)) continue;
      NavPackPatcher::WriteForwardLinks(v.links, scratch);
      const size_t ea = NavPackPatcher::kVobuEndAddressAt;
      const size_t table = NavPackPatcher::kSearchTableAt;
      const size_t tableSize = 4 * NavPackPatcher::kForwardEntries;
      if (!RewriteAt(v.offset + ea, scratch + ea, 4) || !RewriteAt(v.offset + table, scratch + table, tableSize)) {
        writeFailed_ = true;
        break;
      }
    }
  }
  pendingVobus_.clear();
}

bool DvdVideoFolderWriter::RewriteAt(uint64_t offset, const uint8_t* data, uint32_t length) {
  while (length > 0) {
    const uint32_t part = static_cast<uint32_t>(offset / kPartBytes) + 1;
    const uint64_t inPart = offset - uint64_t(part - 1) * kPartBytes;
    const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(length, kPartBytes - inPart));
    ComPtr<IStream> other;
    IStream* stream = stream_.Get();
    if (part != streamPart_) {
      // An earlier part of the title: opened again as it stands, not emptied.
      if (!storage_) return false;
      BStr name(AnsiToWide(TitleSetName(titleSetNumber_, part, "VOB").c_str()).c_str());
      if (FAILED(storage_->CreateStream(name.Get(), STGM_READWRITE, 0, 0, other.Receive())) || !other) return false;
      stream = other.Get();
    }
    if (!stream || FAILED(stream->Seek(int64_t(inPart), STREAM_SEEK_SET, nullptr)) ||
        FAILED(stream->Write(data, chunk, nullptr)))
      return false;
    if (other && FAILED(other->Commit(STGC_DEFAULT))) return false;
    offset += chunk;
    data += chunk;
    length -= chunk;
  }
  return true;
}

void DvdVideoFolderWriter::ProcessNavPack(uint8_t* p) {
  const uint32_t s = CurrentSector();
  // A VOBU whose pointers all end before this one can no longer reach past
  // the end of its cell.
  pendingVobus_.erase(std::remove_if(pendingVobus_.begin(), pendingVobus_.end(),
                                     [s](const PendingVobu& v) { return v.reach < s; }),
                      pendingVobus_.end());
  // The frame-rate code of the PCI elapsed time: 11 is 30 frames (NTSC), 01
  // is 25 (PAL). A pack without one (a multiplexer that leaves its PCI and
  // DSI blank) gives neither the standard nor the VOBU's times: the
  // sequence header and the video time stamps stand in for them.
  const uint8_t rateCode = NavPackPatcher::FrameRateCode(p);
  const bool timed = rateCode == kNavFrameRate25 || rateCode == kNavFrameRate30;
  CompleteTimelessVobu();
  vobuClock_ = VobuClock();
  vobuClock_.timeless = !timed;
  if (timed) {
    pal_ = rateCode != kNavFrameRate30;
    navGaveRate_ = true;
    vtsi_->SetVideoStandard(pal_);
  }
  // 2. A new cell.
  if (cellId_ == 0xFF) {
    cellFirstSector_ = s;
    cellId_ = static_cast<uint8_t>(vtsi_->GetNextCellNumber());
    cellVobus_ = 0;
  }
  // 3. VOBU times.
  // A timeless VOBU starts where the one before it ended; its own times come
  // with its packs.
  const bool known = timed || titleStartTime_ != ~0u;
  const uint32_t vs = timed ? NavPackPatcher::VobuStartTime(p) : known ? latestEndTime_ : 0;
  const uint32_t ve = timed ? NavPackPatcher::VobuEndTime(p) : vs;
  if (known && cellStartTime_ == ~0u) cellStartTime_ = vs;
  if (known && titleStartTime_ == ~0u) titleStartTime_ = vs;
  const bool chapters = chapterInterval_ != kNoChapters && chapterInterval_ != 0;

  // A chapter starts at the first VOBU of a VOB and every interval, and the
  // title's first VOBU begins chapter 1 whatever sector its VOB counts from:
  // a title whose first program began later would never play its start.
  // A blank pack's block number says nothing about where its VOB begins.
  const bool chapterDue = chapters && (programs_ == 0 || (timed && NavPackPatcher::LogicalBlock(p) == 0) ||
                                       ticksSinceMark_ >= chapterInterval_);
  if (chapters) {
    // 4a. A cell that holds its budget of VOBUs is closed, and so is a cell
    // that a chapter mark falls into, so that every chapter begins a cell
    // of its own; not once the cell table is full. Chapter 1 is the title's
    // start (cell 1) and splits nothing.
    const bool markInside = chapterDue && programs_ > 0 && cellVobus_ > 0 && programs_ < kMaxPrograms;
    if ((cellVobus_ >= vobuBudget_ || markInside) && vtsi_->GetNextCellNumber() < kMaxCells) {
      const uint32_t closedVobus = cellVobus_;
      const uint32_t closedTicks =
          latestEndTime_ >= cellStartTime_ ? latestEndTime_ - cellStartTime_ : 0;
      CloseCell(s - 1);
      cellFirstSector_ = s;
      cellId_ = static_cast<uint8_t>(vtsi_->GetNextCellNumber());
      cellVobus_ = 0;
      cellStartTime_ = latestEndTime_;
      const int64_t remaining = int64_t(chapterInterval_) - int64_t(ticksSinceMark_);
      const uint32_t perVobu = closedVobus ? closedTicks / closedVobus : 0;
      // Navigation times that do not rise give no rate: the budget stays.
      if (remaining >= 0 && uint64_t(remaining) <= kMaxBudgetTicks && perVobu > 0) {
        const uint64_t n = uint64_t(remaining) / perVobu;
        if (n > 0 && n < kDefaultVobuBudget)
          vobuBudget_ = std::max<uint32_t>(uint32_t(n), kMinVobuBudget);
      }
    }
    // 4b. Cell number and cell-relative time.
    NavPackPatcher::SetCellTime(p, cellId_, (vs >= cellStartTime_ ? vs - cellStartTime_ : 0) / kTicksPerSecond);
  }

  // 5. Always.
  NavPackPatcher::AllowUserOperation(p, kAllowedUserOperation);
  vtsi_->AddVobu(s);
  ++cellVobus_;
  if (timed) latestEndTime_ = ve;

  if (!chapters) {
    RememberVobuLinks(p, s);
    return;
  }
  // 6a. The chapter mark, at the cell just opened for it (chapter 1 at cell 1,
  // also when chapters were turned on during the recording).
  if (chapterDue) {
    if (programs_ < kMaxPrograms && vtsi_->AddProgram(1, programs_ == 0 ? 1 : cellId_)) {
      tempVmgi_->AddChapter();
      ++programs_;
    }
    vobuBudget_ = kDefaultVobuBudget;
    ticksSinceMark_ = 0;
    markTime_ = known ? vs : ~0u;
  }
  // 6b.
  ticksSinceMark_ += ve >= vs ? ve - vs : 0;
  // 6c, 6d. Search pointers reach no further than the cell, as far as its
  // length is known yet.
  NavPackPatcher::LimitBackwardToCellStart(p, cellVobus_);
  NavPackPatcher::LimitForwardToBudget(p, cellVobus_, vobuBudget_);
  RememberVobuLinks(p, s);
}

void DvdVideoFolderWriter::RememberVobuLinks(uint8_t* p, uint32_t s) {
  // Pointers back are bounded at once, the cell's start being known; those
  // ahead once the cell's end is.
  NavPackPatcher::BoundBackwardLinks(p, s - cellFirstSector_);
  PendingVobu v;
  v.sector = s;
  v.offset = TitleOffset();
  v.links = NavPackPatcher::ReadForwardLinks(p);
  const uint64_t reach = uint64_t(s) + NavPackPatcher::Reach(v.links);
  v.reach = uint32_t(std::min<uint64_t>(reach, ~0u));
  pendingVobus_.push_back(v);
}

void DvdVideoFolderWriter::CloseTitle() {
  if (discarded_) return;
  if (!navGaveRate_) {
    // No navigation pack named the standard: the video's own frame rate
    // does (PAL when the stream has no sequence header either).
    pal_ = videoStandard_ != kStandardNtsc;
    vtsi_->SetVideoStandard(pal_);
  }
  // 2. The title in the temporary VMGI.
  uint8_t time[4];
  PutBcdTime(time, titleSeconds_);
  time[3] = pal_ ? 0x40 : 0xC0;
  const uint32_t t = tempVmgi_->AddTitle(firstSector_, firstSector_ + largestLastSector_,
                                         firstSector_ + titleLastSector_, bytes::GetBe32(time), 0);
  // 3, 4. The VTSI, the same bytes as IFO and BUP.
  vtsi_->SetMenuProhibitedOps(kMenuProhibitedOps);
  const size_t size = vtsi_->Size(static_cast<uint8_t>(t), tempVmgi_.get());
  std::vector<uint8_t> buffer(size);
  const size_t length =
      size ? vtsi_->Write(buffer.data(), buffer.size(), static_cast<uint8_t>(t), tempVmgi_.get()) : 0;
  if (length == 0 || length > buffer.size() ||
      !FolderIo::Replace(folder_, TitleSetName(titleSetNumber_, 0, "IFO"), buffer.data(), length) ||
      !FolderIo::Replace(folder_, TitleSetName(titleSetNumber_, 0, "BUP"), buffer.data(), length)) {
    // A title without its navigation files (refused by the builder or not
    // written) is no title: take it all away, VOB parts included.
    FolderIo::Delete(folder_ + FolderIo::MatchNoCase(folder_, TitleSetName(titleSetNumber_, 0, "IFO")));
    DeleteOwnVobParts();
    discarded_ = true;
    writeFailed_ = true;
    return;
  }
  // 5. Attributes and sizes into the temporary VMGI.
  uint8_t area[kAttributeAreaSize] = {};
  vtsi_->FillAttributes(area);
  tempVmgi_->SetTitleSetAttributes(t, area);
  tempVmgi_->SetIfoSectors(t, static_cast<uint32_t>(length / kSectorSize));
  // 6. The title's record in the folder's title information file.
  FolderVmgiBuilder builder;
  std::vector<uint8_t> vmgi(kVmgiBufferSize);
  if (builder.Build(folder_.c_str(), vmgi.data(), vmgi.size(), 1) == 0 || builder.GetTitleSetCount() == 0) return;
  std::vector<uint8_t> info(kTitleInfoBlock, 0);
  uint8_t* block = info.data();
  if (!builder.GetTitleInfo(block)) std::memset(block, 0, kTitleInfoBlock);
  char name[128] = {};
  tempVmgi_->GetTitleName(1, name);
  name[127] = 0;
  FolderVmgiBuilder::PutTitleInfoRecord(block, titleSetNumber_, tempVmgi_->GetTitleType(1) | 1,
                                        titleSeconds_ * 1000,
                                        static_cast<uint8_t>(tempVmgi_->GetAngleCount(1)), name);
  // The title stands without its record (the video manager then lists it
  // without its name and length), but the recording did not end as it should.
  if (!builder.WriteTitleInfo(block)) writeFailed_ = true;
}

bool DvdVideoFolderWriter::RenumberTitleSets() {
  std::vector<uint32_t> numbers = TitleSetNumbers(folder_);
  bool gaps = false;
  for (size_t i = 0; i < numbers.size(); ++i) gaps |= numbers[i] != i + 1;
  if (!gaps) return true;
  // The title information records move with their title sets.
  std::vector<uint8_t> info;
  const std::string infoName = FolderIo::MatchNoCase(folder_, "tt.ifo");
  const bool hasInfo = FolderIo::ReadWhole(folder_ + infoName, info) &&
                       info.size() >= sizeof kTitleInfoTag - 1 + kTitleInfoBlock &&
                       ::strncasecmp(reinterpret_cast<const char*>(info.data()), kTitleInfoTag,
                                     sizeof kTitleInfoTag - 1) == 0;
  std::vector<uint8_t> moved = info;
  uint8_t* oldBlock = info.data() + sizeof kTitleInfoTag - 1;
  uint8_t* newBlock = moved.data() + sizeof kTitleInfoTag - 1;
  if (hasInfo) std::memset(newBlock, 0, kTitleInfoBlock);
  for (size_t i = 0; i < numbers.size(); ++i) {
    const uint32_t from = numbers[i], to = uint32_t(i + 1);
    if (hasInfo)
      std::memcpy(newBlock + (to - 1) * kTitleInfoRecord, oldBlock + (from - 1) * kTitleInfoRecord,
                  kTitleInfoRecord);
    if (from == to) continue;
    // The IFO goes last: until it moves, the old number still names the set.
    const std::pair<uint32_t, const char*> files[] = {
        {0, "VOB"}, {1, "VOB"}, {2, "VOB"}, {3, "VOB"}, {4, "VOB"}, {5, "VOB"},
        {6, "VOB"}, {7, "VOB"}, {8, "VOB"}, {9, "VOB"}, {0, "BUP"}, {0, "IFO"}};
    for (const auto& f : files) {
      const std::string oldName = FolderIo::MatchNoCase(folder_, TitleSetName(from, f.first, f.second));
      if (!FolderIo::Exists(folder_ + oldName)) continue;
      const std::string newName = TitleSetName(to, f.first, f.second);
      FolderIo::Delete(folder_ + FolderIo::MatchNoCase(folder_, newName));
      if (!FolderIo::Rename(folder_ + oldName, folder_ + newName)) return false;
    }
  }
  if (hasInfo && !FolderIo::Replace(folder_, "tt.ifo", moved.data(), moved.size())) return false;
  return true;
}

HRESULT DvdVideoFolderWriter::Finalize(uint32_t request) {
  if (request == 1) {
    // A title information file in a folder without title sets describes
    // nothing that is left: it goes.
    const std::string info = folder_.empty() ? std::string() : FolderIo::MatchNoCase(folder_, "tt.ifo");
    if (!info.empty() && FolderIo::Exists(folder_ + info) && TitleSetNumbers(folder_).empty() &&
        !FolderIo::Delete(folder_ + info))
      return E_FAIL;
    // Throw away the title being recorded: this writer's own VOB parts.
    if (!stream_) return S_FALSE;
    ReleaseStream();
    DeleteOwnVobParts();
    discarded_ = true;
    return S_OK;
  }
  if (request != 0) return QTX_E_NOTPOSSIBLE;
  Post(kStepFinalizeStarted, 0);
  Post(kStepFinalizeProgress, 0);
  if (folder_.empty() || !FolderIo::IsFolder(folder_)) return E_FAIL;
  if (!RenumberTitleSets()) return E_FAIL;
  FolderVmgiBuilder builder;
  std::vector<uint8_t> vmgi(kVmgiBufferSize);
  const uint32_t length = builder.Build(folder_.c_str(), vmgi.data(), vmgi.size(), 1);
  if (length == 0 || length > vmgi.size()) return E_FAIL;
  if (!FolderIo::Replace(folder_, "VIDEO_TS.IFO", vmgi.data(), length) ||
      !FolderIo::Replace(folder_, "VIDEO_TS.BUP", vmgi.data(), length))
    return E_FAIL;
  FolderIo::Delete(folder_ + FolderIo::MatchNoCase(folder_, "tt.ifo"));
  Post(kStepFinalizeProgress, 100);
  Post(kStepFinalizeDone, 0);
  Post(kStepJobDone, 0);
  return S_OK;
}
