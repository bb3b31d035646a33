// The format writer that records DVD-Video straight onto a recordable DVD by
// sectors, one title (in a title set of its own) per session. Between
// sessions the temporary VMGI stays on the disc (at sectors 0x300 and 0x500,
// or, on the sequential kind, 32 sectors before the title's VOB) and the
// next writer reads it back in Open. The recording itself is TitleRecorder's;
// the data go through the base's block buffer to the sector device.
//
// Disc layout (2048-byte sectors): 0-703 the file system, written when the
// disc is finalised; 0x300 and 0x500 the temporary VMGI, 0x700 the space
// bitmap (random-access kinds); 2304-12287 the video manager, written when
// finalising; from 12288 the title sets, each a 256-sector IFO area, the
// VOB, then the BUP.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>

#include "dvdvideo/writer/TitleRecorder.h"
#include "filter/FinalizeWorker.h"
#include "filter/FormatWriter.h"

class MenuBuilder;
class TempVmgi;

class DvdVideoDiscWriter : public FormatWriter, private TitleRecorder::VobRewriter {
 public:
  static constexpr uint32_t kSector = 2048;
  static constexpr uint32_t kBlockSectors = 16;
  static constexpr uint32_t kBlockBytes = kBlockSectors * kSector;  // 32 KiB
  static constexpr uint32_t kTempVmgiSector = 0x300;
  static constexpr uint32_t kTempVmgiCopySector = 0x500;
  static constexpr uint32_t kBitmapSector = 0x700;
  static constexpr uint32_t kFirstTitleSetSector = 12288;
  // The title set's IFO area before its VOB.
  static constexpr uint32_t kIfoAreaSectors = 256;
  // On the sequential kind the temporary VMGI lies this far before the VOB.
  static constexpr uint32_t kTempVmgiBeforeVob = 32;
  // The track the sequential kind reserves for a title set's IFO area.
  static constexpr uint32_t kIfoTrackSectors = 240;
  static constexpr uint32_t kMaxTitleSets = 99;
  // The block buffer on the sequential kind (elsewhere the base's).
  static constexpr uint32_t kSequentialBufferBytes = 4 << 20;

  DvdVideoDiscWriter();
  ~DvdVideoDiscWriter() override;

  HRESULT Open(BSTR target, BSTR folder, uint32_t driveIndex, uint32_t mode) override;
  HRESULT Close() override;
  HRESULT EndRecording() override;
  HRESULT Write(const uint8_t* data, uint32_t length, uint32_t flushFirst) override;
  HRESULT SetRange(int64_t start, int64_t end) override;
  HRESULT SetDiscMenu(uint32_t option) override;
  HRESULT Finish() override;
  HRESULT BeginRecording() override;
  HRESULT Finalize(uint32_t request) override;
  HRESULT GetFormatCode(uint32_t* out) override;
  HRESULT QueryMediaProperty(uint32_t mode, uint32_t value) override;
  HRESULT SetMaxDuration(uint32_t* minutes) override;

  // What the disc holds: the title sets found in Open and the one recorded.
  TempVmgi& Directory() { return *tempVmgi_; }
  const TempVmgi& Directory() const { return *tempVmgi_; }
  uint32_t FirstVobSector() const { return firstVobSector_; }
  uint32_t AudioType() const { return audioType; }
  uint32_t PictureSize() const { return pictureSize; }
  const std::string& DriveString() const { return driveString_; }
  uint32_t DriveIndex() const { return driveIndex; }
  FinalizeWorker& Worker() { return worker_; }
  // The thumbnail menu SetDiscMenu made, or null; the finalising worker
  // renders it and lets it go at its end.
  MenuBuilder* Menu() { return menu_.get(); }
  void DropMenu();

 private:
  // Reads the temporary VMGI of a used disc into the directory: S_OK (also
  // for a new disc, whose directory stays empty), S_FALSE when the disc is
  // refused, or the reader's failure.
  HRESULT ReadDirectory(BSTR drive, uint32_t index, uint32_t mediaCode, bool holdsData, const uint8_t* tracks,
                        uint32_t trackCount);
  bool Sequential() const;
  HRESULT WriteZeros(uint32_t from, uint32_t below);
  // Marks the blocks after the title sets as written in the space bitmap;
  // answers the bitmap's length.
  uint32_t UpdateSpaceBitmap(uint32_t nextSector);
  HRESULT CloseTitle();
  HRESULT CloseSessionWithoutTitle();
  // Before the last buffered bytes go to a write-once disc.
  void LinkLastVobu();
  bool RewriteAt(uint64_t offset, const uint8_t* data, uint32_t length) override;
  bool EndRewrites(bool keep) override;

  std::unique_ptr<TempVmgi> tempVmgi_;
  TitleRecorder recorder_;
  GUID kind_{};
  std::string driveString_;
  uint32_t firstVobSector_ = kFirstTitleSetSector + kIfoAreaSectors;
  uint32_t titleLastSector_ = 0;  // absolute: the last sector of the VOB
  bool ifoTrackReserved_ = false;  // BeginRecording reserved this session's IFO track
  bool directoryRead_ = false;     // Open read what the disc holds
  uint32_t modeValue_ = 0;        // for the navigation packs (QueryMediaProperty)
  uint32_t modeValue2_ = 0;       // for the temporary VMGI
  std::array<uint8_t, kBlockBytes> bitmap_{};
  // The navigation packs of the open cell as written, by title offset, so
  // that their pointers ahead can be set right once the cell's end is known.
  struct KeptPack {
    std::array<uint8_t, kSector> bytes;
    bool changed = false;
  };
  std::map<uint64_t, KeptPack> cellPacks_;
  uint8_t navCopy_[kSector] = {};
  std::unique_ptr<MenuBuilder> menu_;
  FinalizeWorker worker_;
};
