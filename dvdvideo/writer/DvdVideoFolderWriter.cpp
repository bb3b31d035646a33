#include "dvdvideo/writer/DvdVideoFolderWriter.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include "dvdvideo/ifo/FolderVmgiBuilder.h"
#include "dvdvideo/ifo/Pgc.h"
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
// Larger than any title-set IFO this writer makes; a bigger file is not one.
constexpr uint64_t kMaxIfoBytes = 64u << 20;

// User operation 5 of a VOBU, which the stream may prohibit, stays allowed
// in a recorded title.
constexpr int kAllowedUserOperation = 5;

// The title information file: its tag, then a record per title set.
constexpr size_t kTitleInfoTagSize = FolderVmgiBuilder::kTitleInfoTagSize;
constexpr size_t kTitleInfoRecord = FolderVmgiBuilder::kTitleInfoRecordSize;
constexpr size_t kTitleInfoBlock = FolderVmgiBuilder::kTitleInfoBlockSize;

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

const bool kRegistered = WriterFactory::AddRegistrar([](WriterFactory& f) {
  f.Register(WriterKind::DvdVideoFolderWriter,
             [] { return std::unique_ptr<FormatWriter>(new DvdVideoFolderWriter()); });
});

}  // namespace

DvdVideoFolderWriter::DvdVideoFolderWriter()
    : tempVmgi_(new TempVmgi()), vtsi_(new VtsiBuilder()) {
  (void)kRegistered;
  // The title's audio type and picture size code: not yet known.
  audioType = kAudioUnknown;
  pictureSize = kPictureUnknown;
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
  if (FAILED(CoCreateInstance(CLSID_StreamStorage, nullptr, 7, IID_IStreamStorage, storage.ReceiveVoid())))
    return E_FAIL;
  const std::string t = TargetFolder(targetText);
  if (t.empty()) return E_FAIL;
  driveIndex = index;
  // Room is kept for the title's navigation files and the video manager,
  // so that a recording that fills the disk still ends as a title.
  const uint64_t space = FolderIo::FreeSpace(t);
  const uint64_t freeBytes = space > kNavigationReserve ? space - kNavigationReserve : 0;
  const TitleSetPlace place = FindTitleSetPlace(t);
  if (place.number > kMaxTitleSets) return QTX_E_LIMIT;
  rangeStart = 0;
  rangeEnd = 0;
  position = 0;
  const int64_t start = int64_t(place.firstSector) * kSectorSize;
  if (FormatWriter::SetRange(start, start + int64_t(freeBytes)) != S_OK)
    return freeBytes == 0 ? QTX_E_NOSPACE : E_FAIL;
  HRESULT hr = OpenTitleSet(storage, place);
  if (FAILED(hr)) return hr;
  // A fresh title.
  tempVmgi_.reset(new TempVmgi());
  vtsi_.reset(new VtsiBuilder());
  title_ = TitleState();
  audioType = kAudioUnknown;
  pictureSize = kPictureUnknown;
  abortFlag = 0;
  target = BStr(targetText);
  return S_OK;
}

std::string DvdVideoFolderWriter::TargetFolder(BSTR targetText) {
  if (!targetText) return std::string();
  std::string t = WideToAnsi(targetText);
  std::replace(t.begin(), t.end(), '\\', '/');
  if (t.empty()) return t;
  // The folder function wants an absolute path.
  t = FolderIo::AbsolutePath(t);
  if (!t.empty() && t.back() != '/') t += '/';
  return t;
}

DvdVideoFolderWriter::TitleSetPlace DvdVideoFolderWriter::FindTitleSetPlace(const std::string& t) {
  // The title sets are in the target itself, or in its VIDEO_TS.
  TitleSetPlace place;
  std::vector<uint32_t> numbers = TitleSetNumbers(t);
  if (!numbers.empty()) {
    place.folder = t;
  } else {
    place.folder = t + FolderIo::MatchNoCase(t, "VIDEO_TS") + "/";
    numbers = TitleSetNumbers(place.folder);
  }
  if (numbers.empty()) return place;
  FolderVmgiBuilder builder;
  std::vector<uint8_t> buffer(kVmgiBufferSize);
  builder.Build(place.folder.c_str(), buffer.data(), buffer.size(), 1);
  const uint32_t count = builder.GetTitleSetCount();
  // A new title set takes the number after the highest one present, so that
  // a gap never makes it overwrite a title set that exists.
  place.number = numbers.back() + 1;
  if (count > 0) place.firstSector = builder.GetTitleSetLastSector(count) + 1;
  return place;
}

HRESULT DvdVideoFolderWriter::OpenTitleSet(const ComPtr<IStreamStorage>& storage, const TitleSetPlace& place) {
  if (!CreateDirectoryPath(place.folder.c_str())) return E_FAIL;
  BStr folderText(AnsiToWide(place.folder.c_str()).c_str());
  if (FAILED(storage->Open(folderText.Get(), STGM_READWRITE, 0))) return E_FAIL;
  folder_ = place.folder;
  titleSetNumber_ = place.number;
  firstSector_ = place.firstSector;
  if (!CompleteTitleSets()) return E_FAIL;
  // Files under the new number are what a recording killed before its IFO
  // left: they describe nothing.
  DeleteOwnVobParts();
  FolderIo::Delete(folder_ + FolderIo::MatchNoCase(folder_, TitleSetName(titleSetNumber_, 0, "BUP")));
  storage_ = storage;
  if (FAILED(OpenPart(1))) {
    storage_.Reset();
    return E_FAIL;
  }
  return S_OK;
}

bool DvdVideoFolderWriter::CompleteTitleSets() {
  // A recording killed between the IFO and the BUP left a title set without
  // its backup; the IFO is whole (it is written under another name and
  // renamed), so the backup is its copy.
  for (uint32_t n : TitleSetNumbers(folder_)) {
    const std::string bup = FolderIo::MatchNoCase(folder_, TitleSetName(n, 0, "BUP"));
    if (FolderIo::Exists(folder_ + bup)) continue;
    std::vector<uint8_t> ifo;
    if (!FolderIo::ReadWhole(folder_ + FolderIo::MatchNoCase(folder_, TitleSetName(n, 0, "IFO")), ifo,
                             kMaxIfoBytes) ||
        !FolderIo::Replace(folder_, TitleSetName(n, 0, "BUP"), ifo.data(), ifo.size()))
      return false;
  }
  return true;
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
  if (title_.cellId != 0xFF && s > title_.cellFirstSector) {
    CloseCell(s - 1);
    title_.titleLastSector = s - 1;
  }
}

HRESULT DvdVideoFolderWriter::Close() {
  if (!stream_ && !storage_) return S_OK;
  // A recording closed without its end (the writer released mid-stream)
  // still ends where its stream ends.
  if (stream_) CloseOpenCell(CurrentSector());
  // Every byte of the VOB must be in the file before the title's
  // navigation files describe it.
  if (stream_ && FAILED(stream_->Commit(STGC_DEFAULT))) title_.writeFailed = true;
  ReleaseStream();
  if (title_.writeFailed && !title_.discarded) {
    // A VOB with bytes missing is no title: keep the folder as it was.
    DeleteOwnVobParts();
    title_.discarded = true;
  } else if (title_.cellsClosed > 0) {
    CloseTitle();
  } else if (!title_.discarded) {
    // Nothing became a title: no VOB may stay without its IFO.
    DeleteOwnVobParts();
    title_.discarded = true;
  }
  return title_.writeFailed ? E_FAIL : S_OK;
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
  title_.ticksSinceMark = 0;
  return S_OK;
}

HRESULT DvdVideoFolderWriter::Write(const uint8_t* data, uint32_t length, uint32_t flushFirst) {
  if (!stream_ || abortFlag || title_.titleFull) return S_FALSE;
  if (!data || length == 0) return S_OK;
  if (rangeStart + position + length > rangeEnd) {
    // The disk is full as far as the free space measured at Open goes.
    abortFlag = 1;
    return S_FALSE;
  }
  // Only a whole navigation pack is processed, and always in a copy: the
  // caller's buffer is not ours to change.
  const bool nav = flushFirst && NavPackPatcher::IsNavPack(data, length);
  // Players take a pack with a PCI or DSI start code at its place for a
  // navigation pack wherever a pointer leads them to it, and read its
  // packets by their lengths: one whose layout does not hold is refused.
  for (uint32_t at = nav ? kNavPackSize : 0; at + kNavPackSize <= length; at += kNavPackSize) {
    if (NavPackPatcher::ClaimsNavPack(data + at, length - at) && !NavPackPatcher::IsNavPack(data + at, length - at))
      return RefuseDamagedNavPack(data + at, at / kNavPackSize);
  }
  FeedAttributeProbe(data, length);
  if (nav) {
    // A navigation pack that the last part has no room for begins no VOBU:
    // the title ends before it, and its tables never name it.
    if (TitleOffset() + kNavPackSize > kMaxVobParts * kPartBytes) {
      title_.titleFull = true;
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

void DvdVideoFolderWriter::FeedAttributeProbe(const uint8_t* data, uint32_t length) {
  // The first VOBUs tell what the title's video and audio streams are.
  for (uint32_t at = 0; at < length && !title_.attributes.Complete(); at += kNavPackSize)
    title_.attributes.Feed(data + at, length - at);
}

HRESULT DvdVideoFolderWriter::RefuseDamagedNavPack(const uint8_t* p, uint32_t packInSample) {
  char text[160];
  std::snprintf(text, sizeof text,
                "the navigation pack at pack %llu of the stream is damaged (system header length %u, "
                "PCI length %u, DSI length %u)",
                static_cast<unsigned long long>(TitleOffset() / kSectorSize + packInSample),
                bytes::GetBe16(p + kNavSystemHeaderOffset + 4),
                bytes::GetBe16(p + kNavPciPacketOffset + 4), bytes::GetBe16(p + kNavDsiPacketOffset + 4));
  title_.problem = text;
  title_.writeFailed = true;
  abortFlag = 1;
  return kDamagedNavPack;
}

void DvdVideoFolderWriter::ProbePacks(const uint8_t* data, uint32_t length) {
  // A sample may hold several packs (a whole VOBU after its navigation
  // pack): each is looked at until both are known.
  for (uint32_t at = 0; at < length &&
                       (audioType == kAudioUnknown || pictureSize == kPictureUnknown || title_.videoStandard == kStandardUnknown);
       at += kNavPackSize)
    ProbePack(data + at, length - at, &audioType, &pictureSize, &title_.videoStandard);
  // A VOBU whose navigation pack carries no times is timed by the time
  // stamps of its video packets.
  if (!title_.vobuClock.timeless) return;
  for (uint32_t at = 0; at < length; at += kNavPackSize) {
    PackVideoTiming timing;
    if (!ReadVideoTiming(data + at, length - at, &timing)) continue;
    VobuClock& clock = title_.vobuClock;
    clock.pictures += timing.pictures;
    if (!timing.hasPts) continue;
    clock.first = clock.seen ? std::min(clock.first, timing.firstPts) : timing.firstPts;
    clock.last = clock.seen ? std::max(clock.last, timing.lastPts) : timing.lastPts;
    clock.seen = true;
  }
}

void DvdVideoFolderWriter::CompleteTimelessVobu() {
  if (!title_.vobuClock.timeless) return;
  title_.vobuClock.timeless = false;
  if (!title_.vobuClock.seen) return;
  // The VOBU ends when its last picture has been shown: its pictures, one
  // frame each, from the earliest time stamp (only the first picture of a
  // packet carries one).
  const uint32_t frame = title_.videoStandard == kStandardPal ? kPalFrameTicks : kNtscFrameTicks;
  const uint32_t vs = title_.vobuClock.first;
  const uint32_t shown = std::max(vs + title_.vobuClock.pictures * frame, title_.vobuClock.last + frame);
  const uint32_t ve = std::max(shown, title_.latestEndTime);
  if (title_.cellStartTime == ~0u) title_.cellStartTime = vs;
  if (title_.titleStartTime == ~0u) title_.titleStartTime = vs;
  if (title_.markTime == ~0u) title_.markTime = vs;
  title_.latestEndTime = ve;
  // Pictures after the first of a packet carry no time stamp, so a VOBU's
  // end is known only roughly: the time since the mark is measured from the
  // mark's own start, and the shortfall never adds up over the VOBUs.
  if (chapterInterval_ != kNoChapters && chapterInterval_ != 0) title_.ticksSinceMark = ve - title_.markTime;
}

HRESULT DvdVideoFolderWriter::WriteStream(const uint8_t* data, uint32_t length) {
  while (length > 0) {
    const uint64_t offset = TitleOffset();
    const uint32_t part = static_cast<uint32_t>(offset / kPartBytes) + 1;
    if (part > kMaxVobParts) {
      // Nine parts are all a title set may have: the title ends here.
      title_.titleFull = true;
      return S_FALSE;
    }
    if (part != streamPart_) {
      HRESULT c = stream_->Commit(STGC_DEFAULT);
      if (FAILED(c) || FAILED(OpenPart(part))) {
        title_.writeFailed = true;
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
      title_.writeFailed = true;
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
  // In ticks, taken on the title's running time so that the cells add up to
  // the title's length.
  const uint32_t elapsed =
      title_.earlierStreamsTicks +
      (title_.latestEndTime >= title_.titleStartTime ? title_.latestEndTime - title_.titleStartTime : 0);
  const uint32_t ticks = elapsed > title_.titleTicks ? elapsed - title_.titleTicks : 0;
  BoundCellLinks(lastSector);
  vtsi_->AddCell(title_.cellId, title_.cellFirstSector, lastSector, ticks, audioType, pictureSize);
  title_.largestLastSector = std::max(title_.largestLastSector, lastSector);
  title_.lastCellLastSector = lastSector;
  title_.titleTicks += ticks;
  ++title_.cellsClosed;
  title_.cellId = 0xFF;
}

void DvdVideoFolderWriter::BoundCellLinks(uint32_t lastSector) {
  if (!title_.discarded && !title_.writeFailed) {
    uint8_t scratch[kNavPackSize] = {};
    const std::vector<uint32_t>& starts = title_.cellVobuStarts;
    for (size_t i = 0; i < title_.pendingVobus.size(); ++i) {
      PendingVobu& v = title_.pendingVobus[i];
      if (!NavPackPatcher::AlignForwardLinks(v.links, starts.data(), starts.size(), i, lastSector)) continue;
      NavPackPatcher::WriteForwardLinks(v.links, scratch);
      const size_t ea = NavPackPatcher::kVobuEndAddressAt;
      const size_t table = NavPackPatcher::kSearchTableAt;
      const size_t tableSize = 4 * NavPackPatcher::kForwardEntries;
      if (!RewriteAt(v.offset + ea, scratch + ea, 4) || !RewriteAt(v.offset + table, scratch + table, tableSize)) {
        title_.writeFailed = true;
        break;
      }
    }
    if (earlierPart_ && FAILED(earlierPart_->Commit(STGC_DEFAULT))) title_.writeFailed = true;
  }
  earlierPart_.Reset();
  earlierPartNumber_ = 0;
  title_.pendingVobus.clear();
  title_.cellVobuStarts.clear();
}

bool DvdVideoFolderWriter::RewriteAt(uint64_t offset, const uint8_t* data, uint32_t length) {
  while (length > 0) {
    const uint32_t part = static_cast<uint32_t>(offset / kPartBytes) + 1;
    const uint64_t inPart = offset - uint64_t(part - 1) * kPartBytes;
    const uint32_t chunk = static_cast<uint32_t>(std::min<uint64_t>(length, kPartBytes - inPart));
    IStream* stream = stream_.Get();
    if (part != streamPart_) {
      // An earlier part of the title: opened again as it stands, not
      // emptied, and kept open for the next rewrite.
      if (part != earlierPartNumber_) {
        if (earlierPart_ && FAILED(earlierPart_->Commit(STGC_DEFAULT))) return false;
        earlierPart_.Reset();
        earlierPartNumber_ = 0;
        if (!storage_) return false;
        BStr name(AnsiToWide(TitleSetName(titleSetNumber_, part, "VOB").c_str()).c_str());
        if (FAILED(storage_->CreateStream(name.Get(), STGM_READWRITE, 0, 0, earlierPart_.Receive())) ||
            !earlierPart_)
          return false;
        earlierPartNumber_ = part;
      }
      stream = earlierPart_.Get();
    }
    if (!stream || FAILED(stream->Seek(int64_t(inPart), STREAM_SEEK_SET, nullptr)) ||
        FAILED(stream->Write(data, chunk, nullptr)))
      return false;
    offset += chunk;
    data += chunk;
    length -= chunk;
  }
  return true;
}

void DvdVideoFolderWriter::ProcessNavPack(uint8_t* p) {
  const uint32_t s = CurrentSector();
  // A VOBU that named no next VOBU ended its program stream; when the stream
  // goes on (program streams one after another), players would stop there
  // unless the next one begins a cell of its own.
  const bool streamFollows = title_.lastVobuSaidFinal && title_.cellId != 0xFF && title_.cellVobus > 0;
  const uint32_t nextVobu = NavPackPatcher::ReadForwardLinks(p).entries[kSearchNextVobu];
  title_.lastVobuSaidFinal = (nextVobu & kVobuSearchDistance) == kVobuSearchDistance;
  const VobuTimes t = TakeVobuTimes(p);
  if (streamFollows) StartFollowingStream(s, t);
  if (title_.cellId == 0xFF) OpenCell(s);
  const bool chapters = chapterInterval_ != kNoChapters && chapterInterval_ != 0;
  // A chapter starts at the first VOBU of a VOB and every interval, and the
  // title's first VOBU begins chapter 1 whatever sector its VOB counts from:
  // a title whose first program began later would never play its start.
  // A blank pack's block number says nothing about where its VOB begins.
  const bool chapterDue =
      chapters && (title_.programs == 0 || (t.fromPack && NavPackPatcher::LogicalBlock(p) == 0) ||
                   title_.ticksSinceMark >= chapterInterval_);
  if (chapters) {
    SplitCellIfDue(s, chapterDue);
    const uint32_t sinceCell = t.start >= title_.cellStartTime ? t.start - title_.cellStartTime : 0;
    NavPackPatcher::SetCellTime(p, title_.cellId, sinceCell / kTicksPerSecond);
  }
  NavPackPatcher::AllowUserOperation(p, kAllowedUserOperation);
  // Where the VOBU really lies, whatever the multiplexer counted (blank
  // packs count nothing; a pack dropped or doubled on the way shifts it).
  NavPackPatcher::SetLogicalBlock(p, s);
  vtsi_->AddVobu(s);
  ++title_.cellVobus;
  if (t.fromPack) title_.latestEndTime = t.end;
  if (chapters) {
    if (chapterDue) MarkChapter(t);
    title_.ticksSinceMark += t.end >= t.start ? t.end - t.start : 0;
    // The search pointers reach no further than the cell, as far as its
    // length can be told yet.
    NavPackPatcher::LimitBackwardToCellStart(p, title_.cellVobus);
    NavPackPatcher::LimitForwardToBudget(p, title_.cellVobus, title_.vobuBudget);
  }
  RememberVobuLinks(p, s);
}

DvdVideoFolderWriter::VobuTimes DvdVideoFolderWriter::TakeVobuTimes(const uint8_t* p) {
  // The frame-rate code of the PCI elapsed time: 11 is 30 frames (NTSC), 01
  // is 25 (PAL). A pack without one (a multiplexer that leaves its PCI and
  // DSI blank) gives neither the standard nor the VOBU's times: the
  // sequence header and the video time stamps stand in for them.
  const uint8_t rateCode = NavPackPatcher::FrameRateCode(p);
  VobuTimes t;
  t.fromPack = rateCode == kNavFrameRate25 || rateCode == kNavFrameRate30;
  CompleteTimelessVobu();
  title_.vobuClock = VobuClock();
  title_.vobuClock.timeless = !t.fromPack;
  if (t.fromPack) {
    title_.pal = rateCode != kNavFrameRate30;
    title_.navGaveRate = true;
    vtsi_->SetVideoStandard(title_.pal);
  }
  // A timeless VOBU starts where the one before it ended; its own times come
  // with its packs.
  t.known = t.fromPack || title_.titleStartTime != ~0u;
  t.start = t.fromPack ? NavPackPatcher::VobuStartTime(p) : t.known ? title_.latestEndTime : 0;
  t.end = t.fromPack ? NavPackPatcher::VobuEndTime(p) : t.start;
  if (t.known && title_.cellStartTime == ~0u) title_.cellStartTime = t.start;
  if (t.known && title_.titleStartTime == ~0u) title_.titleStartTime = t.start;
  return t;
}

void DvdVideoFolderWriter::StartFollowingStream(uint32_t s, const VobuTimes& t) {
  if (vtsi_->GetNextCellNumber() >= kMaxCells) return;
  CloseCell(s - 1);
  if (!t.known) return;
  // Its clock starts anew: the title's time goes on from where the stream
  // before it ended.
  title_.earlierStreamsTicks +=
      title_.latestEndTime >= title_.titleStartTime ? title_.latestEndTime - title_.titleStartTime : 0;
  title_.titleStartTime = t.start;
  title_.cellStartTime = t.start;
  title_.latestEndTime = t.start;
}

void DvdVideoFolderWriter::OpenCell(uint32_t s) {
  title_.cellFirstSector = s;
  title_.cellId = static_cast<uint8_t>(vtsi_->GetNextCellNumber());
  title_.cellVobus = 0;
}

void DvdVideoFolderWriter::SplitCellIfDue(uint32_t s, bool chapterDue) {
  // A cell that holds its budget of VOBUs is closed, and so is a cell that a
  // chapter mark falls into, so that every chapter begins a cell of its own;
  // not once the cell table is full. Chapter 1 is the title's start (cell 1)
  // and splits nothing.
  const bool markInside =
      chapterDue && title_.programs > 0 && title_.cellVobus > 0 && title_.programs < kMaxPrograms;
  if ((title_.cellVobus < title_.vobuBudget && !markInside) || vtsi_->GetNextCellNumber() >= kMaxCells) return;
  const uint32_t closedVobus = title_.cellVobus;
  const uint32_t closedTicks =
      title_.latestEndTime >= title_.cellStartTime ? title_.latestEndTime - title_.cellStartTime : 0;
  CloseCell(s - 1);
  OpenCell(s);
  title_.cellStartTime = title_.latestEndTime;
  // The new cell's budget: as many VOBUs of the closed cell's mean length
  // as the chapter still has room for.
  const int64_t remaining = int64_t(chapterInterval_) - int64_t(title_.ticksSinceMark);
  const uint32_t perVobu = closedVobus ? closedTicks / closedVobus : 0;
  // Navigation times that do not rise give no rate: the budget stays.
  if (remaining >= 0 && uint64_t(remaining) <= kMaxBudgetTicks && perVobu > 0) {
    const uint64_t n = uint64_t(remaining) / perVobu;
    if (n > 0 && n < kDefaultVobuBudget) title_.vobuBudget = std::max<uint32_t>(uint32_t(n), kMinVobuBudget);
  }
}

void DvdVideoFolderWriter::MarkChapter(const VobuTimes& t) {
  // At the cell just opened for it (chapter 1 at cell 1, also when chapters
  // were turned on during the recording).
  if (title_.programs < kMaxPrograms && vtsi_->AddProgram(1, title_.programs == 0 ? 1 : title_.cellId)) {
    tempVmgi_->AddChapter();
    ++title_.programs;
  }
  title_.vobuBudget = kDefaultVobuBudget;
  title_.ticksSinceMark = 0;
  title_.markTime = t.known ? t.start : ~0u;
}

void DvdVideoFolderWriter::RememberVobuLinks(uint8_t* p, uint32_t s) {
  // Pointers back are set right at once, the VOBUs before being known; those
  // ahead once the cell's end is.
  const std::vector<uint32_t>& starts = title_.cellVobuStarts;
  NavPackPatcher::AlignBackwardLinks(p, s, title_.cellFirstSector, starts.data(), starts.size());
  PendingVobu v;
  v.offset = TitleOffset();
  v.links = NavPackPatcher::ReadForwardLinks(p);
  title_.pendingVobus.push_back(v);
  title_.cellVobuStarts.push_back(s);
}

void DvdVideoFolderWriter::CloseTitle() {
  if (title_.discarded) return;
  if (!title_.navGaveRate) {
    // No navigation pack named the standard: the video's own frame rate
    // does (PAL when the stream has no sequence header either).
    title_.pal = title_.videoStandard != kStandardNtsc;
    vtsi_->SetVideoStandard(title_.pal);
  }
  // The title in the temporary VMGI, its length as BCD with frames.
  const uint32_t frame = title_.pal ? kPalFrameTicks : kNtscFrameTicks;
  const uint32_t time = PgcTimeBytes(title_.titleTicks / kTicksPerSecond,
                                     title_.titleTicks % kTicksPerSecond / frame, title_.pal);
  const uint32_t t = tempVmgi_->AddTitle(firstSector_, firstSector_ + title_.largestLastSector,
                                         firstSector_ + title_.titleLastSector, time, 0);
  // The VTSI, the same bytes as IFO and BUP.
  vtsi_->SetStreamAttributes(title_.attributes.Result());
  vtsi_->SetTimeInTicks(true);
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
    title_.discarded = true;
    title_.writeFailed = true;
    return;
  }
  // Attributes and sizes into the temporary VMGI.
  uint8_t area[kAttributeAreaSize] = {};
  vtsi_->FillAttributes(area);
  tempVmgi_->SetTitleSetAttributes(t, area);
  tempVmgi_->SetIfoSectors(t, static_cast<uint32_t>(length / kSectorSize));
  // The title's record in the folder's title information file.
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
                                        title_.titleTicks / (kTicksPerSecond / 1000),
                                        static_cast<uint8_t>(tempVmgi_->GetAngleCount(1)), name);
  // The title stands without its record (the video manager then lists it
  // without its name and length), but the recording did not end as it should.
  if (!builder.WriteTitleInfo(block)) title_.writeFailed = true;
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
                       info.size() >= kTitleInfoTagSize + kTitleInfoBlock &&
                       ::strncasecmp(reinterpret_cast<const char*>(info.data()), FolderVmgiBuilder::kTitleInfoTag,
                                     kTitleInfoTagSize) == 0;
  std::vector<uint8_t> moved = info;
  uint8_t* oldBlock = info.data() + kTitleInfoTagSize;
  uint8_t* newBlock = moved.data() + kTitleInfoTagSize;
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
    title_.discarded = true;
    return S_OK;
  }
  if (request != 0) return QTX_E_NOTPOSSIBLE;
  if (stream_ && TitleOffset() == 0) {
    // Finalising a folder as it stands: the title this writer was opened for
    // holds nothing and never will, so its empty VOB goes.
    ReleaseStream();
    DeleteOwnVobParts();
    title_.discarded = true;
  }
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
