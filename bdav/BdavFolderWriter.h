// The writer that records BDAV into a folder tree on the hard disk:
// BDAV/STREAM/%05d.m2ts (or .dvsd) through the stream storage as the data
// arrive, and the navigation files (playlist, clip information, thumbnail
// indexes, info.bdav last) at every Finalize and at Close. Every recording of
// the writer's life goes into one clip; an existing tree is appended to.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bdav/BdavRecordingTable.h"
#include "bdav/BdavThumbnail.h"
#include "bdav/BdavThumbnailRecord.h"
#include "bdav/TsAnalyzer.h"
#include "components/IStreamStorage.h"
#include "filter/FormatWriter.h"

class BdavFolderWriter : public FormatWriter {
 public:
  BdavFolderWriter();
  ~BdavFolderWriter() override;

  HRESULT Open(BSTR target, BSTR folder, uint32_t driveIndex, uint32_t mode) override;
  HRESULT Close() override;
  HRESULT EndRecording() override { return E_NOTIMPL; }
  HRESULT Write(const uint8_t* data, uint32_t length, uint32_t flushFirst) override;
  HRESULT SetRange(int64_t, int64_t) override { return E_NOTIMPL; }
  HRESULT SetDiscMenu(uint32_t) override { return E_NOTIMPL; }
  HRESULT BeginRecording() override { return E_NOTIMPL; }
  HRESULT Finalize(uint32_t request) override;
  HRESULT Seek(int64_t, uint32_t) override { return E_NOTIMPL; }
  HRESULT GetFormatCode(uint32_t* out) override;
  HRESULT SetThumbnailBitmap(HBITMAP bitmap) override;
  HRESULT SaveThumbnail();

  // The tree's folder ("<target>/"), empty before Open.
  const std::string& Folder() const { return folder_; }
  uint16_t PlayListNumber() const { return playListNumber_; }
  uint16_t ClipNumber() const { return clipNumber_; }

 private:
  HRESULT ReadTreeFile(const std::string& path, std::vector<uint8_t>* data) const;
  // The path of a tree file: an existing entry of any case, else the name
  // given (folders upper case, files lower case as written).
  std::string Resolve(const std::string& path) const;
  HRESULT WriteFile(const std::string& path, const std::vector<uint8_t>& data) const;
  HRESULT WriteThumbnailFiles();
  void Reset();

  std::unique_ptr<BdavRecordingTable> table_;
  std::unique_ptr<TsAnalyzer> analyzer_;
  ComPtr<IStream> stream_;
  uint32_t streamMode_ = 1;  // 1 transport stream, 2 DV
  uint32_t entryIndex_ = 0;
  uint16_t playListNumber_ = 0;
  uint16_t clipNumber_ = 0;
  std::string folder_;
  std::vector<uint16_t> playListNumbers_;  // the tree's, then the new one
  std::vector<BdavThumbnailRecord> oldThumbnails_[2];
  BdavThumbnail thumbnail_;
  bool thumbnailWritten_ = false;
  HRESULT streamResult_ = S_OK;  // the first failure of the stream
  std::vector<uint8_t> out_;     // the source packets of one sample
};
