// A hard-disk image of a CD: the raw track files
// "HDImage/HDImage%02d.raw" of one "DISC_%d" folder, numbered from 00 for
// the disc's second track and holding whole 2332-byte sectors. Sector 0 is
// the first sector of the first file; the tracks follow one another without
// gaps. A device writes the open track into the next file; closing the track
// ends the file with the track's link sectors, as empty Form 2 sectors, so
// that each file counts the sectors the track takes on a disc, and makes the
// next write start a new file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/CdTrackLayout.h"
#include "platform/ComBase.h"

class ImageFolder {
 public:
  static constexpr uint32_t kSectorSize = 2332;
  static constexpr uint32_t kMaxTracks = 97;
  // Run-out and the next track's pre-gap of a track-at-once CD track.
  static constexpr uint32_t kLinkSectors = kCdTrackLinkSectors;

  // True when the last path component (after any trailing separator) is
  // "DISC_<digits>". Backslashes count as separators.
  static bool IsDiscFolder(const std::string& path);
  // The raw file of track file number k under a disc folder.
  static std::string TrackFilePath(const std::string& folder, uint32_t k);

  ImageFolder() = default;
  ~ImageFolder();
  ImageFolder(const ImageFolder&) = delete;
  ImageFolder& operator=(const ImageFolder&) = delete;

  // For reading, scans the existing track files and needs at least one.
  // forWriting starts a new disc: it creates the folders when missing and
  // deletes the track files an earlier job left there.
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
  // Ends the open track when it holds sectors: its file takes the link
  // sectors behind its data, as far as `capacity` sectors of the image allow.
  HRESULT CloseTrack(uint32_t capacity);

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
