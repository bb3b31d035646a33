// Records one program stream onto a rewritable disc in the DVD-VR format:
// the stream goes to the end of DVD_RTAV\VR_MOVIE.VRO with an RDI pack in
// place of the navigation pack that begins each VOBU, a VobInfoBuilder
// describes the new VOB, and Close rebuilds DVD_RTAV\VR_MANGR.IFO from the
// recordings already on the disc plus the new one. A disc is taken only
// when its file system holds the DVD_RTAV tree (a VR_MANGR.IFO, of size 0
// on a freshly formatted disc).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dvdvideo/writer/ProbePack.h"
#include "dvdvideo/writer/StreamAttributeProbe.h"
#include "dvdvideo/writer/VobuVideoClock.h"
#include "dvdvr/DiscFileWriter.h"
#include "dvdvr/VobInfoBuilder.h"
#include "dvdvr/VrMangrModel.h"

class DvdVrWriter : public DiscFileWriter {
 public:
  // Where the movie area begins: sector 16384.
  static constexpr uint64_t kMovieAreaStart = 0x2000000;
  // Where a new VR_MANGR.IFO is placed: sector 512.
  static constexpr uint64_t kManagementFileAddress = 1048576;
  // Room a recording needs beyond the files already on the disc.
  static constexpr uint64_t kSpaceReserve = 1321206;
  // Without 64-bit file sizes a movie file must stay below 4 GiB.
  static constexpr uint64_t kSpaceLimit32 = 0xFFFFF800ull;
  static constexpr uint32_t kDefaultAudioRateCode = 14;
  static constexpr uint64_t kDefaultMaxDuration = 27000000;  // 5 minutes
  static constexpr uint64_t kNone = ~0ull;
  static constexpr uint32_t kTvUnknown = 255;
  // The largest VOBU the time map can give (10 bits of sectors).
  static constexpr uint64_t kMaxVobuSectors = 1023;

  DvdVrWriter();
  ~DvdVrWriter() override;

  // S_OK; S_FALSE for a disc without a DVD-VR tree (no file system, or no
  // VR_MANGR.IFO); a failure for a DVD-VR disc that cannot take the
  // recording (damaged index, full, at a limit of the format).
  HRESULT Open(BSTR target, BSTR folder, uint32_t driveIndex, uint32_t mode) override;
  // Ends the recording when that was not done, then rebuilds VR_MANGR.IFO;
  // a failure (posted as EC_ERRORABORT) leaves the disc's index untouched.
  HRESULT Close() override;
  HRESULT EndRecording() override;
  HRESULT Write(const uint8_t* data, uint32_t length, uint32_t syncPoint) override;
  HRESULT SetRange(int64_t start, int64_t end) override;
  HRESULT SetDiscMenu(uint32_t option) override;
  HRESULT Finish() override;
  HRESULT Finalize(uint32_t request) override;
  HRESULT QueryMediaProperty(uint32_t first, uint32_t copyValue) override;
  HRESULT SetMaxDuration(uint32_t* minutes) override;

  // Inspection for tests.
  uint64_t MovieLocation() const { return movieLocation_; }
  uint64_t SpaceLimit() const { return spaceLimit_; }
  uint32_t AudioRateCode() const { return audioRateCode_; }
  uint32_t AudioType() const { return audioType; }
  bool HasDiscModel() const { return bool(discModel_); }
  bool RecordingEnded() const { return ended_; }

 private:
  // What the RDI packs carry of the medium: its property value, and the copy
  // value the host gave with it.
  uint32_t mediumValue_ = 0;
  uint32_t copyValue_ = 0;

  struct Vobu {
    uint64_t startPtm = kNone;
    uint64_t endPtm = kNone;
    uint64_t startSector = kNone;
    uint32_t firstRefEnd = 0;
  };
  // The times of a VOBU whose navigation pack carries none (a multiplexer
  // that leaves its PCI and DSI blank): taken from its video packets.
  struct VobuClock : VobuVideoClock {
    bool timeless = false;
    uint64_t rdiOffset = kNone;  // of the VOBU's RDI pack in the movie file
    uint32_t rdiStart = 0;       // the start time that pack was given
    uint32_t packs = 0;          // packs of the VOBU after its RDI pack so far
    uint32_t firstRefEnd = 0;    // the pack (from the RDI pack) that holds the second picture start
  };

  HRESULT ReadDisc(IDiscFileSystem* fs, IDiscFileSystem64* fs64);
  HRESULT ReadManagementFile(IDiscFileSystem* fs);
  HRESULT ReadFileSizes(IDiscFileSystem* fs, IDiscFileSystem64* fs64);
  void CompleteMedium();
  HRESULT WriteVobuStart(const uint8_t* pack);
  HRESULT WriteData(const uint8_t* data, uint32_t length);
  void ProbePacks(const uint8_t* data, uint32_t length);
  // The TV system of a VOBU: from its navigation pack, or, when the pack
  // names no frame rate, from the stream's sequence header (kTvUnknown
  // while neither has told it).
  uint32_t TvSystemOf(const uint8_t* pack) const;
  // Whether the TV system is that of the recordings on the disc.
  bool MatchesDisc(uint32_t tvSystem) const;
  // Ends the clock of a timeless VOBU: its times, and, when patchRdi is set
  // and the file system holds the file, its RDI pack's start time.
  void CompleteTimelessVobu(bool patchRdi);
  // EndRecording and Close at once, when the recording cannot go on.
  HRESULT EndAndClose();
  HRESULT RebuildIndex();
  HRESULT WriteIndex(IDiscFileSystem* fs, const VrMangrModel& model);
  void ApplyAttributes();
  bool VobuBegun() const { return vobu_.startPtm != kNone && vobu_.startSector != kNone && vobCount_ > 0; }
  std::u16string PathOf(const char16_t* name) const;
  HRESULT Fail(HRESULT hr);

  std::unique_ptr<VrMangrModel> discModel_;
  BStr volumeText_;
  std::vector<VobInfoBuilder> vobBuilders_;
  uint32_t vobCount_ = 0;
  uint32_t maxVobs_ = 999;
  bool vobPending_ = true;
  Vobu vobu_;
  VobuClock clock_;
  // The aspect ratio and the audio channels, which the stream record tells.
  StreamAttributeProbe attributes_;
  // The builder's last VOBU record was timed by its pictures: its end is
  // corrected to the start of the VOBU after it once that is known.
  bool lastRecordTimeless_ = false;
  uint32_t videoStandard_ = kStandardUnknown;  // of the stream's first sequence header
  uint64_t latestEndPtm_ = kNone;  // end time of the last VOBU whose times are known
  uint32_t vobTvSystem_ = kTvUnknown;  // as far as the recording has told it
  uint64_t movieSize_ = 0, stillSize_ = 0, audioSize_ = 0;
  uint64_t lastRdiPosition_ = kNone;
  uint64_t movieLocation_ = kMovieAreaStart;
  uint64_t spaceLimit_ = 0;
  bool sizeCommitted_ = false;
  uint32_t audioRateCode_ = kDefaultAudioRateCode;
  uint64_t maxDuration_ = kDefaultMaxDuration;
  // The recording has ended (EndRecording ran); later calls do nothing.
  bool ended_ = false;
  // Close has rebuilt the index (or found nothing to add).
  bool closed_ = false;
};
