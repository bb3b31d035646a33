/*
 * Burns one disc per pending recording as a chain of stages: Run calls a stage, and the stage
 * returns the one to run next. SetUp fills table_, from which the later stages take positions and
 * lengths: record 0 is the file-system track, records 1 to count_ - 2 are the MPEG tracks, and the
 * loops leave out the last record. Without image mode the MPEG tracks are already on the disc, so
 * Erase and CopyTracks are passed over. Fail and Cancel lead to End, and ReleaseDisc drops the
 * components between discs. The recording count and label suffix live in the VcdWriter.
 */
#include "cdimage/VcdFinalizeJob.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "cdimage/VcdInfoBuilder.h"
#include "cdimage/VcdWriter.h"
#include "cdimage/XaSector.h"
#include "components/CdTrackLayout.h"
#include "filter/FinalizeWorker.h"
#include "platform/ByteOrder.h"

namespace {

constexpr uint32_t kCreateContext = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;
constexpr uint32_t kUnitSize = uint32_t(XaSector::kUnitSize);
constexpr uint32_t kMaxFinalizeProgress = 99;
constexpr size_t kVolumeIdSize = 32;

template <class T>
HRESULT Create(const GUID& clsid, const GUID& iid, ComPtr<T>* out) {
  HRESULT hr = CoCreateInstance(clsid, nullptr, kCreateContext, iid, out->ReceiveVoid());
  // A call that reports success but hands back no object counts as a failure too, so callers may
  // use the pointer after S_OK without a test.
  return FAILED(hr) || !*out ? E_FAIL : S_OK;
}

BStr Wide(const std::string& text) { return BStr(AnsiToWide(text.c_str()).c_str()); }

}  // namespace

// The table has its full size from the start, since GetTrackTable is handed the bare pointer
// without a size and the record accessors do no range check.
VcdFinalizeJob::VcdFinalizeJob(VcdWriter& writer, FinalizeWorker& worker)
    : w_(writer), worker_(worker), table_(kTrackTableMaxRecords * kTrackRecordSize) {}

VcdFinalizeJob::~VcdFinalizeJob() { ReleaseDisc(); }

uint32_t VcdFinalizeJob::TrackStart(uint32_t record) const {
  return bytes::GetLe32(table_.data() + size_t(record) * kTrackRecordSize + kTrackStartOffset);
}

uint32_t VcdFinalizeJob::TrackLength(uint32_t record) const {
  return bytes::GetLe32(table_.data() + size_t(record) * kTrackRecordSize + kTrackLengthOffset);
}

// Clears the record first, so that fields not set here read as zero. The track number is one above
// the index: record 0 describes track 1.
void VcdFinalizeJob::SetRecord(uint32_t record, uint32_t start, uint32_t length) {
  uint8_t* r = table_.data() + size_t(record) * kTrackRecordSize;
  std::memset(r, 0, kTrackRecordSize);
  bytes::PutLe32(r + kTrackNumberOffset, record + 1);
  bytes::PutLe32(r + kTrackStartOffset, start);
  bytes::PutLe32(r + kTrackLengthOffset, length);
}

// Entry points lie at 0, spacing, 2 * spacing and so on while they fall inside the track: 1000
// sectors at 300 give 999 / 300 + 1 = 4 (0, 300, 600, 900), and 900 sectors at 300 give 3, with
// none at the end itself. A spacing of 0, which would divide by zero, an empty track and a spacing
// as long as the track give the start alone.
uint32_t VcdFinalizeJob::EntriesOf(uint32_t length, uint64_t spacing) {
  if (spacing < 1 || length == 0 || spacing >= length) return 1;
  return uint32_t((length - 1) / spacing + 1);
}

// One track of 1000 sectors with spacing 300 and limit 3 has 4 entries; the search between 300 and
// 1000 ends at 334, as 333 still gives 4. With more tracks than the limit no spacing is enough:
// the upper bound comes back, and AddTrack later refuses the surplus.
uint64_t VcdFinalizeJob::SpacingWithin(uint64_t spacing, const std::vector<uint32_t>& lengths, uint32_t limit) {
  auto total = [&lengths](uint64_t s) {
    uint64_t n = 0;
    for (uint32_t l : lengths) n += EntriesOf(l, s);
    return n;
  };
  if (spacing == VcdWriter::kOneEntryPerTrack || total(spacing) <= limit) return spacing;
  // Fewer entries the wider the spacing; at the longest track's length
  // every track has its start alone.
  uint64_t lo = spacing, hi = std::max<uint64_t>(spacing, *std::max_element(lengths.begin(), lengths.end()));
  // A mid that fits stays a candidate and one that does not is ruled out, so lo and hi meet at the
  // smallest fitting spacing. Since mid is below hi, the range shrinks in each round.
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (total(mid) <= limit)
      hi = mid;
    else
      lo = mid + 1;
  }
  return lo;
}

// May run more than once for a disc, since it empties the pointers and clears attached_. Detach
// goes out only after an Attach that succeeded, and before info_ is let go.
void VcdFinalizeJob::ReleaseDisc() {
  if (device_) device_->Close();
  device_.Reset();
  if (reader_) reader_->Close();
  reader_.Reset();
  iso_.Reset();
  if (attached_) info_->Detach();
  attached_ = false;
  info_.Reset();
}

// The zero count gives up the remaining recordings as well; failed_ keeps Run from taking that
// zero for a finished job and posting kStepJobDone.
VcdFinalizeJob::Stage VcdFinalizeJob::Fail() {
  worker_.Post(kStepFailed);
  failed_ = true;
  w_.recordingCount_ = 0;
  return Stage::End;
}

// End is enough to leave Run's loop, and Run clears the recording count itself.
VcdFinalizeJob::Stage VcdFinalizeJob::Cancel() {
  worker_.Post(kStepCancelled);
  failed_ = true;
  return Stage::End;
}

// With no recordings the loop is not entered and the job is reported done at once.
void VcdFinalizeJob::Run() {
  Stage stage = Stage::SetUp;
  while (stage != Stage::End && w_.recordingCount_ > 0) {
    switch (stage) {
      case Stage::SetUp: stage = SetUp(); break;
      case Stage::Erase: stage = Erase(); break;
      case Stage::FirstTrack: stage = FirstTrack(); break;
      case Stage::CopyTracks: stage = CopyTracks(); break;
      case Stage::CloseDisc: stage = CloseDisc(); break;
      case Stage::NextDisc: stage = NextDisc(); break;
      case Stage::End: break;
    }
  }
  // device_ is still set here when a stage broke off; after a good disc CloseDisc has already
  // dropped it. FinishSession must come before ReleaseDisc, which closes the device.
  if (device_) device_->FinishSession();
  ReleaseDisc();
  if (w_.recordingCount_ == 0 && !failed_) worker_.Post(kStepJobDone);
  w_.recordingCount_ = 0;
}

VcdFinalizeJob::Stage VcdFinalizeJob::SetUp() {
  if (FAILED(Create(CLSID_DriveInfo, IID_IDriveInfo, &info_)) ||
      FAILED(Create(CLSID_IsoImageBuilder, IID_IIsoImageBuilder, &iso_)) ||
      FAILED(Create(CLSID_DiscDevice, IID_IDiscDevice, &device_)))
    return Fail();

  std::string label = WideToAnsi(w_.VolumeLabel());
  if (label.empty()) label = w_.superVcd_ ? "SVCD" : "VCD";
  if (w_.discSuffix_ != 0) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "_%02u", unsigned(w_.discSuffix_));
    // The volume identifier holds 32 characters, one for each byte of the
    // label: a long label gives way to the suffix, so that the discs of a
    // set keep names of their own (cut between whole UTF-8 characters).
    const size_t room = kVolumeIdSize > std::strlen(suffix) ? kVolumeIdSize - std::strlen(suffix) : 0;
    if (label.size() > room) {
      // label[cut] is the first byte dropped. A continuation byte there would mean a split
      // character, so the cut moves back to the lead byte: with the suffix _02 room is 29, and a
      // two-byte character at bytes 28 and 29 moves the cut to 28.
      size_t cut = room;
      while (cut > 0 && (static_cast<unsigned char>(label[cut]) & 0xC0) == 0x80) --cut;
      label.resize(cut);
    }
    label += suffix;
  }
  label_ = Wide(label);

  BSTR drive = w_.target.Get();
  if (FAILED(info_->Attach(w_.driveIndex))) return Fail();
  attached_ = true;
  if (FAILED(iso_->Init(kIsoFlags, label_.Get(), kIsoMaxSectors))) return Fail();
  if (FAILED(device_->Open(drive, w_.driveIndex))) {
    // Dropped at once, so that Run's FinishSession and ReleaseDisc's Close do not reach a device
    // that failed to open.
    device_.Reset();
    return Fail();
  }

  std::fill(table_.begin(), table_.end(), 0);
  count_ = 0;
  HRESULT hr = info_->GetTrackTable(drive, &count_, table_.data());
  // Two records leave no index with i + 1 < count_, thus no MPEG track to describe. Track 2 is
  // closed and the table read again, and hr then stands for the second reading. In image mode a
  // failure here does not matter, because the table is rebuilt from the track files.
  if (SUCCEEDED(hr) && count_ == 2) {
    device_->CloseTrack(1, 2, 0);
    std::fill(table_.begin(), table_.end(), 0);
    hr = info_->GetTrackTable(drive, &count_, table_.data());
  }
  if (w_.imageMode_) {
    // The disc as the image folder lays it out: the file-system track, its
    // link sectors, then the raw track files, each holding its own.
    std::fill(table_.begin(), table_.end(), 0);
    count_ = std::min<uint32_t>(w_.CountImageTracks(disc_), kTrackTableMaxRecords);
    // A recording whose track files are gone would make a disc without it.
    if (count_ <= 2) return Fail();
    SetRecord(0, 0, kImageSectors);
    for (uint32_t i = 1; i + 1 < count_; ++i) {
      // A track starts where the one before it ends, with link sectors added in front of the first
      // MPEG track alone: record 1 starts at 512 + kCdTrackLinkSectors. The last record stays
      // zero.
      const uint32_t start = TrackStart(i - 1) + TrackLength(i - 1) + (i == 1 ? kCdTrackLinkSectors : 0);
      SetRecord(i, start, w_.ImageTrackSectors(disc_, i + 1));
    }
  } else if (FAILED(hr)) {
    return Fail();
  }
  // The table holds 100 records whatever count the drive gives.
  count_ = std::min<uint32_t>(count_, kTrackTableMaxRecords);
  if (count_ < 2 || bytes::GetLe32(table_.data() + kTrackWord16Offset) != 0) return Fail();

  // Every track must fit the disc before anything is written.
  uint32_t capacity = 0;
  if (FAILED(device_->GetCapacity(&capacity))) return Fail();
  // The file-system track is the least the disc must hold. The sums are taken in 64 bits, so that
  // a start plus a length cannot wrap and pass as small.
  uint64_t end = kImageSectors;
  for (uint32_t i = 1; i + 1 < count_; ++i) end = std::max<uint64_t>(end, uint64_t(TrackStart(i)) + TrackLength(i));
  if (end > capacity) return Fail();
  // Blanking is for image mode alone: in the other mode it would destroy the MPEG tracks already
  // on this disc.
  return w_.imageMode_ ? Stage::Erase : Stage::FirstTrack;
}

VcdFinalizeJob::Stage VcdFinalizeJob::Erase() {
  BSTR drive = w_.target.Get();
  uint8_t medium[kMediumRecordSize] = {};
  if (FAILED(info_->GetMediumInfo(drive, medium))) return Fail();
  const bool rewritable = bytes::GetLe32(medium + kMediumCodeOffset) == kMediaCdRw;
  if (!rewritable || bytes::GetLe32(medium + kMediumHoldsDataOffset) == 0) return Stage::FirstTrack;

  worker_.Post(kStepEraseStarted);
  // A blanking that does not start leaves the disc as it was, which the
  // check below finds.
  if (SUCCEEDED(info_->StartBlank(drive, 1))) {
    uint32_t done = 0, total = 0;
    // A failing poll ends the loop, whether the blanking is over or went wrong; the medium is read
    // again below to tell the two apart.
    while (SUCCEEDED(info_->PollProgress(drive, kEraseWaitMs, &done, &total))) {
      // Multiplied in 64 bits and held to 100: 150 of 600 gives 25, and a total of 0 gives 0.
      const uint32_t percent = total ? uint32_t(std::min<uint64_t>(uint64_t(done) * 100 / total, 100)) : 0;
      worker_.Post(kStepEraseProgress, percent);
    }
  }
  if (FAILED(info_->GetMediumInfo(drive, medium))) return Fail();
  if (bytes::GetLe32(medium + kMediumHoldsDataOffset) != 0) {
    worker_.Post(kStepDiscNotBlank);
    // The recording count and disc_ stay as they are, so the next disc gets the same recording.
    // This call needs info_, which ReleaseDisc lets go.
    info_->FinishMedium(drive, 1);
    ReleaseDisc();
    return Stage::NextDisc;
  }
  worker_.Post(kStepEraseProgress, 100);
  worker_.Post(kStepEraseDone);
  return Stage::FirstTrack;
}

// Adds the path, then pins it to one extent, start in sectors and size in bytes. The builder is
// thus told where the data lies: the descriptor files inside the image, the MPEG files in tracks
// beyond it.
bool VcdFinalizeJob::AddFile(const std::string& path, uint32_t kind, uint32_t start, uint32_t size) {
  BStr p = Wide(path);
  const IsoExtent extent{start, size, 1};
  return SUCCEEDED(iso_->AddFile(p.Get(), kind)) && SUCCEEDED(iso_->SetExtent(p.Get(), 1, &extent));
}

VcdFinalizeJob::Stage VcdFinalizeJob::FirstTrack() {
  if (worker_.StopRequested()) return Cancel();
  w_.version_ = 2;
  w_.profile_ = 0;
  if (!image_) image_.reset(new uint8_t[size_t(kImageSectors) * kDataSectorSize]);
  // The buffer is kept between discs, so it is cleared to leave nothing of the last disc behind
  // shorter descriptors.
  std::memset(image_.get(), 0, size_t(kImageSectors) * kDataSectorSize);
  uint8_t* image = image_.get();

  // The MPEG data of each track, without the link sectors it ends with.
  std::vector<uint32_t> data;
  // data[i - 1] belongs to record i. A track no longer than its link sectors keeps its whole
  // length, as the unsigned subtraction would wrap.
  for (uint32_t i = 1; i + 1 < count_; ++i)
    data.push_back(TrackLength(i) > kCdTrackLinkSectors ? TrackLength(i) - kCdTrackLinkSectors : TrackLength(i));
  // Too many entry points for the play lists: wider spacing, never a
  // dropped tail.
  const uint64_t spacing = data.empty() ? w_.maxEntrySpacing_
                                        : SpacingWithin(w_.maxEntrySpacing_, data, VcdInfoBuilder::kMaxEntries);

  VcdInfoBuilder info(w_.superVcd_);
  info.SetKind(w_.superVcd_, w_.version_, w_.profile_);
  auto track = std::make_unique<VcdTrackRecord>();
  for (uint32_t i = 1; i + 1 < count_; ++i) {
    *track = VcdTrackRecord();
    const uint32_t start = TrackStart(i);
    track->length = TrackLength(i);
    track->videoKind = w_.videoKind_;
    track->entryCount = EntriesOf(data[i - 1], spacing);
    // EntriesOf keeps the last entry inside the data. With one entry per track j is 0 alone, so
    // the huge spacing does not reach the address.
    for (uint32_t j = 0; j < track->entryCount; ++j) track->entries[j] = uint32_t(start + j * spacing);
    if (!info.AddTrack(*track)) return Fail();
  }
  const uint32_t psdSize = info.PsdSize();
  // The first sector behind the play lists, rounded up: 30 entries make 2408 bytes, which take up
  // sectors 184 and 185, so this is 186.
  const uint32_t tracksSector = kPsdSector + (psdSize + kDataSectorSize - 1) / kDataSectorSize;
  if (tracksSector + 1 > kImageSectors) return Fail();
  const size_t room = size_t(kImageSectors) * kDataSectorSize;
  auto at = [&](uint32_t sector) { return image + size_t(sector) * kDataSectorSize; };
  auto left = [&](uint32_t sector) { return room - size_t(sector) * kDataSectorSize; };
  // The sectors used here must match the extents given to AddFile below, or a directory entry
  // would point at other bytes. A builder answers 0 when its buffer is too small, which fails the
  // job.
  if (!info.BuildInfo(at(kInfoSector), kDataSectorSize) || !info.BuildEntries(at(kEntriesSector), kDataSectorSize) ||
      !info.BuildLot(at(kLotSector), left(kLotSector)) || !info.BuildPsd(at(kPsdSector), left(kPsdSector)) ||
      (w_.superVcd_ && !info.BuildTracks(at(tracksSector), kDataSectorSize)))
    return Fail();

  const char* folders[] = {"\\EXT", "\\SEGMENT", "\\CDDA", "\\CDI", "\\KARAOKE"};
  for (size_t k = 0; k < (w_.superVcd_ ? 2u : 5u); ++k) {
    BStr p = Wide(folders[k]);
    if (FAILED(iso_->AddDirectory(p.Get()))) return Fail();
  }
  const std::string dir = w_.superVcd_ ? "\\SVCD\\" : "\\VCD\\";
  const std::string ext = w_.superVcd_ ? ".SVD" : ".VCD";
  bool ok = AddFile(dir + "INFO" + ext, kIsoFileDescriptor, kInfoSector, VcdInfoBuilder::kInfoSize) &&
            AddFile(dir + "ENTRIES" + ext, kIsoFileDescriptor, kEntriesSector, VcdInfoBuilder::kEntriesSize) &&
            AddFile(dir + "LOT" + ext, kIsoFileDescriptor, kLotSector, VcdInfoBuilder::kLotSize) &&
            AddFile(dir + "PSD" + ext, kIsoFileDescriptor, kPsdSector, psdSize);
  if (ok && w_.superVcd_)
    ok = AddFile(dir + "TRACKS" + ext, kIsoFileDescriptor, tracksSector, VcdInfoBuilder::kTracksSize);
  for (uint32_t i = 1; ok && i + 1 < count_; ++i) {
    std::string name;
    // A success code other than S_OK fails the job too.
    if (w_.TrackFileName(i, &name) != S_OK) return Fail();
    // The size leaves out the link sectors and counts 2048 bytes a sector: 1000 data sectors give
    // 2048000.
    ok = AddFile("\\MPEGAV\\" + name, kIsoFileMpegTrack, TrackStart(i), data[i - 1] * kDataSectorSize);
  }
  if (!ok || FAILED(iso_->Build(image))) return Fail();

  uint8_t unit[kUnitSize];
  // Image sector s goes to disc sector s, which makes the extents given above disc addresses.
  for (uint32_t s = 0; s < kImageSectors; ++s) {
    XaSector::BuildForm1(unit, sizeof unit, XaSector::FileSystemSubHeader(s), at(s), kDataSectorSize);
    if (FAILED(device_->WriteSectors(s, kUnitSize, unit))) return Fail();
  }
  device_->CloseTrack(1, 1, 0);
  return w_.imageMode_ ? Stage::CopyTracks : Stage::CloseDisc;
}

VcdFinalizeJob::Stage VcdFinalizeJob::CopyTracks() {
  if (worker_.StopRequested()) return Cancel();
  worker_.Post(kStepJobStarted);
  if (FAILED(Create(CLSID_DiscReader, IID_IDiscReader, &reader_))) return Fail();
  BStr folder = Wide(w_.DiscFolder(disc_ + 1));
  if (FAILED(reader_->OpenImage(folder.Get(), w_.driveIndex))) {
    reader_.Reset();
    return Fail();
  }
  worker_.Post(kStepWriteStarted);
  worker_.Post(kStepWriteProgress, 100);
  uint64_t total = 0;
  for (uint32_t i = 1; i + 1 < count_; ++i) total += TrackLength(i);
  uint64_t remaining = total;
  uint32_t readSector = 0;
  uint8_t unit[kUnitSize];
  // t is the track number and t - 1 its record: with count_ 4, tracks 2 and 3 come from records 1
  // and 2. The write position is asked for anew for each track, while readSector runs on through
  // the image without a gap.
  for (uint32_t t = 2; t < count_; ++t) {
    uint32_t sector = 0;
    if (FAILED(device_->GetNextWritable(&sector))) return Fail();
    const uint32_t length = TrackLength(t - 1);
    for (uint32_t k = 0; k < length; ++k) {
      if (worker_.StopRequested()) return Cancel();
      if (FAILED(reader_->ReadSectors(readSector, kUnitSize, unit)) ||
          FAILED(device_->WriteSectors(sector, kUnitSize, unit)))
        return Fail();
      ++readSector;
      ++sector;
      --remaining;
      // Counts down from 100 to 0: with 250 of 1000 sectors copied, 750 * 100 / 1000 gives 75.
      worker_.Post(kStepWriteProgress, LONG_PTR(total ? remaining * 100 / total : 0));
    }
    device_->CloseTrack(1, t, 0);
  }
  if (worker_.StopRequested()) return Cancel();
  worker_.Post(kStepWriteProgress, 0);
  worker_.Post(kStepWriteDone);
  return Stage::CloseDisc;
}

// A stop is honoured only up to the first check here; once CompleteMedium is called, the wait runs
// until the device is no longer busy.
VcdFinalizeJob::Stage VcdFinalizeJob::CloseDisc() {
  if (worker_.StopRequested()) return Cancel();
  worker_.Post(kStepFinalizeStarted);
  if (FAILED(device_->CompleteMedium(1))) return Fail();
  uint32_t counter = 0;
  HRESULT hr;
  while ((hr = device_->Wait(kFinalizeWaitMs)) == QTX_E_BUSY) {
    // Not a measure of the work done: it rises by one with each busy answer and holds at 99,
    // leaving the end to kStepFinalizeDone.
    counter = std::min(counter + 1, kMaxFinalizeProgress);
    worker_.Post(kStepFinalizeProgress, counter);
  }
  if (FAILED(hr)) return Fail();
  worker_.Post(kStepFinalizeDone);
  // These move on only once the disc is closed: disc_ picks the next image folder, discSuffix_ the
  // next label.
  --w_.recordingCount_;
  ++disc_;
  ++w_.discSuffix_;
  worker_.Post(kStepDiscDone);
  // The device is finished and dropped here, so Run does not finish it again. ReleaseDisc comes
  // last because FinishMedium still needs info_.
  device_->FinishSession();
  device_->Close();
  device_.Reset();
  if (reader_) reader_->Close();
  reader_.Reset();
  iso_.Reset();
  info_->FinishMedium(w_.target.Get(), 1);
  ReleaseDisc();
  return w_.recordingCount_ == 0 ? Stage::End : Stage::NextDisc;
}

VcdFinalizeJob::Stage VcdFinalizeJob::NextDisc() {
  // Starts over from SetUp, because the components were released before the wait.
  if (!worker_.WaitForNextDisc()) return Cancel();
  return Stage::SetUp;
}
