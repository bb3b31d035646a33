/*
 * Ends a recorded DVD-Video disc by building what lies around its title sets and then closing the
 * medium. Run calls Finish and turns its outcome into the last events. Finish queries the drive,
 * has RenderMenu fill a VideoVmg and count the menu's packs, announces the files to the image
 * builder through Layout, and writes. The pack count and the VMGI length decide both the extents
 * that Layout announces and the sectors written later, so the two must stay in step. Nothing goes
 * to the disc before the VMGI and the file system image are ready.
 */
#include "dvdvideo/writer/DvdVideoFinalizer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "components/IDiscReader.h"
#include "components/IDriveInfo.h"
#include "components/IIsoImageBuilder.h"
#include "components/UdfCodec.h"
#include "components/UdfWriter.h"
#include "dvdvideo/ifo/TempVmgi.h"
#include "dvdvideo/ifo/VideoVmg.h"
#include "dvdvideo/menu/MenuBuilder.h"
#include "dvdvideo/writer/DvdVideoDiscWriter.h"
#include "filter/FinalizeWorker.h"
#include "platform/ByteOrder.h"
#include "platform/TempFolder.h"
#include "platform/WinFile.h"

namespace {

constexpr uint32_t kSector = 2048;
constexpr uint32_t kBlockSectors = 16;
constexpr uint32_t kBlockBytes = kBlockSectors * kSector;
constexpr uint32_t kCloseWait = 1000;

// Length of one poll in Finish's wait for the closing medium. Each poll that ends busy also posts
// a progress event, so this value sets the pace of those events too.
uint32_t CompleteWaitMs(uint32_t mediaCode) {
  if (mediaCode == kMediaDvdRam) return 100;
  if (mediaCode == kMediaDvdR || mediaCode == kMediaDvdPlusR) return 2000;
  return 5000;
}

BStr Wide(const std::string& text) { return BStr(AnsiToWide(text.c_str()).c_str()); }

std::string TitleSetFile(uint32_t set, uint32_t part, const char* ext) {
  char name[48];
  std::snprintf(name, sizeof name, "\\VIDEO_TS\\VTS_%02u_%u.%s", set, part, ext);
  return name;
}

}  // namespace

// The sectors given here must match what Finish writes: the VMGI at kVmgiSector, the menu at
// kAfterVmgiSector and the backup straight after the menu, so at 2384 without a menu and at 2484
// with 100 packs.
std::vector<DvdVideoFinalizer::FileExtent> DvdVideoFinalizer::Layout(TempVmgi& d, uint32_t vmgiBytes,
                                                                      uint32_t menuPacks) {
  std::vector<FileExtent> files;
  files.push_back({"\\VIDEO_TS\\VIDEO_TS.IFO", kVmgiSector, vmgiBytes});
  if (menuPacks) files.push_back({"\\VIDEO_TS\\VIDEO_TS.VOB", kAfterVmgiSector, menuPacks * kSector});
  files.push_back({"\\VIDEO_TS\\VIDEO_TS.BUP", kAfterVmgiSector + menuPacks, vmgiBytes});
  for (uint32_t n = 1; n <= d.GetTitleSetCount(); ++n) {
    const uint32_t ifoBytes = d.GetIfoSectors(n) * kSector;
    files.push_back({TitleSetFile(n, 0, "IFO"), d.GetIfoStart(n), ifoBytes});
    uint32_t start = d.GetVobStart(n);
    uint32_t left = d.GetVobSize(n);
    // Parts count from 1, as part 0 names the IFO and BUP. A title set of 600000 sectors gives
    // part 1 with 524032 and part 2 with the other 75968, starting where part 1 ends. A size of 0
    // gives no VOB entry.
    for (uint32_t part = 1; left > 0; ++part) {
      const uint32_t sectors = std::min(left, kVobPartSectors);
      files.push_back({TitleSetFile(n, part, "VOB"), start, sectors * kSector});
      start += sectors;
      left -= sectors;
    }
    files.push_back({TitleSetFile(n, 0, "BUP"), d.GetBupStart(n), ifoBytes});
  }
  return files;
}

// On failure vmg may already hold some cells and packs may be above zero, so the caller has to
// replace both.
bool DvdVideoFinalizer::RenderMenu(const std::string& path, VideoVmg& vmg, uint32_t* packs) {
  *packs = 0;
  MenuBuilder* menu = writer_.Menu();
  if (!menu || FAILED(menu->BuildMenuVob(path))) return false;
  WinFile file;
  if (!file.Open(path, GENERIC_READ, OPEN_EXISTING) || file.Size() <= 0 || file.Size() % kSector) return false;
  // Each VOBU of the menu is a cell of its own, found by its navigation pack.
  std::vector<uint8_t> pack(kSector);
  for (uint32_t n = 0; file.ReadExact(pack.data(), pack.size()); ++n) {
    const uint8_t* p = pack.data();
    // The start codes and lengths pin down the fixed layout of a navigation pack: the PCI packet
    // at 0x26 has 6 header bytes and 0x3D4 of data and so ends at 0x400, where the DSI packet
    // fills the rest of the 2048 bytes.
    const bool nav = bytes::GetBe32(p) == 0x000001BA && bytes::GetBe32(p + 0x26) == 0x000001BF &&
                     bytes::GetBe16(p + 0x2A) == 0x03D4 && bytes::GetBe32(p + 0x400) == 0x000001BF &&
                     bytes::GetBe16(p + 0x404) == 0x03FA;
    if (nav) {
      // These DSI fields give the pack's own sector, the VOB and cell numbers, and the VOBU's end
      // as an offset from that sector: sector 100 with offset 49 makes a cell from 100 to 149.
      const uint32_t lbn = bytes::GetBe32(p + 0x40B);
      if (!vmg.AddMenuCell(bytes::GetBe16(p + 0x41F), p[0x422], lbn, lbn + bytes::GetBe32(p + 0x40F))) return false;
      vmg.AddMenuVobu(lbn);
    }
    *packs = n + 1;
  }
  return *packs > 0 && vmg.HasMenu();
}

// The menu is dropped whatever the outcome and before the closing events are posted. Success adds
// only JobDone here, since Finish has already posted FinalizeDone.
void DvdVideoFinalizer::Run(FinalizeWorker& worker) {
  const Outcome outcome = Finish(worker);
  writer_.DropMenu();
  if (outcome == Outcome::kFailed) worker.Post(kStepFailed, 0);
  if (outcome == Outcome::kCancelled) worker.Post(kStepCancelled, 0);
  worker.Post(kStepJobDone, 0);
}

DvdVideoFinalizer::Outcome DvdVideoFinalizer::Finish(FinalizeWorker& worker) {
  TempVmgi& directory = writer_.Directory();
  BStr drive = Wide(writer_.DriveString());
  const uint32_t index = writer_.DriveIndex();

  // Phase 1: the video manager.
  ComPtr<IDriveInfo> info;
  ComPtr<IDiscReader> reader;
  if (FAILED(CoCreateInstance(CLSID_DriveInfo, nullptr, 7, IID_IDriveInfo, info.ReceiveVoid())) || !info ||
      FAILED(CoCreateInstance(CLSID_DiscReader, nullptr, 7, IID_IDiscReader, reader.ReceiveVoid())) || !reader)
    return Outcome::kFailed;
  uint8_t medium[kMediumRecordSize] = {};
  HRESULT hr = info->Attach(index);
  if (SUCCEEDED(hr)) hr = info->GetMediumInfo(drive.Get(), medium);
  // Detach comes before hr is tested, so a failed query detaches as well; the reader below is
  // closed in the same way.
  info->Detach();
  if (FAILED(hr)) return Outcome::kFailed;
  const uint32_t mediaCode = bytes::GetLe32(medium + kMediumCodeOffset);
  const uint32_t capacity = bytes::GetLe32(medium + kMediumCapacityOffset);
  uint32_t volumeSectors = 0;
  hr = reader->Open(drive.Get(), index);
  if (SUCCEEDED(hr)) hr = reader->GetVolumeSectors(&volumeSectors);
  reader->Close();
  if (FAILED(hr)) return Outcome::kFailed;
  char label[128] = {};
  directory.GetDiscLabel(label);
  label[sizeof label - 1] = 0;
  worker.Post(kStepFinalizeStarted, 0);
  worker.Post(kStepFinalizeProgress, 0);
  // The whole buffer goes to the disc, so the bytes after the VMGI must be zero. Its 80 sectors
  // reach from 2304 exactly to kAfterVmgiSector, 2384.
  std::vector<uint8_t> vmgi(kVmgiBufferBytes, 0);
  std::unique_ptr<VideoVmg> vmg(new VideoVmg());
  // The menu VOB in a folder of our own; a menu that cannot be made, or that
  // leaves no room for the VMGI's backup before the first title set, is
  // left out.
  TempFolder temp("tmp");
  // The writing phase opens this path again, so temp must stay in scope until then.
  const std::string menuPath = temp.valid() ? temp.File("VIDEO_TS.VOB") : std::string();
  uint32_t menuPacks = 0;
  if (!menuPath.empty() && !RenderMenu(menuPath, *vmg, &menuPacks)) {
    vmg.reset(new VideoVmg());
    menuPacks = 0;
  }
  size_t vmgiBytes = vmg->Write(vmgi.data(), vmgi.size(), &directory);
  // Menu and backup share the sectors from 2384 up to 12256: with a VMGI of 10 sectors the menu
  // may have at most 9862 packs. A VMGI that fails with the menu gets a second try without it.
  if (menuPacks && (vmgiBytes == 0 || kAfterVmgiSector + menuPacks + vmgiBytes / kSector > kZerosBelow)) {
    vmg.reset(new VideoVmg());
    menuPacks = 0;
    // Clears what the first attempt wrote, which could otherwise remain behind a shorter VMGI.
    std::fill(vmgi.begin(), vmgi.end(), 0);
    vmgiBytes = vmg->Write(vmgi.data(), vmgi.size(), &directory);
  }
  if (vmgiBytes == 0 || vmgiBytes > vmgi.size()) return Outcome::kFailed;

  // Phase 2: the file system.
  if (worker.StopRequested()) return Outcome::kCancelled;
  ComPtr<IIsoImageBuilder> iso;
  ComPtr<IDiscDevice> device;
  if (FAILED(CoCreateInstance(CLSID_IsoImageBuilder, nullptr, 7, IID_IIsoImageBuilder, iso.ReceiveVoid())) ||
      !iso || FAILED(CoCreateInstance(CLSID_DiscDevice, nullptr, 7, IID_IDiscDevice, device.ReceiveVoid())) ||
      !device)
    return Outcome::kFailed;
  if (FAILED(device->OpenAlt(drive.Get(), index))) return Outcome::kFailed;
  // From here on the device is open: every way out closes it.
  struct Closer {
    // Borrowed from the ComPtr. closer is declared after device and so destroyed first, which
    // means Close runs while the reference is still held.
    IDiscDevice* d;
    ~Closer() { d->Close(); }
  } closer{device.Get()};
  // The volume ends with a block of its own after everything recorded (on a
  // write-once disc where it can be written next), whose last sector holds
  // the closing anchor: readers look for a second anchor in the volume's
  // last sector. A disc without room for it keeps the first anchor alone.
  uint32_t nextWritable = 0;
  if (FAILED(device->GetNextWritable(&nextWritable))) return Outcome::kFailed;
  const uint32_t anchorBlock = std::max(volumeSectors, nextWritable);
  // The first comparison keeps the unsigned subtraction from wrapping. With anchorBlock 500000 and
  // a capacity of at least 500016, the volume ends at 500016 and the closing anchor lies in sector
  // 500015.
  const bool closingAnchor = anchorBlock < capacity && capacity - anchorBlock >= kBlockSectors;
  BStr labelText = Wide(label);
  const uint32_t volumeEnd = closingAnchor ? anchorBlock + kBlockSectors : volumeSectors;
  if (FAILED(iso->Init(kIsoFlagsDvdVideo, labelText.Get(), volumeEnd))) return Outcome::kFailed;
  if (FAILED(iso->AddDirectory(Wide("\\AUDIO_TS").Get()))) return Outcome::kFailed;
  for (const FileExtent& f : Layout(directory, uint32_t(vmgiBytes), menuPacks)) {
    BStr path = Wide(f.path);
    const IsoExtent extent{f.start, f.bytes, 1};
    if (FAILED(iso->AddFile(path.Get(), kIsoFilePlain)) || FAILED(iso->SetExtent(path.Get(), 1, &extent)))
      return Outcome::kFailed;
  }
  worker.Post(kStepFinalizeProgress, 1);

  // Phase 3: writing.
  if (worker.StopRequested()) return Outcome::kCancelled;
  GUID kind{};
  device->GetTargetKind(&kind);
  std::vector<uint8_t> closing(kBlockBytes, 0);
  {
    // Scoped so that these 1.4 MB are freed before the remaining writes; closing is declared
    // outside because it is written much later.
    std::vector<uint8_t> image(size_t(kImageSectors) * kSector, 0);
    if (FAILED(iso->Build(image.data()))) return Outcome::kFailed;
    if (closingAnchor) {
      // The closing anchor is the first one moved to the last sector.
      const uint8_t* first = image.data() + size_t(UdfWriter::kAnchorSector) * kSector;
      size_t tagged = 0;
      std::string why;
      if (!UdfCodec::CheckTag(first, kSector, UdfCodec::kAnchor, UdfWriter::kAnchorSector, &tagged, &why))
        return Outcome::kFailed;
      uint8_t* last = closing.data() + size_t(kBlockSectors - 1) * kSector;
      std::copy(first, first + kSector, last);
      // A UDF tag records the sector it lies in, so a plain copy would not be valid at its new
      // place.
      UdfCodec::Relocate(last, anchorBlock + kBlockSectors - 1);
    }
    if (FAILED(device->WriteSectors(0, uint32_t(image.size()), image.data()))) return Outcome::kFailed;
    if (kind == kTargetKindDvdVideoLayout) {
      // The sequential kind fills the gap before the video manager with
      // copies of the volume's first block.
      for (uint32_t s = kImageSectors; s < kVmgiSector; s += kBlockSectors)
        if (FAILED(device->WriteSectors(s, kBlockBytes, image.data()))) return Outcome::kFailed;
    }
  }
  worker.Post(kStepFinalizeProgress, 2);
  if (FAILED(device->WriteSectors(kVmgiSector, kVmgiBufferBytes, vmgi.data()))) return Outcome::kFailed;
  // s is the next sector to write from here on: past the menu, then the backup, then the zeros.
  uint32_t s = kAfterVmgiSector;
  if (menuPacks) {
    WinFile file;
    if (!file.Open(menuPath, GENERIC_READ, OPEN_EXISTING)) return Outcome::kFailed;
    std::vector<uint8_t> run(kBlockBytes);
    for (uint32_t left = menuPacks; left > 0;) {
      const uint32_t n = std::min(left, kBlockSectors);
      if (!file.ReadExact(run.data(), size_t(n) * kSector) || FAILED(device->WriteSectors(s, n * kSector, run.data())))
        return Outcome::kFailed;
      s += n;
      left -= n;
    }
  }
  // Only the VMGI's own length is written this time, not the whole buffer, at the sector Layout
  // gave for the backup.
  if (FAILED(device->WriteSectors(s, uint32_t(vmgiBytes), vmgi.data()))) return Outcome::kFailed;
  s += uint32_t(vmgiBytes / kSector);
  {
    const std::vector<uint8_t> zeros(kBlockBytes, 0);
    // Whole blocks are written, so when s is not a multiple of 16 sectors away from kZerosBelow
    // the last block ends up to 15 sectors beyond it.
    for (; s < kZerosBelow; s += kBlockSectors)
      if (FAILED(device->WriteSectors(s, kBlockBytes, zeros.data()))) return Outcome::kFailed;
  }
  // The volume size given to Init already counts this block.
  if (closingAnchor && FAILED(device->WriteSectors(anchorBlock, kBlockBytes, closing.data()))) return Outcome::kFailed;
  iso.Reset();
  worker.Post(kStepFinalizeProgress, 3);
  if (FAILED(device->CompleteMedium(1))) return Outcome::kFailed;
  const uint32_t wait = CompleteWaitMs(mediaCode);
  uint32_t progress = 4;
  // Busy means the closing goes on; any other result ends the loop. The value rises before it is
  // posted, so the first busy wait reports 5, and from the 91st on it stays at 95.
  for (hr = device->Wait(wait); hr == QTX_E_BUSY; hr = device->Wait(wait)) {
    if (progress < kLastProgressValue) ++progress;
    worker.Post(kStepFinalizeProgress, progress);
  }
  if (FAILED(hr)) return Outcome::kFailed;
  FinalizeWorker::Sleep(kCloseWait);
  worker.Post(kStepFinalizeProgress, 100);
  worker.Post(kStepFinalizeDone, 0);
  return Outcome::kDone;
}
