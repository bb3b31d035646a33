// The on-disc form of the disc file system's tree: a UDF 1.02 volume whose
// files lie at the byte addresses their callers chose.
//
// Fixed records: the recognition sequence at sectors 16-18, the main and
// reserve descriptor sequences at 32 and 48, the integrity descriptor at 64,
// the anchors at 256 and in the last sector (a reader that finds no anchor
// at the end takes the volume as broken or cut short) and the file set
// descriptor just before the last, with a copy of it at 19, where DVD
// players look for it. One partition
// covers the whole volume from sector 0, so a logical block is a sector. File
// entries and folder data take free sectors below kFirstDataSector (the
// lowest sector the DVD-VR, recording-manager and BDAV writers put data at
// is 512) and then in the last kTailSectors, which the sector device never
// writes; never a sector of a file's data.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "components/DiscFileTree.h"
#include "platform/ComBase.h"

class DiscFileSystemUdf {
 public:
  static constexpr uint32_t kSectorSize = 2048;
  static constexpr uint32_t kFirstDataSector = 512;
  static constexpr uint32_t kTailSectors = 2816;
  static constexpr uint32_t kAnchorSector = 256;

  struct Run {
    uint32_t sector = 0;
    std::vector<uint8_t> bytes;  // whole sectors
  };
  // Reads `count` sectors from `sector`; false when any was never written.
  using SectorReader = std::function<bool(uint32_t sector, uint32_t count, uint8_t* out)>;

  // Whether file data may lie on [firstSector, firstSector + sectors) of a
  // disc of `capacity` sectors: not over a fixed record.
  static bool DataMayLieAt(uint64_t firstSector, uint64_t sectors, uint32_t capacity);
  // Whether a file identifier can carry the name (UTF-8).
  static bool NameFits(const std::string& name);
  // Whether [firstSector, firstSector + sectors) reaches into the sectors
  // the records may take (a file there may leave them too little room).
  static bool InRecordSpace(uint64_t firstSector, uint64_t sectors, uint32_t capacity);
  // Whether the records of `tree` fit the space there is for them.
  static bool RecordsFit(const DiscFileTree& tree, uint32_t capacity);
  // The sectors of the volume that holds `tree`; QTX_E_NOSPACE when its
  // records do not fit, E_INVALIDARG for a volume too small to hold any.
  static HRESULT Build(const DiscFileTree& tree, uint32_t capacity, std::vector<Run>* runs);
  // The tree of the volume on a disc of `capacity` sectors:
  // E_UNRECOGNIZED_VOLUME when the disc has no UDF volume at all,
  // E_DISK_CORRUPT (with the reason in *why) for one that cannot be read.
  static HRESULT Read(const SectorReader& read, uint32_t capacity, DiscFileTree* tree,
                      std::string* why = nullptr);
};
