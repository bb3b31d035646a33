/*
 * Scales a bitmap to a small JPEG in a temporary file and hands its bytes back padded to one
 * fixed-size record. A non-empty path_ is what marks a picture as saved, and size_ is set only
 * after the written file has been checked, so Record gives bytes only after a successful Save.
 * Each Save first deletes the file before it.
 */
#include "bdav/BdavThumbnail.h"

#include <memory>

#include "imaging/ImageCopy.h"
#include "imaging/JpegFiles.h"
#include "imaging/MemoryImage.h"
#include "platform/ComBase.h"
#include "platform/WinApi.h"
#include "platform/WinFile.h"

BdavThumbnail::~BdavThumbnail() {
  Remove();
  if (bitmap_) DeleteObject(bitmap_);
}

void BdavThumbnail::SetBitmap(HBITMAP bitmap) {
  if (bitmap_ && bitmap_ != bitmap) DeleteObject(bitmap_);
  bitmap_ = bitmap;
}

bool BdavThumbnail::SaveBitmap() { return Saved() || Save(bitmap_); }

void BdavThumbnail::Remove() {
  if (!path_.empty()) DeleteFileA(path_.c_str());
  path_.clear();
  size_ = 0;
}

bool BdavThumbnail::Save(HBITMAP bitmap) {
  Remove();
  if (!bitmap) return false;
  std::unique_ptr<MemoryImage> source(ImageFromBitmap(bitmap));
  if (!source) return false;
  MemoryImage image(kWidth, kHeight, 32, 0);
  // A capture that cannot be scaled gives no thumbnail rather than undefined pixels.
  image.Clear();
  if (!CopyImage(&image, nullptr, source.get(), nullptr)) return false;
  char name[MAX_PATH];
  if (!GetTempFileNameA(TempPath().c_str(), "bdv", 0, name)) return false;
  // GetTempFileNameA with 0 has already created the file, so its path is kept before the JPEG is
  // written; Remove can then delete it when saving or checking fails.
  path_ = name;
  std::u16string wide = AnsiToWide(name);
  int32_t w = 0, h = 0;
  uint32_t length = 0;
  if (!SaveJpegImage(&image, wide.c_str(), kQuality, nullptr) ||
      !ReadJpegInfo(wide.c_str(), &w, &h, nullptr, &length, nullptr) || length == 0 ||
      length > kRecordSize) {
    Remove();
    return false;
  }
  size_ = length;
  return true;
}

bool BdavThumbnail::Record(std::vector<uint8_t>* record) const {
  if (!Saved() || !record) return false;
  record->assign(kRecordSize, 0);
  WinFile f;
  if (!f.Open(path_, GENERIC_READ, OPEN_EXISTING)) return false;
  return f.ReadExact(record->data(), size_);
}
