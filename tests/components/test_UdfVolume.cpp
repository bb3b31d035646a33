// The UDF writer and reader: what one writes the other reads back; the
// reader refuses truncated and damaged volumes; the writer keeps to the
// regions it is given.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "components/UdfCodec.h"
#include "components/UdfReader.h"
#include "components/UdfWriter.h"

namespace {

constexpr uint32_t kSector = 2048;

struct Volume {
  std::vector<uint8_t> image;
  std::vector<UdfWriter::Block> blocks;
};

UdfTree SampleTree() {
  UdfTree t;
  t.label = "Sample volume";
  t.time = SYSTEMTIME{2026, 12, 0, 27, 20, 15, 30, 250};
  t.AddDirectory("/AUDIO_TS");
  t.AddFile("/VIDEO_TS/VIDEO_TS.IFO")->extents = {{2304, 12288}};
  // Over 1 GiB: three descriptors in the entry, one extent read back.
  t.AddFile("\\VIDEO_TS\\vts_01_1.vob")->extents = {{12544, (3ull << 30) + 1000}};
  // Two extents, the second ending in a short sector.
  t.AddFile("/data/Two parts.bin")->extents = {{20000, 4 * kSector}, {30000, 5000}};
  t.AddFile("/data/empty");
  t.AddFile(u8"/data/\u65e5\u672c\u8a9e.txt")->extents = {{40000, 1}};  // a 16-bit name
  return t;
}

UdfWriter::Layout SampleLayout(uint32_t volumeSectors = 2000000) {
  UdfWriter::Layout l;
  l.recognitionSector = 16;
  l.volumeSectors = volumeSectors;
  l.partitionStart = 257;
  return l;
}

SectorRegions Regions(uint32_t first, uint32_t count) {
  SectorRegions r;
  r.Add(first, count);
  return r;
}

bool Write(const UdfTree& t, const UdfWriter::Layout& l, SectorRegions space, Volume* v, uint32_t imageSectors = 1024,
           std::string* error = nullptr) {
  std::string why;
  if (!UdfWriter::Write(t, l, space, &v->blocks, &why)) {
    if (error) *error = why;
    return false;
  }
  v->image.assign(size_t(imageSectors) * kSector, 0);
  for (const auto& b : v->blocks) {
    EXPECT_LE(size_t(b.sector) * kSector + b.data.size(), v->image.size());
    if (size_t(b.sector) * kSector + b.data.size() <= v->image.size())
      std::memcpy(v->image.data() + size_t(b.sector) * kSector, b.data.data(), b.data.size());
  }
  return true;
}

void ExpectSameNode(const UdfTree::Node& a, const UdfTree::Node& b, const std::string& path) {
  EXPECT_EQ(a.name, b.name) << path;
  EXPECT_EQ(a.directory, b.directory) << path;
  ASSERT_EQ(a.extents.size(), b.extents.size()) << path;
  for (size_t i = 0; i < a.extents.size(); ++i) {
    EXPECT_EQ(a.extents[i].sector, b.extents[i].sector) << path;
    EXPECT_EQ(a.extents[i].bytes, b.extents[i].bytes) << path;
  }
  ASSERT_EQ(a.children.size(), b.children.size()) << path;
  for (size_t i = 0; i < a.children.size(); ++i) ExpectSameNode(a.children[i], b.children[i], path + "/" + a.children[i].name);
}

TEST(UdfVolume, WhatTheWriterWritesTheReaderReadsBack) {
  for (bool embed : {true, false}) {
    SCOPED_TRACE(embed ? "embedded folders" : "folders in sectors of their own");
    const UdfTree t = SampleTree();
    UdfWriter::Layout l = SampleLayout();
    l.embedDirectories = embed;
    SectorRegions space = Regions(16, 857 - 16);
    Volume v;
    ASSERT_TRUE(Write(t, l, space, &v));
    // The records stay in the regions: nothing below 16, nothing at 2304 and up.
    for (const auto& b : v.blocks) {
      EXPECT_GE(b.sector, 16u);
      EXPECT_LT(b.sector + b.data.size() / kSector, 858u);
    }
    UdfTree back;
    UdfReader::Volume info;
    std::string error;
    ASSERT_TRUE(UdfReader::ReadBuffer(v.image.data(), v.image.size(), &back, &info, &error)) << error;
    EXPECT_EQ(back.label, t.label);
    EXPECT_EQ(back.time.wYear, 2026);
    EXPECT_EQ(back.time.wMilliseconds, 250);
    EXPECT_EQ(info.partitionStart, 257u);
    EXPECT_EQ(info.partitionSectors, 2000000u - 257);
    EXPECT_EQ(info.recognitionSector, 16u);
    ExpectSameNode(t.root, back.root, "");
    // Found without regard to case, sizes past 32 bits whole.
    const UdfTree::Node* vob = back.Find("video_ts/VTS_01_1.VOB");
    ASSERT_TRUE(vob);
    EXPECT_EQ(vob->Size(), (3ull << 30) + 1000);
    // Every sector written lies in a run the reader reports as records.
    for (const auto& b : v.blocks) {
      for (uint32_t k = 0; k < b.data.size() / kSector; ++k) {
        bool inside = false;
        for (const auto& r : info.records)
          inside = inside || (b.sector + k >= r.first && b.sector + k < r.first + r.second);
        EXPECT_TRUE(inside) << b.sector + k;
      }
    }
  }
}

TEST(UdfVolume, LargeFoldersAndFilesOverFourGigabytes) {
  UdfTree t;
  t.label = "many";
  for (int i = 0; i < 400; ++i)
    t.AddFile("/REC/recording number " + std::to_string(i) + ".mts")->extents = {{uint32_t(4096 + i * 8), 8 * kSector}};
  // 5 GiB in one extent: five descriptors, one extent read back.
  t.AddFile("/big.bin")->extents = {{1u << 20, 5ull << 30}};
  Volume v;
  ASSERT_TRUE(Write(t, SampleLayout(4u << 20), Regions(16, 4096 - 16), &v, 4096));
  UdfTree back;
  UdfReader::Volume info;
  std::string error;
  ASSERT_TRUE(UdfReader::ReadBuffer(v.image.data(), v.image.size(), &back, &info, &error)) << error;
  ExpectSameNode(t.root, back.root, "");
}

TEST(UdfVolume, WriterFailsCleanlyAndKeepsItsRegions) {
  struct Case {
    const char* what;
    uint32_t regionFirst, regionCount;
    uint64_t fileSector;
    uint64_t fileBytes;
    const char* expected;  // in the error
  };
  const Case cases[] = {
      {"anchor sector not granted", 16, 200, 3000, 10, "256"},
      {"no room in the partition", 16, 257 - 16, 3000, 10, "no room for the file set"},
      {"no room for the entries", 16, 257 + 2 - 16, 3000, 10, "no room for the file entries"},
      {"file below the partition", 16, 900, 100, 10, "outside the partition"},
      {"file past the volume", 16, 900, 4990, 20 * kSector, "outside the partition"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UdfTree t = SampleTree();
    t.root.children.clear();
    t.AddFile("/f")->extents = {{uint32_t(c.fileSector), c.fileBytes}};
    SectorRegions space = Regions(c.regionFirst, c.regionCount);
    std::vector<UdfWriter::Block> blocks;
    std::string error;
    EXPECT_FALSE(UdfWriter::Write(t, SampleLayout(5000), space, &blocks, &error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_TRUE(blocks.empty());
    // Nothing was taken from the grant.
    EXPECT_TRUE(space.IsFree(c.regionFirst, c.regionCount));
  }
  // Two names that are recorded alike, and a name no path can hold.
  for (const auto& names : {std::vector<std::string>{"a\x01", "A\x02"}, std::vector<std::string>{"a/b"}}) {
    UdfTree t;
    for (const std::string& n : names) {
      UdfTree::Node f;
      f.name = n;
      t.root.children.push_back(f);
    }
    SectorRegions space = Regions(16, 900);
    std::vector<UdfWriter::Block> blocks;
    std::string error;
    EXPECT_FALSE(UdfWriter::Write(t, SampleLayout(5000), space, &blocks, &error));
    EXPECT_FALSE(error.empty());
  }
  // An extent other than the last that is not whole sectors.
  UdfTree t;
  t.AddFile("/f")->extents = {{3000, 100}, {4000, 100}};
  SectorRegions space = Regions(16, 900);
  std::vector<UdfWriter::Block> blocks;
  std::string error;
  EXPECT_FALSE(UdfWriter::Write(t, SampleLayout(5000), space, &blocks, &error));
  EXPECT_NE(error.find("whole sectors"), std::string::npos) << error;
}

TEST(UdfVolume, APartitionMayEndBeforeTheVolumeForItsClosingAnchor) {
  // The volume's last block holds a copy of the anchor outside the partition.
  UdfTree t;
  t.AddFile("/f")->extents = {{3000, 10 * kSector}};
  UdfWriter::Layout l = SampleLayout(5000);
  l.partitionEnd = 4984;
  Volume v;
  ASSERT_TRUE(Write(t, l, Regions(16, 900), &v, 5000));
  std::vector<uint8_t> anchor(v.image.begin() + 256 * kSector, v.image.begin() + 257 * kSector);
  UdfCodec::Relocate(anchor.data(), 4999);
  size_t length = 0;
  std::string why;
  EXPECT_TRUE(UdfCodec::CheckTag(anchor.data(), anchor.size(), UdfCodec::kAnchor, 4999, &length, &why)) << why;
  EXPECT_FALSE(UdfCodec::CheckTag(anchor.data(), anchor.size(), UdfCodec::kAnchor, 256, &length, &why));
  std::copy(anchor.begin(), anchor.end(), v.image.begin() + 4999 * kSector);
  UdfTree back;
  UdfReader::Volume info;
  ASSERT_TRUE(UdfReader::ReadBuffer(v.image.data(), v.image.size(), &back, &info, &why)) << why;
  EXPECT_EQ(info.partitionSectors, 4984u - 257);
  ExpectSameNode(t.root, back.root, "");

  // A file past the partition's end, and a partition past the volume's.
  struct Case {
    uint32_t fileSector, partitionEnd;
    const char* expected;
  } const cases[] = {{4980, 4984, "outside the partition"}, {3000, 5001, "past the volume"}};
  for (const Case& c : cases) {
    UdfTree f;
    f.AddFile("/f")->extents = {{c.fileSector, 10 * kSector}};
    l.partitionEnd = c.partitionEnd;
    SectorRegions space = Regions(16, 900);
    std::vector<UdfWriter::Block> blocks;
    std::string error;
    EXPECT_FALSE(UdfWriter::Write(f, l, space, &blocks, &error));
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(UdfVolume, LabelsAreCutOrMappedNeverRefused) {
  struct Case {
    std::string label, expected;
  };
  const Case cases[] = {
      {"", ""},
      {std::string(200, 'L'), std::string(126, 'L')},  // the logical volume's 128-byte field
      {Repeat(u8"\u0101", 100), Repeat(u8"\u0101", 63)},  // 16-bit: 63 characters
      {std::string(100, 'a') + u8"\u0101", std::string(100, 'a')},  // cut to 8-bit  // 16-bit: 63 characters
      {"bad \xff\xfe utf8\x01", "bad __ utf8_"},
      {u8"Caf\u00e9", u8"Caf\u00e9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    UdfTree t;
    t.label = c.label;
    Volume v;
    ASSERT_TRUE(Write(t, SampleLayout(5000), Regions(16, 900), &v));
    UdfTree back;
    UdfReader::Volume info;
    std::string error;
    ASSERT_TRUE(UdfReader::ReadBuffer(v.image.data(), v.image.size(), &back, &info, &error)) << error;
    EXPECT_EQ(back.label, c.expected);
  }
}

class UdfDamage : public ::testing::Test {
 protected:
  void SetUp() override {
    UdfWriter::Layout l = SampleLayout();
    l.embedDirectories = false;
    ASSERT_TRUE(Write(SampleTree(), l, Regions(16, 1000), &v_));
  }
  bool Reads(const std::vector<uint8_t>& image, std::string* error,
             UdfReader::Failure expected = UdfReader::Failure::kDamaged) {
    UdfTree back;
    UdfReader::Volume info;
    UdfReader::Failure failure = UdfReader::Failure::kNone;
    const bool ok = UdfReader::ReadBuffer(image.data(), image.size(), &back, &info, error, &failure);
    if (!ok) {
      EXPECT_EQ(int(failure), int(expected)) << *error;
    }
    return ok;
  }
  Volume v_;
};

TEST_F(UdfDamage, TruncatedImagesAreRefused) {
  std::string error;
  ASSERT_TRUE(Reads(v_.image, &error)) << error;
  uint32_t last = 0;
  for (const auto& b : v_.blocks) last = std::max<uint32_t>(last, b.sector + uint32_t(b.data.size() / kSector));
  for (uint32_t sectors : {0u, 10u, 17u, 256u, 257u, 260u, last - 1}) {
    SCOPED_TRACE(sectors);
    std::vector<uint8_t> cut(v_.image.begin(), v_.image.begin() + size_t(sectors) * kSector);
    error.clear();
    // Cut before the recognition sequence, the image holds no volume at all.
    EXPECT_FALSE(Reads(cut, &error, sectors <= 16 ? UdfReader::Failure::kNoVolume : UdfReader::Failure::kDamaged));
    EXPECT_FALSE(error.empty());
  }
  // A partial last sector does not count.
  std::vector<uint8_t> ragged(v_.image.begin(), v_.image.begin() + size_t(last) * kSector - 1);
  EXPECT_FALSE(Reads(ragged, &error));
}

TEST_F(UdfDamage, ABlankImageHoldsNoVolume) {
  std::string error;
  EXPECT_FALSE(Reads(std::vector<uint8_t>(600 * kSector, 0), &error, UdfReader::Failure::kNoVolume));
  EXPECT_NE(error.find("recognition"), std::string::npos) << error;
}

TEST_F(UdfDamage, EveryDamagedRecordIsRefused) {
  // One byte changed in each record sector: the reader refuses the volume,
  // except where the reserve sequence stands in for the main one.
  uint32_t mainVds = bytes::GetLe32(v_.image.data() + 256 * kSector + 20);
  uint32_t reserveVds = bytes::GetLe32(v_.image.data() + 256 * kSector + 28);
  for (const auto& b : v_.blocks) {
    for (uint32_t s = 0; s < b.data.size() / kSector; ++s) {
      const uint32_t sector = b.sector + s;
      for (size_t offset : {size_t(0), size_t(5), size_t(40), size_t(200)}) {
        std::vector<uint8_t> image = v_.image;
        uint8_t& byte = image[size_t(sector) * kSector + offset];
        byte ^= 0x5A;
        std::string error;
        const bool inSequence = (sector >= mainVds && sector < mainVds + 16) || (sector >= reserveVds && sector < reserveVds + 16);
        const bool read = Reads(image, &error);
        // A byte the records do not cover (past a descriptor's end) may change.
        const bool covered = [&] {
          const uint8_t* d = v_.image.data() + size_t(sector) * kSector;
          if (sector >= 16 && sector < 19) return offset < 7;
          const size_t crcLength = bytes::GetLe16(d + 10);
          if (bytes::GetLe16(d) == UdfCodec::kFileIdentifier || crcLength == 0) return offset < 16 + crcLength || offset < 16;
          return offset < 16 + crcLength;
        }();
        if (inSequence || !covered) continue;
        EXPECT_FALSE(read) << "sector " << sector << " offset " << offset;
        EXPECT_FALSE(error.empty());
      }
    }
  }
}

TEST_F(UdfDamage, ReserveSequenceStandsInForADamagedMainOne) {
  const uint32_t mainVds = bytes::GetLe32(v_.image.data() + 256 * kSector + 20);
  const uint32_t reserveVds = bytes::GetLe32(v_.image.data() + 256 * kSector + 28);
  std::vector<uint8_t> image = v_.image;
  image[size_t(mainVds + 3) * kSector + 100] ^= 1;  // the logical volume descriptor
  std::string error;
  EXPECT_TRUE(Reads(image, &error)) << error;
  image[size_t(reserveVds + 2) * kSector + 190] ^= 1;  // and the reserve's partition
  EXPECT_FALSE(Reads(image, &error));
  EXPECT_NE(error.find("reserve"), std::string::npos) << error;
}

TEST_F(UdfDamage, LoopsAndForeignFormsAreRefused) {
  // A folder whose identifier points back at the root: the root reached twice.
  UdfTree t;
  t.AddDirectory("/a");
  UdfWriter::Layout l = SampleLayout(5000);
  l.embedDirectories = false;
  Volume v;
  ASSERT_TRUE(Write(t, l, Regions(16, 900), &v));
  // Find folder "a"'s entry (the second file entry) and point its parent
  // identifier's target at itself... simplest: point a child identifier of
  // the root at the root's entry.
  UdfTree back;
  UdfReader::Volume info;
  std::string error;
  ASSERT_TRUE(UdfReader::ReadBuffer(v.image.data(), v.image.size(), &back, &info, &error)) << error;
  // The root's folder data: the first record sector after the root entry.
  const uint32_t fsd = 257;
  const uint32_t rootBlock = bytes::GetLe32(v.image.data() + size_t(fsd) * kSector + 404);
  const uint8_t* rootEntry = v.image.data() + size_t(257 + rootBlock) * kSector;
  const uint32_t dirBlock = bytes::GetLe32(rootEntry + 176 + 4);
  uint8_t* dir = v.image.data() + size_t(257 + dirBlock) * kSector;
  const size_t parentSize = 40;  // 38 bytes rounded up to 4
  uint8_t* child = dir + parentSize;
  bytes::Writer w(child + 24, 4);
  w.Le32(rootBlock);  // the child's entry is now the root's
  const size_t childSize = (38 + child[19] + 3) / 4 * 4;
  UdfCodec::FinishTag(child, childSize, UdfCodec::kFileIdentifier, dirBlock);
  EXPECT_FALSE(UdfReader::ReadBuffer(v.image.data(), v.image.size(), &back, &info, &error));
  EXPECT_NE(error.find("twice"), std::string::npos) << error;
}

}  // namespace
