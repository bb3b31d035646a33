// The descriptor files of a Video CD or Super Video CD: INFO, ENTRIES, LOT,
// PSD and, for Super Video CD, TRACKS, built from the MPEG tracks and their
// entry points. Numbers are big-endian, times BCD minutes, seconds and
// frames at 75 frames a second.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

// One MPEG track as the finalising worker describes it.
struct VcdTrackRecord {
  static constexpr uint32_t kMaxEntries = 500;
  uint32_t entries[kMaxEntries] = {};  // start sector of each entry point; entry 0 starts the track
  uint32_t length = 0;                 // sectors
  uint32_t entryCount = 0;
  double playingTime = 0;              // seconds; never filled in, so every time is 00:00:00
  uint32_t videoKind = 2;              // 1 (PAL) or 2 (NTSC)
};

class VcdInfoBuilder {
 public:
  static constexpr uint32_t kMaxTracks = 99;
  // Every entry point is a selection of each play list, whose count is one
  // byte; this also keeps the PSD's 16-bit offsets and ENTRIES in range.
  static constexpr uint32_t kMaxEntries = 255;
  static constexpr size_t kInfoSize = 2048;
  static constexpr size_t kEntriesSize = 2048;
  static constexpr size_t kTracksSize = 2048;
  static constexpr size_t kLotSize = 65536;
  // Sectors before the first MPEG data of a disc: the lead-in's two seconds.
  static constexpr uint32_t kAddressOffset = 150;

  explicit VcdInfoBuilder(bool superVcd);
  virtual ~VcdInfoBuilder();
  VcdInfoBuilder(const VcdInfoBuilder&) = delete;
  VcdInfoBuilder& operator=(const VcdInfoBuilder&) = delete;

  void SetKind(bool superVcd, uint32_t version, uint32_t profile);
  // False, adding nothing, for a 100th track, an entry count of 0 or over
  // 500, an entry past the last CD address, or more than kMaxEntries in all.
  bool AddTrack(const VcdTrackRecord& track);

  uint32_t TrackCount() const { return trackCount_; }
  // E, the entry points of all tracks.
  uint32_t EntryCount() const;
  // L, the bytes of one play list.
  uint32_t ListSize() const;
  // The PSD's size: E x L + 8.
  uint32_t PsdSize() const;

  // Each fills the buffer and answers the bytes written: 2048 (INFO,
  // ENTRIES, TRACKS), 65,536 (LOT), PsdSize (PSD); 0, writing nothing, for
  // a shorter buffer.
  size_t BuildInfo(uint8_t* buffer, size_t size) const;
  size_t BuildEntries(uint8_t* buffer, size_t size) const;
  size_t BuildTracks(uint8_t* buffer, size_t size) const;
  size_t BuildLot(uint8_t* buffer, size_t size) const;
  size_t BuildPsd(uint8_t* buffer, size_t size) const;

  static uint8_t Bcd(uint32_t n);
  // BCD minute, second, frame of sector n.
  static void Msf(uint32_t n, uint8_t out[3]);

 private:
  bool superVcd_;
  uint32_t version_ = 2;
  uint32_t profile_ = 0;
  std::unique_ptr<VcdTrackRecord[]> tracks_;
  uint32_t trackCount_ = 0;
  std::unique_ptr<uint8_t[]> albumId_;  // 256 bytes of album text, zero-filled
  uint32_t volumeCount_ = 1;
  uint32_t volumeNumber_ = 1;
  uint8_t flagA_ = 0;
  uint8_t flagB_ = 0;
};
