// Reads back a UDF volume as UdfWriter writes it, into a UdfTree: the
// recognition sequence, the anchor at sector 256, the main descriptor
// sequence (the reserve one when the main is damaged), the partition, the
// file set and every folder and file entry. Anything else - a descriptor
// with a wrong checksum, CRC or location, a form of entry or descriptor the
// writer never writes, a record or extent past the image or the partition,
// a loop in the folders - is refused with a clear error. Every read is
// bounded by the image's size in sectors.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "components/UdfTree.h"

class UdfReader {
 public:
  // Reads `count` whole sectors from `sector`; false when they cannot be read.
  using ReadSectors = std::function<bool(uint32_t sector, uint32_t count, uint8_t* out)>;

  // What the volume's descriptors say besides the tree.
  struct Volume {
    uint32_t recognitionSector = 0;
    uint32_t partitionStart = 0;
    uint32_t partitionSectors = 0;
    uint32_t accessType = 0;
    // Sectors holding the file system's own records (descriptors, entries,
    // folder data), first -> count, in ascending order.
    std::vector<std::pair<uint32_t, uint32_t>> records;
  };

  // Why the last Read failed: no UDF volume at all (no recognition sequence:
  // a blank or freshly formatted disc, or another file system), or a UDF
  // volume that is damaged or not of the form the writer writes.
  enum class Failure { kNone, kNoVolume, kDamaged };

  UdfReader(ReadSectors read, uint32_t imageSectors) : read_(std::move(read)), imageSectors_(imageSectors) {}

  // False with the reason in *error; *tree is untouched then.
  bool Read(UdfTree* tree, Volume* volume, std::string* error);
  Failure LastFailure() const { return failure_; }

  // The same over a buffer that holds the image from sector 0.
  static bool ReadBuffer(const uint8_t* data, size_t size, UdfTree* tree, Volume* volume, std::string* error,
                         Failure* failure = nullptr);

 private:
  ReadSectors read_;
  uint32_t imageSectors_;
  Failure failure_ = Failure::kNone;
};
