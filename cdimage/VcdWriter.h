// The format writer of Video CD (format codes 4, 5) and Super Video CD (6,
// 7): each recording becomes one MPEG track of 2332-byte Form 2 sectors,
// written onto the CD through the sector device or, in image mode, into the
// raw track files of a "DISC_%d" folder under the work folder, one folder per
// recording. Finalize starts the worker that lays down the file-system track
// with the descriptor files and, in image mode, burns the images disc after
// disc.
#pragma once

#include <cstdint>
#include <string>

#include "cdimage/XaSector.h"
#include "filter/FinalizeWorker.h"
#include "filter/FormatWriter.h"

class VcdFinalizeJob;

class VcdWriter : public FormatWriter {
 public:
  static constexpr uint32_t kUnitSize = uint32_t(XaSector::kUnitSize);
  static constexpr uint32_t kPayloadSize = uint32_t(XaSector::kForm2PayloadSize);
  // Sectors of the file-system track in front of the first MPEG track.
  static constexpr uint32_t kFirstTrackSectors = 512;
  // Empty sectors that open every MPEG track.
  static constexpr uint32_t kLeadingEmptySectors = 30;
  static constexpr uint64_t kOneEntryPerTrack = ~uint64_t(0);
  static constexpr uint32_t kSectorsPerMinute = 4500;  // at 75 a second
  static constexpr uint32_t kMaxMinutes = 120;
  static constexpr uint32_t kMaxTrackFiles = 97;

  VcdWriter();
  ~VcdWriter() override;

  HRESULT Open(BSTR target, BSTR folder, uint32_t driveIndex, uint32_t mode) override;
  HRESULT Close() override;
  HRESULT EndRecording() override;
  HRESULT Write(const uint8_t* data, uint32_t length, uint32_t flushFirst) override;
  HRESULT SetRange(int64_t start, int64_t end) override;
  HRESULT BeginRecording() override;
  HRESULT Finalize(uint32_t request) override;
  // Pads a partial payload still carried into a last sector, then the
  // base's flush and session end.
  HRESULT Finish() override;
  HRESULT GetFormatCode(uint32_t* out) override;
  HRESULT SetMaxDuration(uint32_t* minutes) override;

  // "AVSEQnn.DAT" (Video CD) or "AVSEQnn.MPG" (Super Video CD) for n from 1
  // to 99; S_FALSE otherwise.
  HRESULT TrackFileName(uint32_t n, std::string* out) const;
  // The raw track files of image disc d (from 0): how many exist in a row
  // from 00 on, plus 2 (the count a drive's track table gives).
  uint32_t CountImageTracks(uint32_t disc) const;
  // Sectors of the raw file of CD track t (from 2) of image disc d; 0 when
  // missing.
  uint32_t ImageTrackSectors(uint32_t disc, uint32_t track) const;
  // "<work folder>/DISC_<n>/".
  std::string DiscFolder(uint32_t n) const;

  // Inspection for tests and the host.
  uint32_t TrackNumber() const { return trackNumber_; }
  uint32_t CarryFill() const { return carryFill_; }
  uint32_t RecordingCount() const { return recordingCount_; }
  bool ImageMode() const { return imageMode_; }
  bool SuperVcd() const { return superVcd_; }
  uint32_t VideoKind() const { return videoKind_; }
  uint64_t MaxEntrySpacing() const { return maxEntrySpacing_; }
  uint32_t DiscSuffix() const { return discSuffix_; }
  const FinalizeWorker& Worker() const { return worker_; }

 private:
  friend class VcdFinalizeJob;

  // One payload of kPayloadSize bytes as a track sector through the base.
  HRESULT WritePayload(const uint8_t* payload, uint32_t flushFirst);
  HRESULT OpenTrackDevice();

  uint32_t trackNumber_ = 2;
  uint8_t carry_[kPayloadSize] = {};
  uint32_t carryFill_ = 0;
  bool imageMode_ = false;
  uint32_t recordingCount_ = 0;
  uint32_t discSuffix_ = 0;
  FinalizeWorker worker_;
  uint64_t maxEntrySpacing_ = kOneEntryPerTrack;
  std::string imageFolder_;  // the work folder in image mode
  bool superVcd_ = false;
  uint32_t videoKind_ = 2;
  uint32_t version_ = 0;
  uint32_t profile_ = 0;
  uint32_t formatCode_ = kFormatVcd;
  // A track was opened by BeginRecording and not yet ended: only such a
  // recording counts for finalising.
  bool trackOpen_ = false;
};
