// The writer that records one BDAV title straight onto a disc (media code
// 0x4000): the stream by whole sectors from its start sector through the
// sector device, then, when the writer closes, the navigation files and the
// stream's entry through the disc file system on a thread of their own. A
// disc that already holds a tree is appended to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bdav/BdavRecordingTable.h"
#include "bdav/BdavThumbnail.h"
#include "bdav/BdavThumbnailRecord.h"
#include "bdav/TsAnalyzer.h"
#include "filter/FormatWriter.h"

struct IDiscFileSystem;

class BdavDiscWriter : public FormatWriter {
 public:
  // Fixed byte addresses of the tree on the volume.
  static constexpr uint64_t kInfoAddress = 0x800000;
  static constexpr uint64_t kMenuIndexAddress = 0x810000;
  static constexpr uint64_t kMarkIndexAddress = 0x820000;
  static constexpr uint64_t kMenuDataAddress = 0x880000;
  static constexpr uint64_t kPlayListRegion = 0x1000000;
  static constexpr uint64_t kClipInfoRegion = 0x1800000;
  static constexpr uint64_t kStreamRegion = 0x2000000;
  static constexpr uint32_t kStreamUnit = 6144;  // 32 source packets, 3 sectors
  static constexpr uint32_t kAlignSectors = 32;

  BdavDiscWriter();
  ~BdavDiscWriter() override;

  HRESULT Open(BSTR target, BSTR folder, uint32_t driveIndex, uint32_t mode) override;
  HRESULT Close() override;
  HRESULT EndRecording() override;
  HRESULT Write(const uint8_t* data, uint32_t length, uint32_t flushFirst) override;
  HRESULT SetDiscMenu(uint32_t value) override;
  HRESULT Finalize(uint32_t request) override;
  HRESULT Seek(int64_t, uint32_t) override { return E_NOTIMPL; }
  HRESULT Finish() override;
  HRESULT GetFormatCode(uint32_t* out) override;
  HRESULT SetThumbnailBitmap(HBITMAP bitmap) override;
  HRESULT SaveThumbnail();

  uint16_t PlayListNumber() const { return playListNumber_; }
  uint16_t ClipNumber() const { return clipNumber_; }
  uint64_t StreamAddress() const { return streamAddress_; }
  uint64_t StreamLength() const { return streamBytes_; }

 private:
  HRESULT ReadTree(IDiscFileSystem* fs);
  HRESULT CompleteStream();
  // The navigation-file thread's work; its result is Close's.
  HRESULT WriteNavigationFiles();
  HRESULT WriteTreeFile(IDiscFileSystem* fs, const std::string& path, uint64_t address,
                        const std::vector<uint8_t>& data, bool pad) const;
  std::string Path(const std::string& treePath) const;  // drive string + path with backslashes
  void Reset();

  std::unique_ptr<BdavRecordingTable> table_;
  std::unique_ptr<TsAnalyzer> analyzer_;
  std::string drive_;
  uint32_t streamMode_ = 1;
  uint32_t entryIndex_ = 0;
  uint16_t playListNumber_ = 0;
  uint16_t clipNumber_ = 0;
  std::vector<uint16_t> playListNumbers_;
  std::vector<BdavThumbnailRecord> oldThumbnails_[2];
  uint64_t playListAddress_ = kPlayListRegion;
  uint64_t clipInfoAddress_ = kClipInfoRegion;
  uint64_t streamAddress_ = kStreamRegion;
  uint64_t streamBytes_ = 0;
  bool streamComplete_ = false;
  HRESULT streamResult_ = S_OK;
  uint32_t discMenu_ = 1;
  BdavThumbnail thumbnail_;
  std::thread thread_;
  HRESULT threadResult_ = S_OK;
  std::vector<uint8_t> out_;
};
