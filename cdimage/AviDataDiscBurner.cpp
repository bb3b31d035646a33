/*
 * Burns staged AVI recordings as data discs, one recording to a disc, and reports each step
 * through the worker. Run loops over the discs, chooses each label and turns the outcome of
 * BurnDisc into the closing message. BurnDisc takes one disc through opening the device, erasing,
 * building the file system, copying the files and closing. Both work on the writer's staging
 * state: BurnDisc takes the first staged disc, and DiscBurnt moves that position on, so the next
 * pass finds the next recording.
 */
#include "cdimage/AviDataDiscBurner.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "cdimage/AviDataDiscWriter.h"
#include "components/IDiscDevice.h"
#include "components/IDriveInfo.h"
#include "components/IIsoImageBuilder.h"
#include "filter/FinalizeWorker.h"
#include "platform/ByteOrder.h"
#include "platform/WinFile.h"

namespace {

// The file system's sectors, written in one piece.
constexpr uint32_t kImageBytes =
    AviDataDiscBurner::kFirstFileSector * AviDataDiscBurner::kSectorSize;
constexpr uint32_t kCdWaitMs = 500;
constexpr uint32_t kDvdWaitMs = 1500;
constexpr uint32_t kCounterLimit = 99;
// Files of 4 GiB or more need an extent size of more than 32 bits.
constexpr uint64_t kFourGiB = uint64_t(1) << 32;

// Rounds up to whole sectors: 2049 bytes take 2 sectors, 2048 take 1 and an empty file takes none.
uint64_t SectorsOf(uint64_t bytes) {
  return (bytes + AviDataDiscBurner::kSectorSize - 1) / AviDataDiscBurner::kSectorSize;
}

// The components a disc needs, released in order at the end of each disc.
struct DiscSession {
  ComPtr<IDriveInfo> info;
  ComPtr<IIsoImageBuilder> builder;
  ComPtr<IDiscDevice> device;
  ComPtr<IDiscDeviceEx> deviceEx;
  // Each flag is set only after its call has succeeded, so an early return undoes just what was
  // done.
  bool attached = false;
  bool opened = false;

  // Runs on every way out of BurnDisc. The body executes before the members release their
  // references, so the device and the drive information can still be called here.
  ~DiscSession() {
    if (opened) {
      device->FinishSession();
      device->Close();
    }
    if (attached) info->Detach();
  }
};

}  // namespace

std::string AviDataDiscBurner::BaseLabel(const std::string& hostLabel) {
  std::string label;
  for (char c : hostLabel) {
    // One '_' for each character that is not one of them: the bytes after
    // the first of a UTF-8 sequence add none.
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
    const bool legal =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    label += legal ? c : '_';
    // The limit is 25 - 3 = 22 characters, whether or not a suffix follows, so every disc of a job
    // shares the same base.
    if (label.size() == kMaxDiscLabel - kSuffixLength) break;
  }
  return label.empty() ? "Movie" : label;
}

// The count is of recordings still staged, this one included, not of the whole job: three
// recordings with base "Trip" become "Trip_01", "Trip_02" and "Trip". The modulo keeps the suffix
// at the three characters BaseLabel left room for.
std::string AviDataDiscBurner::DiscLabel(const std::string& base, uint32_t discIndex,
                                         uint32_t remaining) {
  if (remaining <= 1) return base;
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "_%02u", unsigned(discIndex + 1) % 100);
  return base + suffix;
}

std::string AviDataDiscBurner::DiscPath(const std::string& label, uint32_t k) {
  char number[16];
  std::snprintf(number, sizeof number, "%02u.avi", unsigned(k + 1) % 100);
  return "\\" + label + "\\" + label + number;
}

void AviDataDiscBurner::Run(FinalizeWorker& worker) {
  const std::string hostLabel = WideToAnsi(writer_.VolumeLabel());
  const std::string base = BaseLabel(hostLabel);
  target_ = WideToAnsi(writer_.TargetDrive());
  // The index d serves only the label; the folder to burn comes from the writer.
  for (uint32_t d = 0;; ++d) {
    if (writer_.StagedCount() == 0) break;
    if (worker.StopRequested()) {
      worker.Post(kStepCancelled);
      writer_.DeleteStaged();
      return;
    }
    const Outcome outcome = BurnDisc(worker, DiscLabel(base, d, writer_.StagedCount()));
    if (outcome == Outcome::Failed) {
      // The failed disc's recording and the later ones stay staged.
      worker.Post(kStepFailed);
      return;
    }
    if (outcome == Outcome::Cancelled) {
      worker.Post(kStepCancelled);
      writer_.DeleteStaged();
      return;
    }
    worker.Post(kStepDiscDone);
    // Tested before the wait, so that no further disc is asked for after the last recording.
    if (writer_.StagedCount() == 0) break;
    if (!worker.WaitForNextDisc()) {
      worker.Post(kStepCancelled);
      writer_.DeleteStaged();
      return;
    }
  }
  worker.Post(kStepJobDone);
}

AviDataDiscBurner::Outcome AviDataDiscBurner::BurnDisc(FinalizeWorker& worker,
                                                       const std::string& label) {
  const bool dvd = procedure_ == Procedure::Dvd;
  const uint32_t disc = writer_.FirstStagedDisc();
  BStr drive(AnsiToWide(target_.c_str()).c_str());
  BStr discLabel(AnsiToWide(label.c_str()).c_str());

  // Stage 1: the components, the image builder and the device.
  DiscSession s;
  if (FAILED(CoCreateInstance(CLSID_DriveInfo, nullptr, CLSCTX_INPROC_SERVER, IID_IDriveInfo,
                              s.info.ReceiveVoid())) ||
      FAILED(CoCreateInstance(CLSID_IsoImageBuilder, nullptr, CLSCTX_INPROC_SERVER,
                              IID_IIsoImageBuilder, s.builder.ReceiveVoid())) ||
      FAILED(CoCreateInstance(dvd ? CLSID_DiscDevice : CLSID_DiscDeviceAlt, nullptr,
                              CLSCTX_INPROC_SERVER, IID_IDiscDevice, s.device.ReceiveVoid())))
    return Outcome::Failed;
  // The extended interface is optional: where it is absent, as it always is for a CD, the plain
  // Open is used and SetWriteParameters is left out.
  if (dvd) s.device->QueryInterface(IID_IDiscDeviceEx, s.deviceEx.ReceiveVoid());
  if (FAILED(s.info->Attach(writer_.DriveIndex()))) return Outcome::Failed;
  s.attached = true;
  // A DVD's files lie beyond a CD's bound; its capacity is checked below.
  if (FAILED(s.builder->Init(kIsoFlagsCd, discLabel.Get(), dvd ? 0xFFFFFFFFu : kCdVolumeSectors)))
    return Outcome::Failed;
  HRESULT hr = s.deviceEx ? s.deviceEx->Open(drive.Get(), writer_.DriveIndex())
                          : s.device->Open(drive.Get(), writer_.DriveIndex());
  if (FAILED(hr)) return Outcome::Failed;
  s.opened = true;
  const uint32_t files = writer_.CountFiles(disc);
  uint32_t sectorSize = kSectorSize;
  if (!dvd) {
    uint32_t blocking = 0;
    if (FAILED(s.device->GetGeometry(&sectorSize, &blocking))) return Outcome::Failed;
    // The file system and the extents are laid out in 2048-byte sectors.
    if (sectorSize != kSectorSize) return Outcome::Failed;
  }

  // Stage 2: erase or format a rewritable disc that holds data.
  worker.Post(kStepJobStarted);
  uint8_t medium[kMediumRecordSize] = {};
  if (FAILED(s.info->GetMediumInfo(drive.Get(), medium))) return Outcome::Failed;
  const uint32_t code = bytes::GetLe32(medium + kMediumCodeOffset);
  const bool holdsData = bytes::GetLe32(medium + kMediumHoldsDataOffset) != 0;
  // The files' layout is known before the disc is touched: a job the disc
  // cannot take fails before a rewritable disc is erased, so that what it
  // holds stays.
  std::vector<uint64_t> sizes(files);
  // Files lie back to back from sector 512, and nextFree ends one past the last of them. Files of
  // 2049 and 2048 bytes start at 512 and 514 and leave nextFree at 515, which is also the capacity
  // the disc needs.
  uint64_t nextFree = kFirstFileSector;
  for (uint32_t k = 0; k < files; ++k) {
    if (!writer_.StagedFileSize(disc, k, &sizes[k])) return Outcome::Failed;
    nextFree += SectorsOf(sizes[k]);
  }
  uint32_t capacity = 0;
  if (FAILED(s.device->GetCapacity(&capacity)) || capacity < nextFree) return Outcome::Failed;
  if (!dvd && nextFree > kCdVolumeSectors) return Outcome::Failed;
  if (!dvd && code == kMediaCdRw && holdsData) {
    worker.Post(kStepEraseStarted);
    if (FAILED(s.info->StartBlank(drive.Get(), 1))) return Outcome::Failed;
    uint32_t done = 0, total = 0;
    while (SUCCEEDED(s.info->PollProgress(drive.Get(), 50, &done, &total)))
      worker.Post(kStepEraseProgress, total ? LONG_PTR(uint64_t(done) * 100 / total) : 0);
    worker.Post(kStepEraseProgress, 100);
    worker.Post(kStepEraseDone);
  } else if (dvd && holdsData &&
             (code == kMediaDvdRw || code == kMediaDvdRam || code == kMediaDvdPlusRw)) {
    worker.Post(kStepEraseStarted);
    if (FAILED(s.info->StartFormat(drive.Get(), discLabel.Get(), 1))) return Outcome::Failed;
    // The format poll asks for no figures, so the progress is a count of polls. It stops at 99,
    // which keeps 100 for the end of the loop.
    uint32_t counter = 0;
    while (SUCCEEDED(s.info->PollProgress(drive.Get(), 250, nullptr, nullptr))) {
      if (counter < kCounterLimit) ++counter;
      worker.Post(kStepEraseProgress, counter);
    }
    worker.Post(kStepEraseProgress, 100);
    worker.Post(kStepEraseDone);
  }

  // Stage 3: the file system.
  if (worker.StopRequested()) return Outcome::Cancelled;
  // Repeats the sizing walk from the same start and sizes. The extents recorded here must match
  // the order in which stage 4 writes the files, since that stage only counts sectors upwards and
  // never looks at the extents.
  nextFree = kFirstFileSector;
  for (uint32_t k = 0; k < files; ++k) {
    const BStr path(AnsiToWide(DiscPath(label, k).c_str()).c_str());
    if (FAILED(s.builder->AddFile(path.Get(), kIsoFilePlain))) return Outcome::Failed;
    // Keeps the narrowing of nextFree to 32 bits below from losing bits.
    if (nextFree + SectorsOf(sizes[k]) > 0xFFFFFFFFu) return Outcome::Failed;
    // The comparison is strict because a size of exactly 4 GiB would become 0 when cast to 32
    // bits.
    if (sizes[k] < kFourGiB) {
      const IsoExtent extent{uint32_t(nextFree), uint32_t(sizes[k]), 1};
      hr = s.builder->SetExtent(path.Get(), 1, &extent);
    } else {
      hr = s.builder->SetExtent64(path.Get(), uint32_t(nextFree), sizes[k]);
    }
    if (FAILED(hr)) return Outcome::Failed;
    nextFree += SectorsOf(sizes[k]);
  }
  if (dvd) {
    if (FAILED(s.device->SetWriteSize(uint32_t((nextFree + 2048) / 2)))) return Outcome::Failed;
    // The size is rounded up to a multiple of 16 sectors: 515 becomes 528.
    if (s.deviceEx && FAILED(s.deviceEx->SetWriteParameters(drive.Get(), 2, 8,
                                                            uint32_t((nextFree + 15) / 16 * 16))))
      return Outcome::Failed;
  }
  // Build needs the files and extents added above. The image is 512 * 2048 = 1,048,576 bytes and
  // fills sectors 0 to 511, so the first file follows without a gap.
  std::vector<uint8_t> image(kImageBytes, 0);
  if (FAILED(s.builder->Build(image.data()))) return Outcome::Failed;
  if (FAILED(s.device->WriteSectors(0, kImageBytes, image.data()))) return Outcome::Failed;

  // Stage 4: the files' data, sector by sector.
  if (worker.StopRequested()) return Outcome::Cancelled;
  worker.Post(kStepWriteStarted);
  // Write progress counts down, unlike the erase progress. The total includes the 512 file system
  // sectors, which are not subtracted: with 512 file sectors in a total of 1024, the loop goes
  // from 99 to 50, and 0 is posted after it.
  worker.Post(kStepWriteProgress, 100);
  const uint64_t total = nextFree;
  uint64_t remaining = total;
  uint32_t sector = kFirstFileSector;
  std::vector<uint8_t> data(sectorSize);
  for (uint32_t k = 0; k < files; ++k) {
    WinFile file;
    if (!file.Open(writer_.StagedFilePath(disc, k), GENERIC_READ, OPEN_EXISTING))
      return Outcome::Failed;
    // An empty file skips this loop and uses no sector, in agreement with SectorsOf. A stop is
    // checked before each sector, so it takes effect within one sector's work.
    for (uint64_t left = sizes[k]; left > 0;) {
      if (worker.StopRequested()) return Outcome::Cancelled;
      const size_t want = size_t(left < sectorSize ? left : sectorSize);
      // The last sector is padded with zeros.
      std::memset(data.data(), 0, data.size());
      if (!file.ReadExact(data.data(), want)) return Outcome::Failed;
      if (FAILED(s.device->WriteSectors(sector, sectorSize, data.data()))) return Outcome::Failed;
      ++sector;
      --remaining;
      left -= want;
      worker.Post(kStepWriteProgress, LONG_PTR(remaining * 100 / total));
    }
  }
  if (worker.StopRequested()) return Outcome::Cancelled;
  worker.Post(kStepWriteProgress, 0);
  worker.Post(kStepWriteDone);

  // Stage 5: close the disc.
  if (worker.StopRequested()) return Outcome::Cancelled;
  worker.Post(kStepFinalizeStarted);
  uint32_t wait = kCdWaitMs;
  if (dvd) {
    wait = kDvdWaitMs;
    // For these two media the wait depends on the amount written: up to 262,015 sectors it is
    // 5000, from 262,016 on it is 2000.
    if (code == kMediaDvdRw || code == kMediaDvdR) wait = 2 * nextFree < 524032 ? 5000 : 2000;
  }
  // From here on BurnDisc no longer checks for a stop, so closing the disc runs until it succeeds
  // or fails.
  hr = s.device->CompleteMedium(1);
  if (FAILED(hr)) return Outcome::Failed;
  uint32_t counter = 0;
  // Only the busy code repeats the wait; success and every other failure leave the loop and are
  // told apart below it.
  while ((hr = s.device->Wait(wait)) == QTX_E_BUSY) {
    if (counter < kCounterLimit) ++counter;
    worker.Post(kStepFinalizeProgress, counter);
  }
  if (FAILED(hr)) return Outcome::Failed;
  worker.Post(kStepFinalizeDone);
  // Cleared before the device is closed by hand, because the destructor would otherwise close it
  // again through a pointer that has been reset. The attached flag stays set: FinishMedium still
  // needs the drive information, and the destructor detaches it afterwards.
  s.opened = false;
  s.device->FinishSession();
  s.device->Close();
  s.device.Reset();
  s.builder.Reset();
  s.info->FinishMedium(drive.Get(), 1);
  // The disc is closed: its files are no longer needed.
  writer_.DiscBurnt();
  return Outcome::DiscDone;
}
