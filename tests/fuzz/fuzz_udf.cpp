// UdfReader over arbitrary volumes. The input holds the two windows of a
// small volume where the writer puts its records - sectors 16-63 (the
// recognition sequence, the descriptor sequences and the integrity
// descriptor) and sectors from 256 (the anchor and the partition's records)
// - and every other sector reads as zeros. What the reader accepts is
// written again with the same layout and must read back alike.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "components/UdfReader.h"
#include "components/UdfWriter.h"

namespace {

constexpr uint32_t kSector = 2048;
constexpr uint32_t kLowFirst = 16, kLowEnd = 64, kHighFirst = 256;

uint32_t Count(const UdfTree& t) {
  uint32_t files = 0, dirs = 0;
  t.Count(&files, &dirs);
  return files * 65536 + dirs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t sectors = size / kSector;
  const size_t lowSectors = kLowEnd - kLowFirst;
  const uint32_t imageSectors = uint32_t(kHighFirst + (sectors > lowSectors ? sectors - lowSectors : 0));
  UdfReader reader(
      [&](uint32_t sector, uint32_t count, uint8_t* out) {
        for (uint32_t i = 0; i < count; ++i) {
          const uint32_t s = sector + i;
          size_t at = SIZE_MAX;
          if (s >= kLowFirst && s < kLowEnd) at = s - kLowFirst;
          else if (s >= kHighFirst) at = lowSectors + (s - kHighFirst);
          uint8_t* dst = out + size_t(i) * kSector;
          if (at < sectors) std::memcpy(dst, data + at * kSector, kSector);
          else std::memset(dst, 0, kSector);
        }
        return true;
      },
      imageSectors);
  UdfTree tree;
  UdfReader::Volume volume;
  std::string error;
  if (!reader.Read(&tree, &volume, &error)) {
    if (error.empty()) std::abort();  // a refusal always says why
    return 0;
  }
  UdfWriter::Layout layout;
  layout.recognitionSector = volume.recognitionSector;
  layout.partitionStart = volume.partitionStart;
  layout.volumeSectors = volume.partitionStart + volume.partitionSectors;
  SectorRegions space;
  space.Add(16, 1024);
  std::vector<UdfWriter::Block> blocks;
  if (!UdfWriter::Write(tree, layout, space, &blocks, &error)) return 0;
  std::vector<uint8_t> image(size_t(16 + 1024) * kSector, 0);
  for (const auto& b : blocks) {
    if (size_t(b.sector) * kSector + b.data.size() > image.size()) std::abort();
    std::memcpy(image.data() + size_t(b.sector) * kSector, b.data.data(), b.data.size());
  }
  UdfTree back;
  UdfReader::Volume again;
  if (!UdfReader::ReadBuffer(image.data(), image.size(), &back, &again, &error)) std::abort();
  if (Count(back) != Count(tree)) std::abort();
  return 0;
}
