// The format writer that records DVD-Video into a VIDEO_TS folder on the
// hard disk: each recording becomes one title in a title set of its own
// (VTS_nn_1.VOB ... VTS_nn_9.VOB through the stream storage, then
// VTS_nn_0.IFO and .BUP), the folder's tt.ifo follows every title, and
// finalising writes VIDEO_TS.IFO and .BUP in the caller's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "components/IStreamStorage.h"
#include "dvdvideo/writer/ProbePack.h"
#include "filter/FormatWriter.h"
#include "mpeg/NavPackPatcher.h"

class TempVmgi;
class VtsiBuilder;

class DvdVideoFolderWriter : public FormatWriter {
 public:
  static constexpr uint32_t kNavPackSize = 2048;
  // A title VOB file holds at most this many sectors (under 1 GiB).
  static constexpr uint64_t kVobPartSectors = 0x7FF00;
  static constexpr uint32_t kMaxVobParts = 9;
  static constexpr uint32_t kMaxTitleSets = 99;
  static constexpr uint32_t kMaxPrograms = 99;
  static constexpr uint32_t kMaxCells = 255;
  static constexpr uint32_t kDefaultVobuBudget = 240;
  static constexpr uint64_t kTicksPerMinute = 5400000;
  static constexpr uint64_t kNoChapters = ~uint64_t(0);
  static constexpr uint32_t kNtscFrameTicks = 3003;
  static constexpr uint32_t kPalFrameTicks = 3600;

  DvdVideoFolderWriter();
  ~DvdVideoFolderWriter() override;

  HRESULT Open(BSTR target, BSTR folder, uint32_t driveIndex, uint32_t mode) override;
  HRESULT Close() override;
  HRESULT EndRecording() override;
  HRESULT Write(const uint8_t* data, uint32_t length, uint32_t flushFirst) override;
  HRESULT SetRange(int64_t start, int64_t end) override;
  HRESULT BeginRecording() override { return S_OK; }
  HRESULT Finalize(uint32_t request) override;
  HRESULT Seek(int64_t offset, uint32_t move) override;
  HRESULT GetFormatCode(uint32_t* out) override;
  HRESULT SetMaxDuration(uint32_t* minutes) override;

  // Inspection for tests and the host.
  uint32_t TitleSetNumber() const { return titleSetNumber_; }
  const std::string& Folder() const { return folder_; }
  uint32_t AudioType() const { return stateA; }
  uint32_t PictureSize() const { return stateB; }
  bool TitleFailed() const { return writeFailed_; }

 private:
  HRESULT WriteStream(const uint8_t* data, uint32_t length);
  // ProbePack over each 2048-byte pack of a sample while a type is unknown.
  void ProbePacks(const uint8_t* data, uint32_t length);
  HRESULT OpenPart(uint32_t part);
  void ProcessNavPack(uint8_t* pack);
  // Gives the VOBU that a blank navigation pack began the times its video
  // time stamps show, once all its packs have been seen.
  void CompleteTimelessVobu();
  // Keeps the VOBU's pointers back inside its cell, and remembers those
  // ahead until the cell's end is known.
  void RememberVobuLinks(uint8_t* pack, uint32_t sector);
  // Rewrites, in the VOB, the pointers ahead of the cell's VOBUs that reach
  // past its last sector.
  void BoundCellLinks(uint32_t lastSector);
  // Writes bytes over what the title's VOB parts hold at offset.
  bool RewriteAt(uint64_t offset, const uint8_t* data, uint32_t length);
  void CloseCell(uint32_t lastSector);
  // Closes the open cell, if it holds a sector before s, as the title's last.
  void CloseOpenCell(uint32_t s);
  void CloseTitle();
  void DeleteOwnVobParts();
  void ReleaseStream();
  // Renames the title sets of a folder with gaps in its numbering so that
  // they count 1, 2, ... (and moves their tt.ifo records along).
  bool RenumberTitleSets();
  void Post(uint32_t step, uint32_t value);
  uint32_t CurrentSector() const;
  // The stream offset of the next write: the bytes written so far in this title.
  uint64_t TitleOffset() const;

  // Title state, in the order of the writer's own fields.
  uint8_t cellId_ = 0xFF;
  uint32_t cellVobus_ = 0;
  uint8_t cellsClosed_ = 0;
  uint8_t pal_ = 0;
  uint32_t cellFirstSector_ = 0;
  uint32_t lastCellLastSector_ = 0;
  uint32_t firstSector_ = 0;
  uint32_t titleLastSector_ = 0;
  uint32_t largestLastSector_ = 0;
  uint32_t cellStartTime_ = ~0u;
  uint32_t latestEndTime_ = 0;
  std::unique_ptr<TempVmgi> tempVmgi_;
  std::unique_ptr<VtsiBuilder> vtsi_;
  uint32_t titleSeconds_ = 0;
  uint64_t chapterInterval_ = kNoChapters;
  uint64_t ticksSinceMark_ = 0;
  uint32_t vobuBudget_ = kDefaultVobuBudget;
  uint32_t titleSetNumber_ = 0;
  std::string folder_;  // host path ending in '/'
  ComPtr<IStreamStorage> storage_;
  ComPtr<IStream> stream_;
  uint32_t streamPart_ = 0;  // 1..9 while a stream is open
  bool discarded_ = false;
  // Bookkeeping of our own.
  bool writeFailed_ = false;
  bool titleFull_ = false;
  uint32_t programs_ = 0;
  uint32_t titleStartTime_ = ~0u;  // start time of the title's first VOBU
  uint8_t navCopy_[kNavPackSize] = {};
  // The time stamps of the open VOBU, when its navigation pack gave none.
  struct VobuClock {
    bool timeless = false;
    bool seen = false;
    uint32_t first = 0;
    uint32_t last = 0;
  };
  VobuClock vobuClock_;
  // The VOBUs of the open cell whose pointers ahead may still reach past it.
  struct PendingVobu {
    uint32_t sector = 0;  // of the navigation pack, in the title set
    uint32_t reach = 0;   // the farthest sector a pointer names
    uint64_t offset = 0;  // of the navigation pack in the title's VOB
    NavPackPatcher::ForwardLinks links;
  };
  std::vector<PendingVobu> pendingVobus_;
  uint32_t markTime_ = ~0u;   // start of the VOBU of the last chapter mark
  bool navGaveRate_ = false;  // a navigation pack named the frame rate
  uint32_t videoStandard_ = kStandardUnknown;  // from the first sequence header
};
