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
constexpr uint64_t kNavigationReserve = 1 << 20;
// Larger than any title-set IFO this writer makes; a bigger file is not one.
constexpr uint64_t kMaxIfoBytes = 64u << 20;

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
    : tempVmgi_(new TempVmgi()), recorder_(&audioType, &pictureSize, this) {
  (void)kRegistered;
  recorder_.Reset(tempVmgi_.get());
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
  if (place.number > kMaxTitleSets) {
    // A full folder takes no more titles but can still be finalised.
    folder_ = place.folder;
    return QTX_E_LIMIT;
  }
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
  recorder_.Reset(tempVmgi_.get());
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

HRESULT DvdVideoFolderWriter::Close() {
  if (!stream_ && !storage_) return S_OK;
  // A recording closed without its end (the writer released mid-stream)
  // still ends where its stream ends.
  if (stream_) recorder_.CloseOpenCell(CurrentSector());
  // Every byte of the VOB must be in the file before the title's
  // navigation files describe it.
  if (stream_ && FAILED(stream_->Commit(STGC_DEFAULT))) Title().writeFailed = true;
  ReleaseStream();
  if (Title().writeFailed && !Title().discarded) {
    // A VOB with bytes missing is no title: keep the folder as it was.
    DeleteOwnVobParts();
    Title().discarded = true;
  } else if (Title().cellsClosed > 0) {
    CloseTitle();
  } else if (!Title().discarded) {
    // Nothing became a title: no VOB may stay without its IFO.
    DeleteOwnVobParts();
    Title().discarded = true;
  }
  return Title().writeFailed ? E_FAIL : S_OK;
}

HRESULT DvdVideoFolderWriter::EndRecording() {
  const uint32_t s = CurrentSector();
  FormatWriter::EndRecording();
  recorder_.CloseOpenCell(s);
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
    recorder_.SetChapterInterval(kNoChapters);
  } else if (*minutes >= 1 && *minutes <= 120) {
    recorder_.SetChapterInterval(uint64_t(*minutes) * kTicksPerMinute);
  } else {
    return E_INVALIDARG;
  }
  return S_OK;
}

HRESULT DvdVideoFolderWriter::Write(const uint8_t* data, uint32_t length, uint32_t flushFirst) {
  if (!stream_ || abortFlag || Title().titleFull) return S_FALSE;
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
  recorder_.FeedAttributeProbe(data, length);
  if (nav) {
    // A navigation pack that the last part has no room for begins no VOBU:
    // the title ends before it, and its tables never name it.
    if (TitleOffset() + kNavPackSize > kMaxVobParts * kPartBytes) {
      Title().titleFull = true;
      return S_FALSE;
    }
    std::memcpy(navCopy_, data, kNavPackSize);
    recorder_.ProcessNavPack(navCopy_, TitleOffset());
    HRESULT hr = WriteStream(navCopy_, kNavPackSize);
    if (hr != S_OK) return hr;
    if (length == kNavPackSize) return S_OK;
    recorder_.ProbePacks(data + kNavPackSize, length - kNavPackSize);
    return WriteStream(data + kNavPackSize, length - kNavPackSize);
  }
  recorder_.ProbePacks(data, length);
  return WriteStream(data, length);
}

HRESULT DvdVideoFolderWriter::RefuseDamagedNavPack(const uint8_t* p, uint32_t packInSample) {
  char text[160];
  std::snprintf(text, sizeof text,
                "the navigation pack at pack %llu of the stream is damaged (system header length %u, "
                "PCI length %u, DSI length %u)",
                static_cast<unsigned long long>(TitleOffset() / kSectorSize + packInSample),
                bytes::GetBe16(p + kNavSystemHeaderOffset + 4),
                bytes::GetBe16(p + kNavPciPacketOffset + 4), bytes::GetBe16(p + kNavDsiPacketOffset + 4));
  Title().problem = text;
  Title().writeFailed = true;
  abortFlag = 1;
  return kDamagedNavPack;
}

HRESULT DvdVideoFolderWriter::WriteStream(const uint8_t* data, uint32_t length) {
  while (length > 0) {
    const uint64_t offset = TitleOffset();
    const uint32_t part = static_cast<uint32_t>(offset / kPartBytes) + 1;
    if (part > kMaxVobParts) {
      // Nine parts are all a title set may have: the title ends here.
      Title().titleFull = true;
      return S_FALSE;
    }
    if (part != streamPart_) {
      HRESULT c = stream_->Commit(STGC_DEFAULT);
      if (FAILED(c) || FAILED(OpenPart(part))) {
        Title().writeFailed = true;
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
      Title().writeFailed = true;
      abortFlag = 1;
      return hr;
    }
    position += chunk;
    data += chunk;
    length -= chunk;
  }
  return S_OK;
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

bool DvdVideoFolderWriter::EndRewrites(bool keep) {
  const bool ok = !(keep && earlierPart_ && FAILED(earlierPart_->Commit(STGC_DEFAULT)));
  earlierPart_.Reset();
  earlierPartNumber_ = 0;
  return ok;
}

void DvdVideoFolderWriter::CloseTitle() {
  if (Title().discarded) return;
  // The title in the temporary VMGI, its length as BCD with frames.
  const uint32_t time = recorder_.FinishTitle(kMenuProhibitedOps);
  const uint32_t t = tempVmgi_->AddTitle(firstSector_, firstSector_ + Title().largestLastSector,
                                         firstSector_ + Title().titleLastSector, time, 0);
  // The VTSI, the same bytes as IFO and BUP.
  const size_t size = recorder_.Vtsi().Size(static_cast<uint8_t>(t), tempVmgi_.get());
  std::vector<uint8_t> buffer(size);
  const size_t length =
      size ? recorder_.Vtsi().Write(buffer.data(), buffer.size(), static_cast<uint8_t>(t), tempVmgi_.get()) : 0;
  // A title without its navigation data (refused by the builder, not
  // written, or a temporary VMGI that does not serialise) is no title: take
  // it all away, VOB parts included.
  auto discard = [this] {
    FolderIo::Delete(folder_ + FolderIo::MatchNoCase(folder_, TitleSetName(titleSetNumber_, 0, "IFO")));
    FolderIo::Delete(folder_ + FolderIo::MatchNoCase(folder_, TitleSetName(titleSetNumber_, 0, "BUP")));
    DeleteOwnVobParts();
    Title().discarded = true;
    Title().writeFailed = true;
  };
  if (length == 0 || length > buffer.size() ||
      !FolderIo::Replace(folder_, TitleSetName(titleSetNumber_, 0, "IFO"), buffer.data(), length) ||
      !FolderIo::Replace(folder_, TitleSetName(titleSetNumber_, 0, "BUP"), buffer.data(), length)) {
    discard();
    return;
  }
  // Attributes and sizes into the temporary VMGI, whose image then holds the
  // whole title as a disc would keep it (a folder keeps no copy of it).
  uint8_t area[kAttributeAreaSize] = {};
  recorder_.Vtsi().FillAttributes(area);
  tempVmgi_->SetTitleSetAttributes(t, area);
  tempVmgi_->SetIfoSectors(t, static_cast<uint32_t>(length / kSectorSize));
  std::vector<uint8_t> image(tempVmgi_->Size());
  if (tempVmgi_->Serialise(image.data(), image.size(), 0) == 0) {
    discard();
    return;
  }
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
                                        Title().titleTicks / (kTicksPerSecond / 1000),
                                        static_cast<uint8_t>(tempVmgi_->GetAngleCount(1)), name);
  // The title stands without its record (the video manager then lists it
  // without its name and length), but the recording did not end as it should.
  if (!builder.WriteTitleInfo(block)) Title().writeFailed = true;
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
    Title().discarded = true;
    return S_OK;
  }
  if (request != 0) return QTX_E_NOTPOSSIBLE;
  if (stream_ && TitleOffset() == 0) {
    // Finalising a folder as it stands: the title this writer was opened for
    // holds nothing and never will, so its empty VOB goes.
    ReleaseStream();
    DeleteOwnVobParts();
    Title().discarded = true;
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
