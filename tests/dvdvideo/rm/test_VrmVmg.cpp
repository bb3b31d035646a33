// The editable video manager: its fixed layout, the menu commands built from
// the recording manager's titles, and the title-set map given back to the
// manager from a VIDEO_TS.IFO read from the disc.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dvdvideo/ifo/TitleSearchTable.h"
#include "dvdvideo/rm/VrmManager.h"
#include "dvdvideo/rm/VrmVmg.h"
#include "platform/ByteOrder.h"
#include "platform/Clock.h"

namespace {

// Fills a recording manager with titles, has the video manager write its IFO image from them, and
// checks the bytes, the menu commands and the map read back. Commands are fetched without passing
// a manager, so they reflect the titles seen by the preceding Write, which has to run first. The
// free record counts as a title here, so four recordings give five. The parsing tests hand the
// image to a separate manager, whose default of one title set shows whether Parse changed it.
class VrmVmgTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Clock::Instance().SetFixed(2026, 12, 27, 21, 5, 9);
    manager.SetVideoStandard(1);
  }
  // The clock is one shared instance, so without this reset the fixed time would carry over into
  // later tests.
  void TearDown() override { Clock::Instance().Reset(); }
  void Titles(uint32_t count, uint8_t set = 1) {
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t first = manager.GetNextFreeSector();
      manager.AddChapterEntry(uint8_t(i + 1), 7, first, 10);
      // A title plays 100 sectors but claims 112, seven whole ECC blocks of 16. Cell ids restart
      // at 1 on each call.
      manager.AddTitle(first, first + 99, first + 111, 1, set);
    }
  }
  std::vector<uint8_t> Write(VrmVmg& vmg) {
    std::vector<uint8_t> b(VrmVmg::kMaxImageSize);
    // A refused write returns 0 and leaves the vector empty, which is what the tests check before
    // indexing into it.
    b.resize(vmg.Write(b.data(), b.size(), &manager));
    return b;
  }
  static std::vector<uint8_t> Commands(VrmVmg& vmg, uint32_t pgc) {
    std::vector<uint8_t> b(128 * 8);
    // The return value counts commands of 8 bytes, so 14 commands give 112 bytes.
    b.resize(8 * size_t(vmg.GetPreCommands(pgc, b.data(), 128)));
    return b;
  }
  VrmManager manager;
};

TEST_F(VrmVmgTest, LayoutWithoutMenu) {
  VrmVmg vmg;
  std::vector<uint8_t> b = Write(vmg);
  ASSERT_EQ(b.size(), 4u * 2048);  // sector 0, TT_SRPT, VMGM_PGCI_UT, VTS_ATRT
  EXPECT_EQ(std::string(b.begin(), b.begin() + 12), "DVDVIDEO-VMG");
  EXPECT_EQ(bytes::GetBe32(&b[0x0C]), 4u + 7679);
  // Last sector of the IFO counted from zero, hence 3 for four sectors.
  EXPECT_EQ(bytes::GetBe32(&b[0x1C]), 3u);
  EXPECT_EQ(bytes::GetBe16(&b[0x20]), 0x0010);
  EXPECT_EQ(bytes::GetBe16(&b[0x26]), 1);
  EXPECT_EQ(bytes::GetBe16(&b[0x28]), 1);
  EXPECT_EQ(b[0x2A], 1);
  EXPECT_EQ(bytes::GetBe16(&b[0x2E]), 1);
  EXPECT_EQ(bytes::GetBe16(&b[0x3E]), 1);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[0x40])), "DVD-VR01.QUILLOTREX");
  EXPECT_EQ(bytes::GetBe32(&b[0x84]), 1024u);
  // Without menu cells there are no menu VOBs, so their start and, at 0xD8 and 0xDC, their cell
  // and VOBU tables stay zero.
  EXPECT_EQ(bytes::GetBe32(&b[0xC0]), 0u);
  EXPECT_EQ(bytes::GetBe32(&b[0xC4]), 1u);
  EXPECT_EQ(bytes::GetBe32(&b[0xC8]), 2u);
  EXPECT_EQ(bytes::GetBe32(&b[0xD0]), 3u);
  EXPECT_EQ(bytes::GetBe32(&b[0xD8]), 0u);
  EXPECT_EQ(bytes::GetBe32(&b[0xDC]), 0u);
  EXPECT_EQ(b[0x100], 0x53);
  EXPECT_EQ(bytes::GetBe16(&b[0x154]), 1);
  // only the free record: n = 1
  EXPECT_EQ(Commands(vmg, 1), (std::vector<uint8_t>{0x30, 0x01, 0, 0, 0, 0, 0, 0}));
  // Chain 2 has 2n commands and chain 3 one fewer: 2 and 1 here, 10 and 9 for five titles.
  EXPECT_EQ(Commands(vmg, 2).size(), 2u * 8);
  EXPECT_EQ(Commands(vmg, 3).size(), 1u * 8);
  // First play puts 1 in GPRM 4, then jumps to menu chain 1.
  EXPECT_EQ(Commands(vmg, 0),
            (std::vector<uint8_t>{0x71, 0, 0, 4, 0, 1, 0, 0, 0x30, 0x06, 0, 0x01, 0, 0xC0, 0, 0}));
  EXPECT_EQ(vmg.Write(nullptr, 32768, &manager), 0u);
  EXPECT_EQ(vmg.Write(b.data(), b.size(), nullptr), 0u);
  std::vector<uint8_t> small(3 * 2048);
  EXPECT_EQ(vmg.Write(small.data(), small.size(), &manager), 0u);
}

TEST_F(VrmVmgTest, MenuCommandsFromTheTitles) {
  Titles(4);  // N = 5 with the free record
  VrmVmg vmg;
  for (uint32_t i = 0; i < 6; ++i) {
    // Each cell spans ten sectors with a single VOBU at its start, so cell 2 must report sector 10
    // as its last VOBU start.
    ASSERT_TRUE(vmg.AddMenuCell(1, uint8_t(i + 1), 10 * i, 10 * i + 9));
    vmg.AddMenuVobu(10 * i);
  }
  std::vector<uint8_t> b = Write(vmg);
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(bytes::GetBe32(&b[0xC0]), 1024u);
  EXPECT_NE(bytes::GetBe32(&b[0xD8]), 0u);
  EXPECT_NE(bytes::GetBe32(&b[0xDC]), 0u);
  EXPECT_EQ(bytes::GetBe32(&b[0x0C]), b.size() / 2048 + 7679);
  std::vector<uint8_t> two = Commands(vmg, 2);
  ASSERT_EQ(two.size(), 2u * 5 * 8);
  // After the first command come pairs that load GPRM 1 and jump if GPRM 4 equals it: value 1
  // leads to title 2.
  EXPECT_EQ(std::vector<uint8_t>(two.begin() + 8, two.begin() + 24),
            (std::vector<uint8_t>{0x71, 0, 0, 1, 0, 1, 0, 0, 0x30, 0x22, 0, 0, 0, 2, 4, 1}));
  std::vector<uint8_t> three = Commands(vmg, 3);
  ASSERT_EQ(three.size(), (2u * 5 - 1) * 8);
  // The same step for the second listing of the titles: 0x81 leads to title 7, which is 5 + 2.
  EXPECT_EQ(std::vector<uint8_t>(three.begin(), three.begin() + 16),
            (std::vector<uint8_t>{0x71, 0, 0, 1, 0, 0x81, 0, 0, 0x30, 0x22, 0, 0, 0, 7, 4, 1}));
  std::vector<uint8_t> one = Commands(vmg, 1);
  ASSERT_EQ(one.size(), (2u + 12) * 8);  // m = (5 - 1) / 3 + 1 = 2
  // Two conditional links, on 0 to 2 and on 1 to 3, precede an unconditional link to 1 that is
  // reached when neither matches.
  EXPECT_EQ(std::vector<uint8_t>(one.end() - 24, one.end()),
            (std::vector<uint8_t>{0x20, 0xA6, 0, 1, 0, 0, 0, 2, 0x20, 0xA6, 0, 1, 0, 1, 0, 3, 0x20, 0x06, 0, 0, 0,
                                  0, 4, 1}));
  EXPECT_EQ(vmg.GetProgramCount(1), 1u);
  EXPECT_EQ(vmg.GetCellCount(1), 6u);
  EXPECT_EQ(vmg.GetCellLastVobuStart(1, 2), 10u);
  uint8_t colours[64] = {};
  vmg.FillColourTable(1, colours);
  EXPECT_EQ(colours[1], 0x9D);
  // Entries are four bytes with luminance in the second, so this is entry 15.
  EXPECT_EQ(colours[4 * 15 + 1], 0x7F);
}

TEST_F(VrmVmgTest, ParseGivesTheManagerItsTitleSets) {
  Titles(2, 1);
  Titles(1, 2);
  Titles(1, 3);
  VrmVmg vmg;
  std::vector<uint8_t> b = Write(vmg);
  ASSERT_FALSE(b.empty());
  EXPECT_EQ(bytes::GetBe16(&b[0x3E]), 3);
  std::vector<uint8_t> image(VrmManager::kImageSize);
  manager.Serialize(image.data(), image.size());

  VrmManager back;
  ASSERT_TRUE(back.Parse(image.data(), image.size()));
  VrmVmg reader;
  ASSERT_TRUE(reader.Parse(b.data(), b.size(), &back));
  EXPECT_EQ(back.GetTitleSetCount(), 3u);
  for (uint32_t t = 1; t <= 5; ++t) EXPECT_EQ(back.GetTitleSetOfTitle(t), manager.GetTitleSetOfTitle(t)) << t;

  // A count of title sets or a title's set past the disc's three is held to 1..3.
  std::vector<uint8_t> bad = b;
  bytes::PutBe16(&bad[0x3E], 0x0107);
  const size_t tt = size_t(bytes::GetBe32(&bad[0xC4])) * 2048;
  // Entries of 12 bytes follow an 8-byte header, with the title set at byte 6 of each.
  bad[tt + 8 + 6] = 9;   // title 1 in set 9
  bad[tt + 8 + 12 + 6] = 0;  // title 2 in set 0
  VrmManager clamped;
  ASSERT_TRUE(clamped.Parse(image.data(), image.size()));
  ASSERT_TRUE(VrmVmg().Parse(bad.data(), bad.size(), &clamped));
  EXPECT_EQ(clamped.GetTitleSetCount(), 3u);
  EXPECT_EQ(clamped.GetTitleSetOfTitle(1), 3u);
  EXPECT_EQ(clamped.GetTitleSetOfTitle(2), 1u);
  bytes::PutBe16(&bad[0x3E], 0);
  ASSERT_TRUE(VrmVmg().Parse(bad.data(), bad.size(), &clamped));
  EXPECT_EQ(clamped.GetTitleSetCount(), 1u);
}

TEST_F(VrmVmgTest, ParseRefusesShortAndInconsistentFiles) {
  // Set 2 differs from a fresh manager's default of 1, so a map changed by a refused parse would
  // show.
  Titles(3, 2);
  VrmVmg vmg;
  std::vector<uint8_t> b = Write(vmg);
  ASSERT_FALSE(b.empty());
  const size_t tt = size_t(bytes::GetBe32(&b[0xC4])) * 2048;
  // every cut up to the end of the title search table, each in a buffer of
  // exactly that size: refused, the manager's map untouched
  for (size_t n = 0; n < tt + 8 + 12 * 8; n += 5) {
    // Four records listed twice make eight entries, so the table ends 104 bytes after its start.
    std::vector<uint8_t> cut(b.begin(), b.begin() + std::min(n, b.size()));
    VrmManager m;
    EXPECT_FALSE(VrmVmg().Parse(cut.data(), cut.size(), &m)) << n;
    EXPECT_EQ(m.GetTitleSetOfTitle(1), 1u);
    EXPECT_EQ(m.GetTitleSetCount(), 1u);
  }
  // The second value also gives a byte offset too large for 32 bits.
  const struct {
    const char* name;
    size_t at;
    uint32_t value;
  } cases[] = {{"table past the end", 0xC4, 4}, {"table far past the end", 0xC4, 0xFFFFFFFF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bad = b;
    bytes::PutBe32(&bad[c.at], c.value);
    VrmManager m;
    EXPECT_FALSE(VrmVmg().Parse(bad.data(), bad.size(), &m));
    EXPECT_EQ(m.GetTitleSetCount(), 1u);
  }
  std::vector<uint8_t> wrongCount = b;
  // 200 entries need 2408 bytes, far beyond the 104 the table occupies.
  bytes::PutBe16(&wrongCount[tt], 200);  // more titles than the table holds
  VrmManager m;
  EXPECT_FALSE(VrmVmg().Parse(wrongCount.data(), wrongCount.size(), &m));
  EXPECT_FALSE(VrmVmg().Parse(b.data(), b.size(), nullptr));
  std::vector<uint8_t> lower = b;
  std::memcpy(lower.data(), "dvdvideo-vmg", 12);
  // The signature is matched without regard to case, and a manager passed to a refused parse can
  // still be filled.
  EXPECT_TRUE(VrmVmg().Parse(lower.data(), lower.size(), &m));
  EXPECT_EQ(m.GetTitleSetCount(), 2u);
}

}  // namespace
