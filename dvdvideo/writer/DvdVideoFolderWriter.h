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
#include "dvdvideo/ifo/SpaceBitmap.h"
#include "dvdvideo/writer/ProbePack.h"
#include "dvdvideo/writer/StreamAttributeProbe.h"
#include "dvdvideo/writer/TitleRecorder.h"
#include "filter/FormatWriter.h"
#include "mpeg/NavPackPatcher.h"

class TempVmgi;
class VtsiBuilder;

class DvdVideoFolderWriter : public FormatWriter, private TitleRecorder::VobRewriter {
 public:
  static constexpr uint32_t kNavPackSize = TitleRecorder::kNavPackSize;
  // A title VOB file holds at most this many sectors (under 1 GiB).
  static constexpr uint64_t kVobPartSectors = 0x7FF00;
  static constexpr uint32_t kMaxVobParts = 9;
  static constexpr uint32_t kMaxTitleSets = 99;
  static constexpr uint32_t kMaxPrograms = TitleRecorder::kMaxPrograms;
  static constexpr uint32_t kMaxCells = TitleRecorder::kMaxCells;
  static constexpr uint32_t kDefaultVobuBudget = TitleRecorder::kDefaultVobuBudget;
  static constexpr uint64_t kTicksPerMinute = TitleRecorder::kTicksPerMinute;
  static constexpr uint64_t kNoChapters = TitleRecorder::kNoChapters;
  static constexpr uint32_t kNtscFrameTicks = TitleRecorder::kNtscFrameTicks;
  static constexpr uint32_t kPalFrameTicks = TitleRecorder::kPalFrameTicks;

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
  bool TitleFailed() const { return Title().writeFailed; }
  // Why the recording was refused ("" when it was not).
  const std::string& Problem() const { return Title().problem; }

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
  // Ends the recording over a pack that claims to be a navigation pack but
  // is none: players would read its packets past the pack.
  HRESULT RefuseDamagedNavPack(const uint8_t* pack, uint32_t packInSample);
  HRESULT OpenPart(uint32_t part);
  // Writes bytes over what the title's VOB parts hold at offset.
  bool RewriteAt(uint64_t offset, const uint8_t* data, uint32_t length) override;
  bool EndRewrites(bool keep) override;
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

  TitleRecorder::TitleState& Title() { return recorder_.State(); }
  const TitleRecorder::TitleState& Title() const { return recorder_.State(); }

  uint32_t firstSector_ = 0;  // of the title set, in the folder's sectors
  uint32_t titleSetNumber_ = 0;
  std::string folder_;  // host path ending in '/'
  std::unique_ptr<TempVmgi> tempVmgi_;
  // The space bitmap that goes with a temporary VMGI on a disc; the disc
  // writer fills it, a folder needs none, so this writer only holds it.
  SpaceBitmap spaceBitmap_;
  TitleRecorder recorder_;
  ComPtr<IStreamStorage> storage_;
  ComPtr<IStream> stream_;
  uint32_t streamPart_ = 0;  // 1..9 while a stream is open
  // An earlier VOB part opened again while a cell's pointers are rewritten.
  ComPtr<IStream> earlierPart_;
  uint32_t earlierPartNumber_ = 0;
  uint8_t navCopy_[kNavPackSize] = {};
};
