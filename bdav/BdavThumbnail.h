// The menu thumbnail of a BDAV recording: the host's bitmap scaled to
// 240 x 180 and saved as a JPEG in a temporary file, removed when the
// object goes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

class BdavThumbnail {
 public:
  static constexpr int32_t kWidth = 240;
  static constexpr int32_t kHeight = 180;
  static constexpr uint32_t kRecordSize = 16384;  // one MENU.TDT1 slot
  static constexpr uint32_t kMaxRecords = 480;     // MENU.TDT1 slots before the playlist region
  static constexpr int32_t kQuality = 50;

  BdavThumbnail() = default;
  BdavThumbnail(const BdavThumbnail&) = delete;
  BdavThumbnail& operator=(const BdavThumbnail&) = delete;
  ~BdavThumbnail();

  // Keeps the host's bitmap (owned from now on; one held before is deleted).
  void SetBitmap(HBITMAP bitmap);
  // Saves the kept bitmap once; false (and no file) without one, when it
  // cannot be captured or scaled, or when its JPEG would not fit one record.
  bool SaveBitmap();
  bool Save(HBITMAP bitmap);
  bool Saved() const { return !path_.empty(); }
  const std::string& Path() const { return path_; }
  // The JPEG bytes in a zero-filled record.
  bool Record(std::vector<uint8_t>* record) const;
  uint32_t JpegSize() const { return size_; }
  void Remove();

 private:
  std::string path_;
  uint32_t size_ = 0;
  HBITMAP bitmap_ = nullptr;
};
