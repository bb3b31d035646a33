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
#include "dvdvideo/writer/StreamAttributeProbe.h"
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

  // Write's answer for a sample that players would take for a navigation
  // pack whose layout does not hold: the recording is refused.
  static constexpr HRESULT kDamagedNavPack = MakeHr(0x8004101Bu);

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
  uint32_t AudioType() const { return audioType; }
  uint32_t PictureSize() const { return pictureSize; }
  bool TitleFailed() const { return title_.writeFailed; }
  // Why the recording was refused ("" when it was not).
  const std::string& Problem() const { return title_.problem; }

 private:
  // Where a new title set goes: its folder, number and first sector.
  struct TitleSetPlace {
    std::string folder;
    uint32_t number = 1;
    uint32_t firstSector = 0;
  };
  // The target as an absolute host folder path ending in '/'; "" when none.
  static std::string TargetFolder(BSTR target);
  static TitleSetPlace FindTitleSetPlace(const std::string& target);
  // Creates the folder and the title set's first VOB part in it.
  HRESULT OpenTitleSet(const ComPtr<IStreamStorage>& storage, const TitleSetPlace& place);
  // Gives every title set of the folder that has its IFO its BUP as well.
  bool CompleteTitleSets();
  HRESULT WriteStream(const uint8_t* data, uint32_t length);
  void FeedAttributeProbe(const uint8_t* data, uint32_t length);
  // Ends the recording over a pack that claims to be a navigation pack but
  // is none: players would read its packets past the pack.
  HRESULT RefuseDamagedNavPack(const uint8_t* pack, uint32_t packInSample);
  // ProbePack over each 2048-byte pack of a sample while a type is unknown.
  void ProbePacks(const uint8_t* data, uint32_t length);
  HRESULT OpenPart(uint32_t part);
  // The times of a VOBU as its navigation pack gives them, or as the VOBUs
  // before it give them when the pack is blank (fromPack false).
  struct VobuTimes {
    bool fromPack = false;
    bool known = false;  // false for a blank first VOBU: nothing is known yet
    uint32_t start = 0;
    uint32_t end = 0;
  };
  // Cell and VOBU bookkeeping and the rewriting of the pack's cell number,
  // times and search pointers, for each navigation pack.
  void ProcessNavPack(uint8_t* pack);
  VobuTimes TakeVobuTimes(const uint8_t* pack);
  void OpenCell(uint32_t sector);
  // Closes the open cell before a program stream that follows another.
  void StartFollowingStream(uint32_t sector, const VobuTimes& times);
  void SplitCellIfDue(uint32_t sector, bool chapterDue);
  void MarkChapter(const VobuTimes& times);
  // Gives the VOBU that a blank navigation pack began the times its video
  // time stamps show, once all its packs have been seen.
  void CompleteTimelessVobu();
  // Sets the VOBU's pointers back right (inside its cell, at VOBUs that are
  // there), and remembers those ahead until the cell's end is known.
  void RememberVobuLinks(uint8_t* pack, uint32_t sector);
  // Rewrites, in the VOB, the pointers ahead of the cell's VOBUs that reach
  // past its last sector or name no VOBU, and their end addresses.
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

  // The time stamps of the open VOBU, when its navigation pack gave none.
  struct VobuClock {
    bool timeless = false;
    bool seen = false;
    uint32_t first = 0;
    uint32_t last = 0;
    uint32_t pictures = 0;
  };
  // A VOBU of the open cell, whose pointers ahead are set right once the
  // cell's end is known.
  struct PendingVobu {
    uint64_t offset = 0;  // of the navigation pack in the title's VOB
    NavPackPatcher::ForwardLinks links;
  };
  // What one recording builds up; a new title starts from a fresh one.
  // Sectors count from the title set's first sector, times are 90 kHz.
  struct TitleState {
    uint8_t cellId = 0xFF;  // of the open cell; 0xFF when none is open
    uint32_t cellVobus = 0;
    uint8_t cellsClosed = 0;
    uint8_t pal = 0;
    uint32_t cellFirstSector = 0;
    uint32_t lastCellLastSector = 0;
    uint32_t titleLastSector = 0;
    uint32_t largestLastSector = 0;
    uint32_t cellStartTime = ~0u;  // all ones until the first VOBU's time is known
    uint32_t latestEndTime = 0;
    uint32_t titleStartTime = ~0u;  // of the program stream being recorded
    uint32_t earlierStreamsTicks = 0;  // length of the program streams before it
    bool lastVobuSaidFinal = false;    // the VOBU before named no next VOBU
    uint32_t titleTicks = 0;  // the closed cells' length
    uint64_t ticksSinceMark = 0;
    uint32_t markTime = ~0u;  // start of the VOBU of the last chapter mark
    uint32_t vobuBudget = kDefaultVobuBudget;
    uint32_t programs = 0;
    bool discarded = false;    // a stop request threw the recording away
    bool writeFailed = false;  // the title or one of its files was lost
    bool titleFull = false;    // the title set's nine VOB parts are full
    bool navGaveRate = false;  // a navigation pack named the frame rate
    uint32_t videoStandard = kStandardUnknown;  // from the first sequence header
    VobuClock vobuClock;
    std::vector<PendingVobu> pendingVobus;
    std::vector<uint32_t> cellVobuStarts;  // their sectors, one for each
    std::string problem;
    StreamAttributeProbe attributes;  // fed the packs of the first VOBUs
  };

  TitleState title_;
  uint32_t firstSector_ = 0;  // of the title set, in the folder's sectors
  uint32_t titleSetNumber_ = 0;
  std::string folder_;  // host path ending in '/'
  uint64_t chapterInterval_ = kNoChapters;
  std::unique_ptr<TempVmgi> tempVmgi_;
  std::unique_ptr<VtsiBuilder> vtsi_;
  ComPtr<IStreamStorage> storage_;
  ComPtr<IStream> stream_;
  uint32_t streamPart_ = 0;  // 1..9 while a stream is open
  // An earlier VOB part opened again while a cell's pointers are rewritten.
  ComPtr<IStream> earlierPart_;
  uint32_t earlierPartNumber_ = 0;
  uint8_t navCopy_[kNavPackSize] = {};
};
