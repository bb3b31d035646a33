// The abstract base of every format writer. The filter reaches a writer only
// through these virtual operations (their slot order is fixed). The base keeps
// the sector session on the drive, a block buffer in front of it, the byte
// range on the medium with the write position inside it, the event sink for
// progress events, the target string and the volume label.
#pragma once

#include <cstdint>
#include <memory>

#include "components/IDiscDevice.h"
#include "platform/ComBase.h"

class CBaseFilter;

// A handle on an in-memory bitmap (the host's thumbnail picture); the same
// alias as platform/Bitmap.h gives.
class Bitmap;
using HBITMAP = Bitmap*;

// The format the host asks for.
enum DiscFormatCode : uint32_t {
  kFormatDefault = 0,
  kFormatDvdVideo = 1,
  kFormatDvdVideoVrm = 2,
  kFormatDvdVr = 3,
  kFormatVcd = 4,
  kFormatVcdAlt = 5,
  kFormatSvcd = 6,
  kFormatSvcdAlt = 7,
  kFormatAviDataDisc = 8,
  kFormatBdavTs = 9,
  kFormatBdavDv = 10,
};

class FormatWriter {
 public:
  // Sectors kept in the block buffer that streaming writers allocate.
  static constexpr uint32_t kBufferSectors = 512;
  // The last sectors of a medium that are never written through the base.
  static constexpr uint32_t kReservedTailSectors = 2816;
  // SetRange's end that keeps the current end.
  static constexpr int64_t kKeepEnd = -1;

  FormatWriter();
  FormatWriter(const FormatWriter&) = delete;
  FormatWriter& operator=(const FormatWriter&) = delete;

  // --- virtual operations, in slot order ---
  virtual ~FormatWriter();
  // target: drive string (or folder); folder: work folder for image-mode
  // writers, else null; mode: the format code (1 opens the device's OpenAlt).
  virtual HRESULT Open(BSTR target, BSTR folder, uint32_t driveIndex, uint32_t mode);
  virtual HRESULT Close();
  // Rounds the position up to a whole block; drops buffered bytes.
  virtual HRESULT EndRecording();
  // 0: taken; 1: the range is full, no device is open or the writer takes no
  // more data (a refused device write also stops it for good). A write whose
  // bytes run past the range end writes what fits and answers 1. A null data
  // pointer reserves length zero bytes. Any length is taken: the buffer is
  // fed in pieces of its capacity. Flushes (flushFirst, or a full buffer)
  // write whole sectors only and keep the remainder buffered, so
  // Write(nullptr, 0, 1) leaves a partial last sector for Finish.
  virtual HRESULT Write(const uint8_t* data, uint32_t length, uint32_t flushFirst);
  // Absolute byte offsets; a negative start keeps the start, kKeepEnd the end.
  virtual HRESULT SetRange(int64_t start, int64_t end);
  virtual HRESULT SetDiscMenu(uint32_t option);
  virtual HRESULT BeginRecording();
  virtual HRESULT SetEventSink(CBaseFilter* sink);
  virtual HRESULT SetVolumeLabel(BSTR label);
  // 0: start or resume the finalising work; 1: stop it.
  virtual HRESULT Finalize(uint32_t request);
  // which 0: where the next buffered byte lands; otherwise the device position.
  virtual HRESULT GetPosition(uint64_t* out, uint32_t which);
  // Acts only with a non-zero move flag; offset relative to the range start.
  virtual HRESULT Seek(int64_t offset, uint32_t move);
  // Called at every graph Stop: flushes, then finishes the device's session.
  virtual HRESULT Finish();
  virtual HRESULT SetOptionFlag(uint8_t value);
  virtual HRESULT GetFormatCode(uint32_t* out) = 0;
  virtual HRESULT QueryMediaProperty(uint32_t a, uint32_t b);
  virtual HRESULT Read(uint8_t* buffer, uint32_t count, uint32_t* bytesRead);
  // All ones means no limit.
  virtual HRESULT SetMaxDuration(uint32_t* minutes);
  virtual HRESULT SetRecordMode(uint32_t* mode);
  virtual HRESULT SetVobAttribute(uint32_t value);
  virtual HRESULT Reserved1(uint32_t value);
  virtual HRESULT Reserved2(uint32_t value);
  virtual HRESULT SetThumbnailBitmap(HBITMAP bitmap);

  // --- non-virtual queries ---
  bool HasDevice() const { return device.Get() != nullptr; }
  uint64_t RangeStart() const { return rangeStart; }
  uint64_t RangeEnd() const { return rangeEnd; }
  uint64_t Position() const { return position; }
  uint32_t SectorSize() const { return sectorSize; }
  uint32_t BlockingFactor() const { return blockingFactor; }
  bool Aborted() const { return abortFlag != 0; }
  uint8_t OptionFlag() const { return optionFlag; }
  BSTR VolumeLabel() const { return volumeLabel.Get(); }
  CBaseFilter* EventSink() const { return eventSink; }
  // Whether the writer takes data without a sector device (through a file
  // system or a folder of its own).
  bool TakesDataWithoutDevice() const { return takesDataWithoutDevice; }

 protected:
  // The block buffer: kBufferSectors x sectorSize bytes unless bytes is given
  // (rounded down to whole sectors, at least one); fill becomes 0.
  HRESULT AllocateBlockBuffer(uint64_t bytes = 0);
  void FreeBlockBuffer();
  // Writes what the buffer holds: whole sectors only, the remainder stays
  // for the next write; with partialTail also a last partial sector (padded
  // with zeros on the device), whose bytes stay buffered so that more data
  // completes that sector. A buffer that holds the range end writes up to it
  // and drops the rest. 0 ok, 1 range full or device refused.
  HRESULT FlushBuffer(bool partialTail);
  bool RangeFull() const { return rangeStart + position >= rangeEnd; }

  ComPtr<IDiscDevice> device;
  uint32_t blockingFactor = 16;
  uint32_t sectorSize = 2048;
  // The title's audio coding and picture size code as the DVD-Video writers
  // classify them (PackAudioType, PictureSizeCode); they start at MPEG audio
  // and 704 wide until a writer sets them.
  uint32_t audioType = 2;
  uint32_t pictureSize = 1;
  uint64_t defaultStart = 0;
  uint64_t rangeStart = 0;
  uint64_t position = 0;
  uint64_t rangeEnd = 0;
  CBaseFilter* eventSink = nullptr;
  uint32_t driveIndex = 0;
  std::unique_ptr<uint8_t[]> buffer;
  uint64_t fill = 0;
  uint64_t capacity = 0;
  uint32_t abortFlag = 0;
  uint8_t optionFlag = 1;
  BStr target;
  BStr volumeLabel;
  bool takesDataWithoutDevice = false;

 private:
  // Leading bytes of the buffer that Finish already wrote as a padded
  // partial sector; they count as written when the recording ends.
  uint64_t tailOnDevice = 0;
};
