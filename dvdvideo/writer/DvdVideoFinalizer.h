// The finalising work of DvdVideoDiscWriter, run on its worker thread: the
// video manager from the disc's temporary VMGI, the VIDEO_TS and AUDIO_TS
// file system through the file-system image builder (written at sector 0),
// VIDEO_TS.IFO at 2304 and its backup, zeros up to the first title set, a
// block after everything recorded that ends the volume with its closing
// anchor, and the closing of the medium, with progress events all the way.
//
// Steps on success: FinalizeStarted, FinalizeProgress 0, 1, 2, 3, then one
// more (from 5, at most 95) for every busy wait of the closing medium, 100,
// FinalizeDone, JobDone. A failure posts Failed and a stop request seen
// before the file system or the writing posts Cancelled, each before JobDone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/IDiscDevice.h"
#include "platform/ComBase.h"

class DvdVideoDiscWriter;
class FinalizeWorker;
class TempVmgi;
class VideoVmg;

class DvdVideoFinalizer {
 public:
  static constexpr uint32_t kImageSectors = 704;
  static constexpr uint32_t kVmgiSector = 0x900;
  static constexpr uint32_t kVmgiBufferBytes = 0x28000;  // 160 KiB: 80 sectors
  static constexpr uint32_t kAfterVmgiSector = 0x950;
  static constexpr uint32_t kZerosBelow = 0x2FE0;
  // A title VOB file holds at most this many sectors.
  static constexpr uint32_t kVobPartSectors = 0x7FF00;
  static constexpr uint32_t kLastProgressValue = 95;

  explicit DvdVideoFinalizer(DvdVideoDiscWriter& writer) : writer_(writer) {}

  void Run(FinalizeWorker& worker);

  // The files of the disc as announced to the file-system builder.
  struct FileExtent {
    std::string path;
    uint32_t start = 0;
    uint32_t bytes = 0;
  };
  static std::vector<FileExtent> Layout(TempVmgi& directory, uint32_t vmgiBytes, uint32_t menuPacks);

 private:
  enum class Outcome { kDone, kFailed, kCancelled };
  Outcome Finish(FinalizeWorker& worker);
  // Renders the writer's menu into path and gives its navigation packs to
  // vmg as menu cells; false (no menu) when there is none or it fails.
  bool RenderMenu(const std::string& path, VideoVmg& vmg, uint32_t* packs);

  DvdVideoDiscWriter& writer_;
};
