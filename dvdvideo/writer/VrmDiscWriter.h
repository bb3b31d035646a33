// The format writer of DVD-Video with in-place editing on a rewritable disc:
// the recording manager (VIDEO_RM) beside VIDEO_TS. The program stream goes
// by sectors into one recording area from sector 16,384; the manager, the
// navigation files and the menu go through the disc's file system, each at
// its fixed place, when a recording closes. One writer makes one recording.
//
// Disc layout (2,048-byte sectors): 1,024 VIDEO_RM.DAT, 1,536 VIDEO_RM.IFO,
// 7,168 VIDEO_TS.IFO, 8,192 VIDEO_TS.VOB (the menu), 14,848 VIDEO_TS.BUP,
// 0x3C00 / 0x3D00 / 0x3E00 the title sets' IFOs, from 16,384 the titles of
// all three title sets, then the BUPs. Sectors kept by the writer and the
// models count from 16,384.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "dvdvideo/ifo/VobuAddressMap.h"
#include "dvdvideo/rm/VrmCellCounter.h"
#include "filter/FinalizeWorker.h"
#include "filter/FormatWriter.h"

class MenuBuilder;
class VrmManager;
class VrmVmg;
class VrmVts;
struct IDiscFileSystem;

class VrmDiscWriter : public FormatWriter {
 public:
  static constexpr uint32_t kAreaSector = 16384;
  static constexpr uint64_t kAreaByte = uint64_t(kAreaSector) * 2048;
  // Sectors at the end of the medium that no recording reaches.
  static constexpr uint32_t kTailSectors = 33068;
  static constexpr uint32_t kTitleSets = 3;
  static constexpr uint32_t kDefaultVobusPerCell = 240;
  static constexpr uint32_t kNoDuration = 0xFFFFFFFFu;
  static constexpr uint32_t kProfileUnknown = 255;
  // Fixed places of the files (byte addresses of the volume).
  static constexpr uint32_t kDatAddress = 0x200000;
  static constexpr uint32_t kRmIfoAddress = 0x300000;
  static constexpr uint32_t kVmgIfoAddress = 0xE00000;
  static constexpr uint32_t kMenuVobAddress = 0x1000000;
  static constexpr uint32_t kVmgBupAddress = 0x1D00000;
  static constexpr uint32_t kDatFileSize = 1048576;
  // The sectors before the recording area that BeginRecording clears.
  static constexpr uint32_t kZeroFrom = 0x3E00;

  VrmDiscWriter();
  ~VrmDiscWriter() override;

  HRESULT Open(BSTR target, BSTR folder, uint32_t driveIndex, uint32_t mode) override;
  HRESULT Close() override;
  HRESULT EndRecording() override;
  HRESULT Write(const uint8_t* data, uint32_t length, uint32_t flushFirst) override;
  HRESULT SetRange(int64_t start, int64_t end) override;
  HRESULT SetDiscMenu(uint32_t value) override;
  HRESULT BeginRecording() override;
  HRESULT Finalize(uint32_t request) override;
  HRESULT GetFormatCode(uint32_t* out) override;
  HRESULT QueryMediaProperty(uint32_t a, uint32_t b) override;
  HRESULT SetMaxDuration(uint32_t* minutes) override;
  HRESULT SetRecordMode(uint32_t* mode) override;

  // Classifies the audio of one pack (the first packet after the pack
  // header and an optional system header) into the audio type; E_FAIL for a
  // pack it does not know.
  HRESULT ProbePack(const uint8_t* pack, uint32_t length);
  // Cuts cells, marks chapters and rewrites one navigation pack (2,048
  // bytes, in the writer's own copy) for its place on the disc.
  HRESULT HandleNavPack(uint8_t* pack);
  // Writes the menu VOB, VIDEO_TS, the title sets' IFOs and BUPs, the VOB
  // parts and VIDEO_RM through the file system; the first failure.
  HRESULT WriteManagementFiles();
  // A new thumbnail menu with one button per recorded title.
  HRESULT BuildMenu();
  // The button text of title t: name, playing time, date.
  std::string MakeButtonText(uint32_t title);
  // The finalising worker's body.
  void VrmFinishThread(FinalizeWorker& worker);

  // The models as Open read them and the recording changed them.
  VrmManager& Manager() { return *manager_; }
  VrmVts& TitleSet(uint32_t n) { return *sets_[n - 1]; }
  VrmVmg& VideoManager() { return *vmg_; }
  uint32_t CurrentTitleSet() const { return currentSet_; }
  uint32_t Profile() const { return pictureSize; }
  uint32_t AudioType() const { return audioType; }
  uint32_t VobusPerCell() const { return vobusPerCell_; }
  FinalizeWorker& Worker() { return worker_; }

 private:
  void ResetModels();
  void ResetCellState();
  // Reads what the disc holds into the models: S_OK (also for a disc
  // without a file system), S_FALSE for a disc whose files are
  // inconsistent, or the failure that kept it from being read.
  HRESULT ReadDisc(const std::u16string& drive, uint32_t index);
  // The title set that takes this recording; false when a fourth profile
  // would need a fourth set.
  bool ChooseTitleSet();
  // Whether the recording manager can still list a title that starts
  // where this recording starts (it holds at most 49 records).
  bool HasRoomForTitle() const;
  // The last VOBU ends at the recording's end (a stream cut short).
  void EndLastVobuAt(uint32_t end);
  // The VOBU of that pack (at sector p) ends before sector end: rewritten on the disc.
  void EndVobuAt(uint8_t* pack, uint32_t p, uint32_t end);
  uint32_t ReadProfileSetting() const;
  // Playing times go into the manager's records from the title sets.
  void StoreTitleTimes();
  // Takes out of the VOBU map the disc's VOBUs inside first..last.
  void DropOverwrittenVobus(uint32_t first, uint32_t last);
  HRESULT WriteFiles(IDiscFileSystem* fs);
  std::u16string PathOf(const char* relative) const;
  // Failure at the close: the host learns of it through the aborted stream.
  HRESULT Fail(HRESULT hr);

  std::unique_ptr<VrmManager> manager_;
  std::array<std::unique_ptr<VrmVts>, kTitleSets> sets_;
  std::unique_ptr<VrmVmg> vmg_;
  VobuAddressMap vobus_;
  VrmCellCounter counter_;
  std::unique_ptr<MenuBuilder> menu_;
  std::u16string drive_;
  bool setChosen_ = false;

  bool cellOpen_ = false;
  // The last VOBU named no next one: its stream ended there.
  bool lastVobuSaidFinal_ = false;
  uint32_t cellId_ = 0xFF;
  uint32_t vobusInCell_ = 0;
  // VOBUs since the cell length was last decided: a cell that ends with its
  // stream does not start the count again.
  uint32_t vobusTowardLimit_ = 0;
  uint32_t cellsClosed_ = 0;
  uint32_t cellFirstSector_ = 0;
  uint32_t cellLastSector_ = 0;
  uint32_t titleLastSector_ = 0;
  uint32_t claimedLastSector_ = 0;
  uint32_t currentSet_ = 1;
  uint32_t cellFirstTime_ = 0xFFFFFFFFu;
  uint32_t cellLastTime_ = 0;
  uint32_t maxDuration_ = kNoDuration;
  uint32_t chapters_ = 0;
  uint32_t durationSum_ = 0;
  uint32_t vobusSummed_ = 0;
  uint32_t cellLengthState_ = 0;
  uint32_t vobusPerCell_ = kDefaultVobusPerCell;
  uint8_t navCopy_[2048] = {};
  // The sector (from the recording area's start) of the last navigation
  // pack, whose rewritten bytes navCopy_ still holds.
  uint32_t lastNavSector_ = 0;
  // The last sector that pack says its VOBU takes.
  uint64_t lastNavEnd_ = 0;
  // The pack before it, and the sector where a cut VOBU is to end (0: none).
  uint8_t previousNav_[2048] = {};
  uint32_t cutAt_ = 0;
  FinalizeWorker worker_;
};
