// A hard-disk image of a CD: the raw track files
// "HDImage/HDImage%02d.raw" of one "DISC_%d" folder, numbered from 00 for
// the disc's second track and holding whole 2332-byte sectors. Sector 0 is
// the first sector of the first file; the tracks follow one another without
// gaps. A device writes the open track into the next file; closing the track
// makes the next write start a new file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ComBase.h"

class ImageFolder {
 public:
  static constexpr uint32_t kSectorSize = 2332;
  static constexpr uint32_t kMaxTracks = 97;

  // True when the last path component (after any trailing separator) is
  // "DISC_<digits>". Backslashes count as separators.
  static bool IsDiscFolder(const std::string& path);
  // The raw file of track file number k under a disc folder.
  static std::string TrackFilePath(const std::string& folder, uint32_t k);

  ImageFolder() = default;
  ~ImageFolder();
  ImageFolder(const ImageFolder&) = delete;
  ImageFolder& operator=(const ImageFolder&) = delete;

  // Scans the existing track files. forWriting creates the folders when
  // missing; a reader needs at least one track file.
  HRESULT Open(const std::string& folder, bool forWriting);

  uint32_t TrackCount() const { return uint32_t(closed_.size()) + (openSectors_ ? 1 : 0); }
  uint32_t TotalSectors() const { return openStart_ + openSectors_; }
  uint32_t NextWritable() const { return TotalSectors(); }

  // Writes at `sector` (whole sectors; a short last sector is padded with
  // zeros): into the open track from its start on, or inside a closed
  // track's file. Other writes fail.
  HRESULT Write(uint32_t sector, uint32_t byteCount, const uint8_t* data);
  // Reads across the track files; fails beyond the last written sector.
  HRESULT Read(uint32_t sector, uint32_t byteCount, uint8_t* data) const;
  // Ends the open track when it holds sectors.
  void CloseTrack();

 private:
  int FileFor(uint32_t k, bool write) const;
  void CloseFile() const;
  HRESULT WriteFile(uint32_t fileIndex, uint64_t offset, uint32_t byteCount, const uint8_t* data);

  std::string folder_;
  std::vector<uint32_t> closed_;  // sectors of each closed track file
  uint32_t openStart_ = 0;        // first sector of the open track
  uint32_t openSectors_ = 0;
  mutable int fd_ = -1;  // the track file last used
  mutable uint32_t fdIndex_ = 0;
  mutable bool fdWritable_ = false;
};
