// The finalising work of the Video CD writer, run on its worker thread: per
// disc it sets up the drive and the file-system builder, in image mode
// makes sure a rewritable disc is blank, writes the file-system track with
// the descriptor files as Form 1 sectors, in image mode copies the image's
// MPEG tracks onto the disc, and closes the disc; then it asks for the next
// disc while recordings remain. Progress goes to the graph as progress
// events; every component answer is checked, and a failure ends the job
// with Failed.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "components/IDiscDevice.h"
#include "components/IDiscReader.h"
#include "components/IDriveInfo.h"
#include "components/IIsoImageBuilder.h"
#include "platform/ComBase.h"

class FinalizeWorker;
class VcdWriter;
class VcdInfoBuilder;

class VcdFinalizeJob {
 public:
  // Flags and sector bound of the file-system builder for a Video CD.
  static constexpr uint32_t kIsoFlags = 0x900;
  static constexpr uint32_t kIsoMaxSectors = 333748;
  static constexpr uint32_t kInfoSector = 150;
  static constexpr uint32_t kEntriesSector = 151;
  static constexpr uint32_t kLotSector = 152;
  static constexpr uint32_t kPsdSector = 184;
  static constexpr uint32_t kImageSectors = 512;
  static constexpr uint32_t kDataSectorSize = 2048;
  static constexpr uint32_t kEraseWaitMs = 50;
  static constexpr uint32_t kFinalizeWaitMs = 500;

  VcdFinalizeJob(VcdWriter& writer, FinalizeWorker& worker);
  ~VcdFinalizeJob();
  VcdFinalizeJob(const VcdFinalizeJob&) = delete;
  VcdFinalizeJob& operator=(const VcdFinalizeJob&) = delete;

  void Run();

  // The entry spacing, from `spacing` on, that keeps the entry points of
  // the tracks (data lengths in sectors) within `limit`: the smallest
  // spacing that does. All ones stays all ones.
  static uint64_t SpacingWithin(uint64_t spacing, const std::vector<uint32_t>& lengths, uint32_t limit);
  // Entry points of a track of `length` data sectors at `spacing`.
  static uint32_t EntriesOf(uint32_t length, uint64_t spacing);

 private:
  enum class Stage { SetUp, Erase, FirstTrack, CopyTracks, CloseDisc, NextDisc, End };

  Stage SetUp();
  Stage Erase();
  Stage FirstTrack();
  Stage CopyTracks();
  Stage CloseDisc();
  Stage NextDisc();
  Stage Fail();
  Stage Cancel();
  void ReleaseDisc();
  bool AddFile(const std::string& path, uint32_t kind, uint32_t start, uint32_t bytes);

  uint32_t Records() const { return count_; }
  uint32_t TrackStart(uint32_t record) const;
  uint32_t TrackLength(uint32_t record) const;
  void SetRecord(uint32_t record, uint32_t start, uint32_t length);

  VcdWriter& w_;
  FinalizeWorker& worker_;
  ComPtr<IDriveInfo> info_;
  bool attached_ = false;
  ComPtr<IIsoImageBuilder> iso_;
  ComPtr<IDiscDevice> device_;
  ComPtr<IDiscReader> reader_;
  BStr label_;
  uint32_t disc_ = 0;
  std::vector<uint8_t> table_;
  uint32_t count_ = 0;
  std::unique_ptr<uint8_t[]> image_;
  bool failed_ = false;
};
