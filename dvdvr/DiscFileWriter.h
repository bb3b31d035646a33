// A format writer that appends its bytes to one file of the disc's own file
// system (the DiscFileSystem component) instead of writing raw sectors; told
// to use the sector path, or without the component, it falls back to the
// base's sector session. Positions are absolute byte addresses on the
// volume on both paths: the file's data lie contiguously from fileLocation.
#pragma once

#include <cstdint>

#include "components/IDiscFileSystem.h"
#include "filter/FormatWriter.h"

class DiscFileWriter : public FormatWriter {
 public:
  // A file may grow to this many bytes when the range gives no end.
  static constexpr uint64_t kDefaultSizeLimit = 0x10F090000ull;

  DiscFileWriter();
  ~DiscFileWriter() override;

  HRESULT Open(BSTR target, BSTR folder, uint32_t driveIndex, uint32_t mode) override;
  HRESULT Close() override;
  HRESULT EndRecording() override;
  HRESULT Write(const uint8_t* data, uint32_t length, uint32_t flushFirst) override;
  HRESULT SetRange(int64_t start, int64_t end) override;
  HRESULT SetDiscMenu(uint32_t option) override;
  HRESULT BeginRecording() override;
  HRESULT GetPosition(uint64_t* out, uint32_t which) override;
  HRESULT Finish() override;
  HRESULT GetFormatCode(uint32_t* out) override;
  HRESULT SetVobAttribute(uint32_t value) override;
  HRESULT Finalize(uint32_t request) override;
  HRESULT QueryMediaProperty(uint32_t a, uint32_t b) override;
  HRESULT Read(uint8_t* buffer, uint32_t count, uint32_t* bytesRead) override;
  HRESULT SetMaxDuration(uint32_t* minutes) override;
  HRESULT SetRecordMode(uint32_t* mode) override;
  HRESULT SetThumbnailBitmap(HBITMAP bitmap) override;

  bool OnFileSystem() const { return bool(fileSystem); }
  uint64_t SizeLimit() const { return sizeLimit; }
  uint64_t BytesWritten() const { return bytesWritten; }
  uint64_t StartOffset() const { return startOffset; }
  uint64_t FileLocation() const { return fileLocation; }

 protected:
  // The open steps on the file system: create and mount a component, open
  // target + fileName for reading and writing (created when missing).
  HRESULT OpenFile(BSTR target, BSTR folder, uint32_t driveIndex, uint32_t mode);
  // The file's size; 64-bit when the component offers it.
  HRESULT FileSize(uint64_t* size);
  // Writes on the file (or the sector path) and answers 1 for a failure or
  // a file at its size limit; bytesWritten is not counted here.
  HRESULT WriteRaw(const uint8_t* data, uint32_t length, uint32_t flushFirst);
  void ReleaseFileSystem();
  uint64_t WritePosition() const { return fileLocation + startOffset + bytesWritten; }

  BStr fileName;
  ComPtr<IDiscFileSystem> fileSystem;
  ComPtr<IDiscFileSystem64> fileSystem64;
  uint32_t fileHandle = 0;
  uint64_t fileLocation = 0;
  uint64_t sizeLimit = 0;
  uint64_t bytesWritten = 0;
  uint64_t startOffset = 0;
  uint32_t useSectorPath = 1;
  int32_t vobAttribute = -1;
};
