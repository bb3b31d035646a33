// The recording manager of a rewritable DVD-Video disc: the model of
// VIDEO_RM\VIDEO_RM.IFO (title records in sector order, chapter entries and a
// small header) and of the scratch record of VIDEO_RM\VIDEO_RM.DAT (the audio
// type of every title). It is also the title directory from which the
// editable video manager and title sets build the VIDEO_TS side.
//
// Sectors in records and entries count from sector 16,384 of the disc, the
// first sector of the recording area. Titles count from 1; title t above the
// record count N stands for record t - N (the second listing).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "dvdvideo/ifo/TitleDirectory.h"
#include "platform/Clock.h"

class VrmManager : public TitleDirectory {
 public:
  static constexpr size_t kImageSize = 32768;
  static constexpr size_t kScratchSize = 452;
  static constexpr size_t kScratchTagSize = 16;
  static constexpr size_t kScratchFileSize = kScratchTagSize + kScratchSize;  // 468
  static constexpr uint32_t kMaxRecords = 49;
  static constexpr uint32_t kMaxChapterEntries = 253;
  static constexpr uint32_t kMaxTitleSets = 3;
  static constexpr size_t kRecordSize = 512;
  static constexpr size_t kChapterEntrySize = 16;
  static constexpr size_t kNameSize = 64;
  // Offsets in the image.
  static constexpr size_t kStandardAt = 64;
  static constexpr size_t kSaveDateAt = 71;
  static constexpr size_t kMenuValueAt = 320;
  static constexpr size_t kRecordCountAt = 1024;
  static constexpr size_t kChapterCountAt = 2048;
  static constexpr size_t kChapterEntriesAt = 2080;
  static constexpr size_t kRecordsAt = 6144;
  // Offsets in a title record.
  static constexpr size_t kKindAt = 0;
  static constexpr size_t kDateAt = 7;
  static constexpr size_t kPlaybackTimeAt = 16;
  static constexpr size_t kLastSectorAt = 28;
  static constexpr size_t kChaptersAt = 32;
  static constexpr size_t kStartFlagAt = 53;
  static constexpr size_t kFirstSectorAt = 56;
  static constexpr size_t kNameLengthAt = 61;
  static constexpr size_t kSecondNameLengthAt = 63;
  static constexpr size_t kNameAt = 64;
  static constexpr size_t kSecondNameAt = 128;
  static constexpr char kEmptyTitleName[] = "Empty Title";

  VrmManager();

  // Replaces the image by the file's first 32,768 bytes. False, the model
  // unchanged, when the data is missing or shorter than the image, the tag
  // is wrong, or the file is inconsistent: a record count outside 1..49, more
  // than 253 chapter entries, or titles whose sectors are not in ascending
  // order (or one ending at sector 0).
  bool Parse(const uint8_t* data, size_t length);
  // The scratch record after the tag of VIDEO_RM.DAT; false, unchanged, when
  // the data is missing, shorter than tag and record, or the tag is wrong.
  bool LoadScratch(const uint8_t* data, size_t length);
  // Stamps the save date and copies the image out; 32,768, or 0 when the
  // buffer is missing or smaller.
  size_t Serialize(uint8_t* buffer, size_t capacity);
  // Tag and scratch record; 468, or 0 when the buffer is missing or smaller.
  size_t SaveScratch(uint8_t* buffer, size_t capacity) const;
  bool IsScratchLoaded() const { return scratchLoaded_ != 0; }

  // 0 NTSC, 1 PAL, 3 not yet known; other codes are refused.
  bool SetVideoStandard(uint8_t code);
  uint8_t GetVideoStandard() const { return uint8_t(image_[kStandardAt] >> 6); }
  bool SetMenuValue(uint16_t value);
  uint16_t GetMenuValue() const;
  void SetDoubleTitles(uint8_t flag) { doubleTitles_ = flag; }
  uint8_t GetDoubleTitles() const { return doubleTitles_; }
  uint32_t GetRecordCount() const { return image_[kRecordCountAt]; }

  // Places a new title by its sectors, cutting or dropping the older titles
  // it overwrites (reservedLast: the last sector the recording claims).
  // Chapter entries that predate this recording and lie in first..reservedLast
  // are removed, and a cut title's chapter count is taken again from the
  // entries left in its range. False when the title could not be placed
  // (the record table is full, or first lies after last).
  bool AddTitle(uint32_t first, uint32_t last, uint32_t reservedLast, uint8_t chapters, uint8_t titleSet);
  // Inserts an entry in sector order; false (nothing done) when the table
  // already holds 253 entries.
  bool AddChapterEntry(uint8_t cellId, uint8_t kind, uint32_t sector, uint32_t vobuSectors);
  uint32_t GetChapterEntryCount() const { return image_[kChapterCountAt]; }
  // Cell id of chapter entry i (0-based, sector order); 0 past the table.
  uint8_t GetChapterEntryCellId(uint32_t index) const;
  uint32_t GetChapterEntrySector(uint32_t index) const;

  uint32_t GetNextFreeSector() const;
  void GetLastRecordedSector(uint32_t titleSet, uint32_t* first, uint32_t* last) const;
  // The record number of title t (t > N stands for t - N).
  uint32_t MapTitle(uint32_t title) const;
  bool IsTitleEmpty(uint32_t title) const;
  uint8_t GetTitleKind(uint32_t title) const;
  // The title's name without a terminator, at most 64 bytes, into a buffer of
  // capacity bytes (the caller clears it); "Empty Title" with its terminator
  // for a title not recorded. False for t outside 1..N or a missing buffer.
  bool GetTitleName(uint32_t title, char* buffer, size_t capacity) const;
  uint8_t GetTitleStart(uint32_t title, uint32_t* first) const;
  bool GetTitleSectorRange(uint32_t title, uint32_t* first, uint32_t* last) const;
  bool GetTitlePlaybackTime(uint32_t title, uint8_t* out4) const;
  bool GetTitleDate(uint32_t title, uint8_t* out5) const;
  bool SetTitlePlaybackTime(uint32_t title, uint64_t ticks);
  bool SetTitleAudioType(uint32_t title, uint8_t type);
  uint32_t GetTitleAudioStream(uint32_t title) const;
  uint32_t HasTitle(uint32_t title) const { return GetRecordCount() >= title ? 1 : 0; }
  // Record number of the j-th record of the set in the title-set map; flag 1
  // for the first listing, 0 for the second (j above the set's count); 255
  // when none.
  uint32_t FindTitleOfSet(uint32_t titleSet, uint32_t j, uint8_t* flag) const;
  // Clamped to 1..3.
  void SetTitleSetCount(uint32_t count);
  // Record 1..49 and set 1..3; false (nothing done) otherwise.
  bool SetTitleSetOfTitle(uint32_t record, uint8_t titleSet);
  // Picture-size code of set 1..3 (0 outside).
  // The picture-size code (0 720 wide, 2 352 wide, 3 352 x 240 or 288) in
  // byte 1 of a title set's video attributes: the resolution field, bits
  // 3-2, as players read it.
  static uint8_t PictureSizeBits(uint32_t code);
  static uint32_t PictureSizeOf(uint8_t videoByte1);
  uint8_t GetPictureSizeCode(uint32_t titleSet) const;
  void SetPictureSizeCode(uint32_t titleSet, uint8_t code);
  // Title record t (1..49), or null; the image itself.
  const uint8_t* GetTitleRecord(uint32_t record) const;
  const uint8_t* Image() const { return image_.data(); }
  const uint8_t* Scratch() const { return scratch_.data(); }

  // TitleDirectory
  uint32_t GetTitleSetCount() override { return titleSetCount_; }
  uint32_t GetTitleCount() override;
  uint32_t GetTitleOfTitleSet(uint32_t titleSet, uint32_t n) override;
  uint32_t GetTitleNumberInSet(uint32_t title) override;
  uint32_t GetTitleSetOfTitle(uint32_t title) override;
  uint32_t GetTitleCountOfSet(uint32_t titleSet) override;
  uint32_t GetPartTotalOfSet(uint32_t titleSet) override { return GetTitleCountOfSet(titleSet); }
  uint32_t GetPartCount(uint32_t title) override;
  uint8_t GetTitleType(uint32_t title) override;
  uint32_t GetAngleCount(uint32_t) override { return 1; }
  uint32_t GetTitleSetStartSector(uint32_t titleSet) override;
  uint32_t GetTitleSetLastSector(uint32_t titleSet) override;
  uint32_t GetTitleVobsStart(uint32_t titleSet) override;
  void GetTitleSetAttributes(uint32_t titleSet, uint8_t* area) override;

  // The fixed sector of set 1..3's VTS_%02d_0.IFO: 0x3C00, 0x3D00, 0x3E00.
  static uint32_t FixedIfoSector(uint32_t titleSet);

 private:
  uint8_t* Record(uint32_t record) { return image_.data() + kRecordsAt + kRecordSize * (record - 1); }
  const uint8_t* Record(uint32_t record) const {
    return image_.data() + kRecordsAt + kRecordSize * (record - 1);
  }
  void WriteNewRecord(uint8_t* rec, uint32_t position, uint32_t first, uint32_t last, uint8_t chapters,
                      const SYSTEMTIME& now) const;
  uint32_t CountEntriesInRange(uint32_t first, uint32_t last) const;
  void RemoveChapterEntry(uint32_t index);

  std::array<uint8_t, kImageSize> image_{};
  std::array<uint8_t, kScratchSize> scratch_{};
  uint32_t scratchLoaded_ = 0;
  uint8_t doubleTitles_ = 1;
  uint8_t titleSetCount_ = 1;
  std::array<uint8_t, kMaxTitleSets> pictureSizeCodes_{};
  std::array<uint8_t, kMaxRecords> titleSetMap_{};
  // In memory only: entries added since the last AddTitle or Parse, which the
  // next AddTitle keeps inside its claimed range.
  std::array<uint8_t, kMaxChapterEntries> newEntry_{};
};
