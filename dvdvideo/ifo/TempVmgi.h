// The temporary video manager information ("DVDV-TMPVMGI") that the DVD-Video
// writers carry from recording to recording until the disc is finalised: one
// record per title set (where its IFO, VOB and BUP lie, its size, its
// attributes) and one per title (number, chapters, time, date, name). Title n
// is the only title of title set n.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <vector>

#include "dvdvideo/ifo/TitleDirectory.h"

class TempVmgi : public TitleDirectory {
 public:
  static constexpr size_t kHeaderSize = 512;
  static constexpr size_t kSetRecordSize = 128;
  static constexpr size_t kTitleRecordSize = 192;
  static constexpr size_t kOldHeaderSize = 256;
  static constexpr size_t kOldRecordSize = 256;
  static constexpr uint32_t kMaxTitleSets = 99;
  static constexpr uint32_t kMaxChapters = 99;
  static constexpr uint32_t kFirstTitleSetSector = 12288;
  static constexpr uint32_t kVmgStartSector = 2304;
  static constexpr uint32_t kBitmapSector = 0x700;
  static constexpr size_t kAttributeAreaSize = 768;

  TempVmgi();
  ~TempVmgi() override;

  // The local clock used for the dates and title names; tests set their own.
  void SetClock(std::function<std::tm()> clock) { clock_ = std::move(clock); }

  // False for a missing image, one without the tag, or a short or
  // inconsistent one (counts above 99, records outside the image); the
  // object is then unchanged.
  bool Parse(const uint8_t* image, size_t length);
  // 512 + 128 x sets + 192 x titles.
  size_t Size() const;
  // Stamps the date, sets the space-bitmap fields, copies the image; its
  // length, or 0 when the buffer is missing or too small.
  size_t Serialise(uint8_t* buffer, size_t capacity, uint32_t bitmapLength);

  // Appends a title set and its title; the new title-set number, or 0 when
  // the directory already holds 99.
  uint32_t AddTitle(uint32_t start, uint32_t endAbs, uint32_t lastAbs, uint32_t time, uint32_t base);
  // Counts a chapter of the title being recorded (at most 99, the programs a
  // chain takes: call it only for a program the title-set builder accepted);
  // answers the count.
  uint32_t AddChapter();
  // Only for the last title set.
  void SetIfoSectors(uint32_t titleSet, uint32_t sectors);
  void SetTitleSetAttributes(uint32_t titleSet, const uint8_t* area);
  void SetDiscLabel(const char* text);
  // Copies the label (at most 127 characters and the zero) into 128 bytes.
  void GetDiscLabel(char* destination) const;
  // Copies the two 128-byte menu background paths.
  void GetMenuTexts(char* first, char* second) const;

  // 2 without title sets, else bits 5-4 of the last set's video attributes.
  uint32_t GetVideoStandard() const;
  uint32_t GetNextTitleSetNumber() const { return SetCount() + 1; }
  uint32_t GetNextFreeSector() const;
  bool GetTitleSetExtent(uint32_t titleSet, uint32_t* first, uint32_t* last) const;
  bool GetTitleVobExtent(uint32_t titleSet, uint32_t* first, uint32_t* last) const;
  uint32_t GetIfoStart(uint32_t titleSet) const;
  uint32_t GetBupStart(uint32_t titleSet) const;
  uint32_t GetIfoSectors(uint32_t titleSet) const;
  uint32_t GetVobSize(uint32_t titleSet) const;
  uint32_t GetVobStart(uint32_t titleSet) const;
  // Copies the title's name (128 bytes with its zero); false out of range.
  bool GetTitleName(uint32_t title, char* destination) const;
  uint32_t GetMenuButtonFlag(uint32_t title) const;
  void SetMode(uint32_t value);
  bool GetMode(uint32_t* out) const;
  uint32_t GetHeaderWord34() const;
  // 32 for this layout, 16 or 17 for the older one.
  uint32_t GetVersion() const { return version_; }
  uint32_t GetChapterCount(uint32_t title) const;

  // TitleDirectory
  uint32_t GetTitleSetCount() override;
  uint32_t GetTitleCount() override;
  uint32_t GetTitleOfTitleSet(uint32_t titleSet, uint32_t n) override;
  uint32_t GetTitleNumberInSet(uint32_t title) override;
  uint32_t GetTitleSetOfTitle(uint32_t title) override;
  uint32_t GetTitleCountOfSet(uint32_t titleSet) override;
  uint32_t GetPartTotalOfSet(uint32_t titleSet) override;
  uint32_t GetPartCount(uint32_t title) override;
  uint8_t GetTitleType(uint32_t title) override;
  uint32_t GetAngleCount(uint32_t title) override;
  uint32_t GetTitleSetStartSector(uint32_t titleSet) override;
  uint32_t GetTitleSetLastSector(uint32_t titleSet) override;
  uint32_t GetTitleVobsStart(uint32_t titleSet) override;
  void GetTitleSetAttributes(uint32_t titleSet, uint8_t* area) override;

 private:
  using SetRecord = std::array<uint8_t, kSetRecordSize>;
  using TitleRecord = std::array<uint8_t, kTitleRecordSize>;

  uint32_t SetCount() const { return header_[36]; }
  uint32_t TitleCount() const { return header_[37]; }
  const uint8_t* Set(uint32_t n) const { return n >= 1 && n <= sets_.size() ? sets_[n - 1].data() : nullptr; }
  const uint8_t* Title(uint32_t n) const {
    return n >= 1 && n <= titles_.size() ? titles_[n - 1].data() : nullptr;
  }
  std::tm Now() const;

  std::array<uint8_t, kHeaderSize> header_{};
  std::vector<SetRecord> sets_;
  std::vector<TitleRecord> titles_;
  std::array<uint16_t, kMaxTitleSets> chapters_{};
  uint32_t version_ = 32;
  std::vector<uint8_t> oldHeader_;
  std::vector<uint8_t> oldArea_;
  std::function<std::tm()> clock_;
};
