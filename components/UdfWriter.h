// Writes the records of a UDF 1.02 volume for a UdfTree whose file data lie
// at sectors the caller chose: the volume recognition sequence, the main and
// reserve volume descriptor sequences, the integrity descriptor, the anchor
// at sector 256 (a single anchor), one partition from Layout::partitionStart
// to Layout::partitionEnd or the end of the volume, the file set descriptor,
// and a file entry per file and folder with the folders' identifiers
// (embedded in the entry when that saves a sector and the layout allows it).
// A file's extents become short allocation descriptors of at most
// 2^30 - 2048 bytes each.
//
// The records go only into sectors taken from the SectorRegions the caller
// grants (the recognition sequence and the anchor at their fixed sectors);
// when they do not fit, Write fails with a clear error and gives nothing.
// The records are handed back as whole sectors; the caller writes them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "components/SectorRegions.h"
#include "components/UdfTree.h"

class UdfWriter {
 public:
  static constexpr uint32_t kAnchorSector = 256;
  static constexpr uint64_t kMaxExtentBytes = (1ull << 30) - 2048;

  struct Layout {
    uint32_t recognitionSector = 16;  // BEA01, NSR02 and TEA01 in three sectors from here
    uint32_t volumeSectors = 0;       // the volume's size
    uint32_t partitionStart = 0;      // at or below every file's first sector
    // Where the partition ends; 0: with the volume. A volume that closes
    // with an anchor in its last sector ends the partition before it.
    uint32_t partitionEnd = 0;
    uint32_t accessType = 1;          // partition access: 1 read-only, 4 overwritable
    uint32_t freeSectors = 0;         // free space the integrity descriptor reports
    bool embedDirectories = true;     // a small folder's identifiers inside its entry
    uint32_t fileSetSector = 0;       // the file set descriptor's fixed sector; 0: from the regions
  };
  // Whole sectors of records at an absolute sector.
  struct Block {
    uint32_t sector = 0;
    std::vector<uint8_t> data;  // a multiple of 2048 bytes
  };

  // Lays out and encodes the records; false with the reason in *error
  // (regions full, a file outside the partition, a name too long, a file
  // needing more descriptors than an entry holds), leaving *out empty.
  static bool Write(const UdfTree& tree, const Layout& layout, SectorRegions& space,
                    std::vector<Block>* out, std::string* error);
};
