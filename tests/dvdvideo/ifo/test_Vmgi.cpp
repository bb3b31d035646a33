/*
 * Checks the video manager made in two ways: by VideoVmg from a TempVmgi directory, and by
 * FolderVmgiBuilder from title-set files found in a folder. DiscOf supplies directories for the
 * first, and Folder writes real IFO, BUP and VOB files for the second. The tests follow sector
 * pointers from the first sector to the title table, menu chains and attribute table, and read
 * those back with the table classes. The folder tests also cover gaps in the numbering, damaged
 * files and the title information file.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dvdvideo/ifo/FolderVmgiBuilder.h"
#include "dvdvideo/ifo/Pgc.h"
#include "dvdvideo/ifo/PgcUnitTable.h"
#include "dvdvideo/ifo/TempVmgi.h"
#include "dvdvideo/ifo/TitleSearchTable.h"
#include "dvdvideo/ifo/VideoVmg.h"
#include "dvdvideo/ifo/VtsiBuilder.h"
#include "platform/ByteOrder.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kSector = 2048;

std::vector<uint8_t> Cmd(std::initializer_list<uint8_t> b) { return std::vector<uint8_t>(b); }
// Commands are 8 bytes each and i counts from 0; the caller must keep i below the chain's command
// count.
std::vector<uint8_t> CommandAt(const Pgc& c, uint32_t i) {
  return std::vector<uint8_t>(c.Commands().begin() + 8 * i, c.Commands().begin() + 8 * i + 8);
}

TempVmgi DiscOf(uint32_t titles) {
  TempVmgi v;
  uint32_t start = 12288 + 256;
  for (uint32_t i = 0; i < titles; ++i) {
    v.AddTitle(start, start + 99, start + 99, 0, 256);
    // 100 VOB sectors, then 256 for this set's BUP area and 256 for the next set's IFO area.
    start += 612;
  }
  return v;
}

// The menu chains of a VMGI image.
PgcTable MenuChains(const std::vector<uint8_t>& vmgi) {
  PgcUnitTable ut;
  // The pointer at 0xC8 counts sectors from the start of the image, hence the multiplication
  // below.
  uint32_t s = bytes::GetBe32(&vmgi[0xC8]);
  // EXPECT and not ASSERT: ASSERT returns without a value, which a function with a result does not
  // allow.
  EXPECT_TRUE(ut.Read(vmgi.data() + s * kSector, vmgi.size() - s * kSector));
  // Returns a copy, since the unit belongs to the local table. Without a unit the caller gets an
  // empty table and its own checks fail.
  return ut.GetUnit(0) ? *ut.GetUnit(0) : PgcTable();
}

TEST(VideoVmg, ThreeTitleSetsWithoutMenu) {
  TempVmgi dir = DiscOf(3);
  VideoVmg vmg;
  std::vector<uint8_t> b(64 * 1024);
  size_t n = vmg.Write(b.data(), b.size(), &dir);
  // Five sectors: the manager itself, the title table, the menu chains, and two for the attribute
  // table, whose 2348 bytes do not fit in one.
  ASSERT_EQ(n, 10240u);
  b.resize(n);
  EXPECT_EQ(std::memcmp(b.data(), "DVDVIDEO-VMG", 12), 0);
  // An end address, so 0x400 + 260 - 1 = 0x503.
  EXPECT_EQ(bytes::GetBe32(&b[0x80]), 0x503u);  // FP_PGC of 260 bytes
  EXPECT_EQ(bytes::GetBe32(&b[0x84]), 0x400u);
  EXPECT_EQ(bytes::GetBe32(&b[0x0C]), 9967u);
  EXPECT_EQ(bytes::GetBe32(&b[0x1C]), 4u);
  EXPECT_EQ(bytes::GetBe32(&b[0xC0]), 0u);
  EXPECT_EQ(bytes::GetBe32(&b[0xC4]), 1u);
  EXPECT_EQ(bytes::GetBe32(&b[0xC8]), 2u);
  EXPECT_EQ(bytes::GetBe32(&b[0xD0]), 3u);
  EXPECT_EQ(bytes::GetBe16(&b[0x3E]), 3);
  EXPECT_EQ(bytes::GetBe16(&b[0x26]), 1);
  EXPECT_EQ(bytes::GetBe16(&b[0x28]), 1);
  EXPECT_EQ(b[0x2A], 1);
  // Provider: ten letters and 22 zero bytes.
  EXPECT_EQ(std::string(reinterpret_cast<char*>(&b[0x40]), 10), "QUILLOTREX");
  for (int i = 10; i < 32; ++i) EXPECT_EQ(b[0x40 + i], 0);
  // 16 bytes of unit header, 8 + 2 * 8 of search pointers, and chains of 260 and 292 bytes: 592,
  // of which the last byte is 591.
  EXPECT_EQ(bytes::GetBe32(&b[2 * kSector + 4]), 591u);   // VMGM_PGCI_UT of 592 bytes
  // 8 header bytes, three 4-byte offsets and three entries of 776 bytes make 2348.
  EXPECT_EQ(bytes::GetBe32(&b[3 * kSector + 4]), 2347u);  // VTS_ATRT of 2348 bytes

  PgcTable menus = MenuChains(b);
  ASSERT_EQ(menus.GetPgcCount(), 2u);
  EXPECT_EQ(menus.GetPgc(1, 1)->Serialise().size(), 260u);
  // 236 header bytes, 8 for the command table header and 6 commands of 8 bytes; chain 1 has 2
  // commands and so 260 bytes.
  EXPECT_EQ(menus.GetPgc(2, 1)->Serialise().size(), 292u);
  EXPECT_EQ(menus.GetSearchPointerFlags(1), 0x82);
  EXPECT_EQ(menus.GetSearchPointerFlags(2), 0x00);
  // Prohibited operations in disc byte order.
  const uint8_t* h1 = menus.GetPgc(1, 1)->Header().data();
  EXPECT_EQ(std::vector<uint8_t>(h1 + 8, h1 + 12), Cmd({0x00, 0x09, 0xFF, 0xE7}));
  Pgc fp;
  ASSERT_TRUE(fp.Read(&b[0x400], kSector - 0x400, nullptr));
  EXPECT_EQ(std::vector<uint8_t>(fp.Header().begin() + 8, fp.Header().begin() + 12), Cmd({0x01, 0xFF, 0xFF, 0xE7}));
  EXPECT_EQ(CommandAt(fp, 0), Cmd({0x71, 0x00, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00}));
  EXPECT_EQ(CommandAt(*menus.GetPgc(1, 1), 0), Cmd({0x30, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}));
  EXPECT_EQ(vmg.Size(&dir), n);
  // One byte too little room gives 0, not a shortened image.
  EXPECT_EQ(vmg.Write(b.data(), n - 1, &dir), 0u);
}

TEST(VideoVmg, TitleSequenceChain) {
  struct Case {
    // Up to 64 titles the chain spends two commands a title, and 64 reach the limit of 128. For 65
    // that would be 130, so larger discs use a shorter form, with 82 commands here.
    uint32_t titles, commands;
  } cases[] = {{1, 2}, {3, 6}, {64, 128}, {65, 82}, {99, 119}};
  for (const Case& k : cases) {
    TempVmgi dir = DiscOf(k.titles);
    VideoVmg vmg;
    std::vector<uint8_t> b(vmg.Size(&dir));
    size_t n = vmg.Write(b.data(), b.size(), &dir);
    ASSERT_GT(n, 0u) << k.titles;
    b.resize(n);
    PgcTable menus = MenuChains(b);
    const Pgc* chain2 = menus.GetPgc(2, 1);
    ASSERT_NE(chain2, nullptr);
    ASSERT_EQ(chain2->PreCommandCount(), k.commands) << k.titles;
    EXPECT_EQ(CommandAt(*chain2, 0), Cmd({0x61, 0x00, 0x00, 0x00, 0x00, 0x84, 0x00, 0x00}));
    // Every chain ends with the link to chain 1.
    EXPECT_EQ(CommandAt(*chain2, k.commands - 1), Cmd({0x20, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}));
    if (k.titles == 3) {
      EXPECT_EQ(CommandAt(*chain2, 3), Cmd({0x71, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00}));
      EXPECT_EQ(CommandAt(*chain2, 4), Cmd({0x30, 0x22, 0x00, 0x00, 0x00, 0x03, 0x00, 0x01}));
    }
  }
}

TEST(VideoVmg, MenuCellsAddTablesAndPageCommands) {
  TempVmgi dir = DiscOf(7);
  VideoVmg vmg;
  vmg.AddMenuVobu(0);
  // The cell below covers sectors 0 to 9, so the VOBU at 5 is the last one to start inside it.
  vmg.AddMenuVobu(5);
  ASSERT_TRUE(vmg.AddMenuCell(1, 1, 0, 9));
  std::vector<uint8_t> b(64 * 1024);
  size_t n = vmg.Write(b.data(), b.size(), &dir);
  ASSERT_GT(n, 0u);
  b.resize(n);
  EXPECT_EQ(bytes::GetBe32(&b[0xC0]), 80u);
  EXPECT_NE(bytes::GetBe32(&b[0xD8]), 0u);
  EXPECT_NE(bytes::GetBe32(&b[0xDC]), 0u);
  EXPECT_EQ(bytes::GetBe16(&b[0x154]), 1);
  PgcTable menus = MenuChains(b);
  const Pgc* menu = menus.GetPgc(1, 1);
  ASSERT_NE(menu, nullptr);
  // Seven titles give three menu pages, and the count grows with the pages.
  EXPECT_EQ(menu->PreCommandCount(), 15u);  // 3 pages + 12
  EXPECT_EQ(CommandAt(*menu, 13), Cmd({0x20, 0xA6, 0x00, 0x01, 0x00, 0x02, 0x00, 0x04}));
  EXPECT_EQ(menu->Header()[0x1C], 0x80);  // sub-picture stream 0 available: disc byte 0
  EXPECT_EQ(menu->Cells()[0].stillTime, 0xFF);
  EXPECT_EQ(menu->Cells()[0].lastVobuStart, 5u);
  const uint8_t* colours = menu->Header().data() + 0xA4;
  EXPECT_EQ(colours[1], 0x9D);
  // Entry 15 is the last of the 16 four-byte colours; its last byte is at 0xA4 + 63 = 0xE3, just
  // before the command table offset.
  EXPECT_EQ(colours[15 * 4 + 3], 0x10);
}

// A folder with title-set files made by the title-set builder.
class Folder {
 public:
  Folder() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/qtx_vmgi_XXXXXX";
    // The closing slash lets names be appended directly, and the builder is given the path in this
    // form.
    path_ = std::string(mkdtemp(tmpl)) + "/";
  }
  ~Folder() { fs::remove_all(path_); }
  const std::string& path() const { return path_; }

  // Title set with file number u, a VOB of vobSectors and chapters programs.
  void AddTitleSet(uint32_t u, uint32_t vobSectors, uint32_t chapters, const char* ifoName = nullptr) {
    TempVmgi vmgi;
    VtsiBuilder vtsi;
    // One cell per chapter, each starting a program.
    uint32_t cells = chapters ? chapters : 1, each = vobSectors / cells;
    for (uint32_t s = 0; s < vobSectors; s += 2) vtsi.AddVobu(s);
    for (uint32_t c = 0; c < cells; ++c)
      vtsi.AddCell(uint8_t(c + 1), c * each, c + 1 == cells ? vobSectors - 1 : (c + 1) * each - 1, 10, 0, 0);
    // Must come before AddTitle, which takes over the chapters counted so far; just the programs
    // the builder accepts are counted.
    for (uint32_t p = 1; p <= chapters; ++p)
      if (vtsi.AddProgram(1, p)) vmgi.AddChapter();
    vmgi.AddTitle(0, vobSectors - 1, vobSectors - 1, 0, 0);
    std::vector<uint8_t> ifo(256 * 1024);
    // Cuts the file to the length written; a refused title set would leave an empty IFO.
    ifo.resize(vtsi.Write(ifo.data(), ifo.size(), 1, &vmgi));
    char name[32];
    std::snprintf(name, sizeof name, "VTS_%02u_0.IFO", u);
    // A given name replaces that of the IFO alone; the BUP and VOB keep their upper-case names.
    Put(ifoName ? ifoName : name, ifo);
    std::snprintf(name, sizeof name, "VTS_%02u_0.BUP", u);
    Put(name, ifo);
    std::snprintf(name, sizeof name, "VTS_%02u_1.VOB", u);
    Put(name, std::vector<uint8_t>(vobSectors * kSector, 0));
  }
  void Put(const std::string& name, const std::vector<uint8_t>& data) {
    // Opening for output truncates, so putting a name a second time replaces the whole file.
    std::ofstream(path_ + name, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
  }

 private:
  std::string path_;
};

TEST(FolderVmgiBuilder, OneTitleSetLayout) {
  Folder f;
  f.AddTitleSet(1, 20, 2);
  FolderVmgiBuilder b;
  std::vector<uint8_t> out(128 * 1024);
  size_t n = b.Build(f.path().c_str(), out.data(), out.size(), 1);
  ASSERT_EQ(n, 4 * kSector);
  out.resize(n);
  // End address of a first-play chain with a single command: 236 + 8 + 8 = 252 bytes from 0x400.
  EXPECT_EQ(bytes::GetBe32(&out[0x80]), 0x3FFu + 252);
  EXPECT_EQ(bytes::GetBe32(&out[0x1C]), 3u);
  // The manager is 4 sectors long and is followed by its backup: 2 * 4 - 1 = 7.
  EXPECT_EQ(bytes::GetBe32(&out[0x0C]), 7u);
  EXPECT_EQ(bytes::GetBe32(&out[0xC4]), 1u);
  EXPECT_EQ(bytes::GetBe32(&out[0xC8]), 2u);
  EXPECT_EQ(bytes::GetBe32(&out[0xD0]), 3u);
  EXPECT_EQ(out[0x27], 1);
  EXPECT_EQ(bytes::GetBe32(&out[kSector + 4]), 19u);       // TT_SRPT of 20 bytes
  EXPECT_EQ(bytes::GetBe32(&out[3 * kSector + 4]), 787u);  // VTS_ATRT of 788 bytes
  TitleSearchTable tt;
  ASSERT_TRUE(tt.Read(&out[kSector], kSector));
  ASSERT_EQ(tt.GetTitleCount(), 1u);
  // The first title set begins right after both copies of the manager, at sector 8.
  EXPECT_EQ(tt.GetTitle(1)->titleSetStartSector, 8u);
  EXPECT_EQ(tt.GetTitle(1)->parts, 2);
  // Without a title information file this is the type a title gets.
  EXPECT_EQ(tt.GetTitle(1)->playbackType, 20);

  Pgc fp;
  ASSERT_TRUE(fp.Read(&out[0x400], kSector - 0x400, nullptr));
  EXPECT_EQ(fp.Header()[7], 0xC0);
  EXPECT_EQ(CommandAt(fp, 0), Cmd({0x30, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}));
  // Chain 1 exits; chain 2 plays the titles in turn, as every title's
  // post-command expects.
  PgcTable menus = MenuChains(out);
  ASSERT_EQ(menus.GetPgcCount(), 2u);
  EXPECT_EQ(menus.GetSearchPointerFlags(1), 0x82);
  EXPECT_EQ(menus.GetPgc(1, 1)->Serialise().size(), 252u);
  EXPECT_EQ(CommandAt(*menus.GetPgc(1, 1), 0), Cmd({0x30, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));
  EXPECT_EQ(menus.GetPgc(2, 1)->PreCommandCount(), 2u);

  // Slot size: IFO twice and the VOB.
  uint32_t ifoSectors = uint32_t(fs::file_size(f.path() + "VTS_01_0.IFO") / kSector);
  // Sizes come from the file on disk, so the check holds whatever length the title-set builder
  // chooses.
  EXPECT_EQ(b.GetSlotSectors(1), 2 * ifoSectors + 20);
  EXPECT_EQ(b.GetTitleSetLastSector(1), 8 + 2 * ifoSectors + 20 - 1);
}

TEST(FolderVmgiBuilder, GapsCompactOrNotAndCaseInsensitive) {
  Folder f;
  f.AddTitleSet(1, 10, 1);
  f.AddTitleSet(3, 12, 3, "vts_03_0.ifo");  // lower case, as another tool may write
  std::vector<uint8_t> out(128 * 1024);
  FolderVmgiBuilder compact;
  ASSERT_GT(compact.Build(f.path().c_str(), out.data(), out.size(), 1), 0u);
  EXPECT_EQ(compact.GetTitleSetCount(), 2u);
  // Sets are renumbered without gaps, and GetFileNumber leads from the new number back to the
  // file: set 2 is file 3.
  EXPECT_EQ(compact.GetFileNumber(1), 1u);
  EXPECT_EQ(compact.GetFileNumber(2), 3u);
  EXPECT_EQ(compact.GetHighestFileNumber(), 3u);
  EXPECT_EQ(compact.GetTitleCount(), 2u);
  EXPECT_EQ(compact.GetPartCount(2), 3u);

  FolderVmgiBuilder spread;
  ASSERT_GT(spread.Build(f.path().c_str(), out.data(), out.size(), 0), 0u);
  // Here a set keeps its file number, so the missing file 2 still takes a place, with no titles in
  // it, and title 2 belongs to set 3.
  EXPECT_EQ(spread.GetTitleSetCount(), 3u);
  EXPECT_EQ(spread.GetTitleCountOfSet(2), 0u);
  EXPECT_EQ(spread.GetTitleSetOfTitle(2), 3u);
  EXPECT_EQ(spread.GetHighestFileNumber(), 3u);

  Folder empty;
  EXPECT_EQ(FolderVmgiBuilder().Build(empty.path().c_str(), out.data(), out.size(), 1), 0u);
  // 4096 bytes are two sectors, too few for the manager, so the build fails even though the folder
  // is good.
  EXPECT_EQ(compact.Build(f.path().c_str(), out.data(), 4096, 1), 0u);
}

TEST(FolderVmgiBuilder, TitleInformationFile) {
  Folder f;
  f.AddTitleSet(1, 10, 1);
  std::vector<uint8_t> out(128 * 1024);
  FolderVmgiBuilder b;
  ASSERT_GT(b.Build(f.path().c_str(), out.data(), out.size(), 1), 0u);
  std::vector<uint8_t> block(FolderVmgiBuilder::kTitleInfoBlockSize);
  // The folder holds no such file yet.
  EXPECT_FALSE(b.GetTitleInfo(block.data()));
  EXPECT_EQ(b.GetTitleType(1), 20);
  FolderVmgiBuilder::PutTitleInfoRecord(block.data(), 1, 0x15, 0x01020304, 1, "R01 09:30AM");
  EXPECT_EQ(block[2], 0x04);  // milliseconds least-significant byte first
  EXPECT_EQ(block[5], 0x01);
  // No path is passed: the file goes to the folder of the last Build, which therefore has to come
  // first.
  ASSERT_TRUE(b.WriteTitleInfo(block.data()));
  EXPECT_EQ(fs::file_size(f.path() + "tt.ifo"), 12u + 13365);

  FolderVmgiBuilder again;
  // A new builder, so the block and the title type can just come from the file, not from the state
  // of the first one.
  ASSERT_GT(again.Build(f.path().c_str(), out.data(), out.size(), 1), 0u);
  std::vector<uint8_t> read(FolderVmgiBuilder::kTitleInfoBlockSize);
  ASSERT_TRUE(again.GetTitleInfo(read.data()));
  EXPECT_EQ(read, block);
  EXPECT_EQ(again.GetTitleType(1), 0x15);
  TitleSearchTable tt;
  ASSERT_TRUE(tt.Read(&out[kSector], kSector));
  EXPECT_EQ(tt.GetTitle(1)->playbackType, 0x15);
}

TEST(FolderVmgiBuilder, DamagedTitleSetIfoLeavesItsSlotEmpty) {
  Folder f;
  f.AddTitleSet(1, 10, 1);
  f.AddTitleSet(2, 10, 1);
  // Overwrites the good IFO. The intact BUP is left in place, and the checks below show that it is
  // not used instead.
  f.Put("VTS_02_0.IFO", std::vector<uint8_t>(3000, 0x41));
  std::vector<uint8_t> out(128 * 1024);
  FolderVmgiBuilder b;
  ASSERT_GT(b.Build(f.path().c_str(), out.data(), out.size(), 1), 0u);
  EXPECT_EQ(b.GetTitleSetCount(), 2u);
  EXPECT_EQ(b.GetTitleCount(), 1u);
  // The slot keeps a reader object, so callers have to ask IsParsed and not just test for null.
  EXPECT_FALSE(b.GetReader(2)->IsParsed());
}

TEST(FolderVmgiBuilder, NinetyNineTitleSetsFitTheLargestVmgi) {
  Folder f;
  for (uint32_t u = 1; u <= 99; ++u) f.AddTitleSet(u, 4, 1);
  f.AddTitleSet(100, 4, 1);  // never looked for
  std::vector<uint8_t> out(FolderVmgiBuilder::kMaxVmgiBytes);
  FolderVmgiBuilder b;
  size_t n = b.Build(f.path().c_str(), out.data(), out.size(), 1);
  // The buffer is exactly as large as the constant, so this proves both that 99 sets fit and that
  // no byte of it is spare.
  ASSERT_EQ(n, FolderVmgiBuilder::kMaxVmgiBytes);
  EXPECT_EQ(b.GetTitleSetCount(), 99u);
  EXPECT_EQ(b.GetHighestFileNumber(), 99u);
  TitleSearchTable tt;
  // One sector is enough to read: 8 + 99 * 12 = 1196 bytes.
  ASSERT_TRUE(tt.Read(&out[kSector], kSector));
  EXPECT_EQ(tt.GetTitleCount(), 99u);
  EXPECT_EQ(tt.GetTitle(99)->titleSet, 99);
  PgcTable menus = MenuChains(out);
  ASSERT_NE(menus.GetPgc(2, 1), nullptr);
  // The same count as VideoVmg gives for 99 titles, so both builders use the shorter form of the
  // chain.
  EXPECT_EQ(menus.GetPgc(2, 1)->PreCommandCount(), 119u);
}

}  // namespace
